/*
 * Each test runs real commands through SshExec on a logged-in session, once with the libssh
 * session blocking and once non-blocking, and expects the same results from both. SetUp starts the
 * server, connects and sets the mode; the tests then run commands to their end and read output,
 * errors and exit status. Several commands follow one another on one session, so each must leave
 * it usable for the next.
 */
#include <gtest/gtest.h>
#include <libssh/libssh.h>

#include <chrono>

#include <QThread>

#include "ssh/SshExec.h"
#include "ssh/SshTestSupport.h"

// One exec helper serves the shell's statistics, Docker (stepped beside other work) and the SSH
// listing (run to its end on a blocking session): both ways against sshd.

namespace velkor::test {
namespace {

using namespace std::chrono_literals;
using native::SshConnector;
using native::SshExec;

struct ExecCase
{
    const char* name;
    bool blocking;
};

class SshExecOnSshd : public testing::TestWithParam<ExecCase>
{
protected:
    void SetUp() override
    {
        // A skip or failed assertion in SetUp also keeps the test body from running, so the body
        // can rely on a connected session.
        if (const QString why = m_peer.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        auto connected = SshConnector::connect(sshTarget(m_peer));
        ASSERT_TRUE(connected) << connected.error().message;
        m_session = std::move(connected.value());
        // The mode is set after connecting, so it affects only the commands and not the login.
        ssh_set_blocking(m_session.get(), GetParam().blocking ? 1 : 0);
    }
    ssh_session session() const { return m_session.get(); }

    // Members are destroyed in reverse order, so the session closes while its server still exists.
    SshdPeer m_peer;
    native::SshSessionHandle m_session;
};

TEST_P(SshExecOnSshd, OutputErrorsAndExitStatusComeBack)
{
    SshExec exec(session(), "echo out-$((1+1)); echo err-$((2+2)) >&2; exit 3");
    ASSERT_TRUE(exec.runToEnd(10s)) << exec.failure();
    EXPECT_EQ(exec.out(), "out-2\n");
    EXPECT_EQ(exec.err(), "err-4\n");
    EXPECT_EQ(exec.exitStatus(), 3);
    EXPECT_FALSE(exec.truncated());

    // The cap limits what is kept, not what the command may write: of 300000 bytes 1000 stay, and
    // head still ends normally with status 0.
    SshExec big(session(), "head -c 300000 /dev/zero", 1000);
    ASSERT_TRUE(big.runToEnd(10s)) << big.failure();
    EXPECT_EQ(big.out().size(), 1000u);
    EXPECT_TRUE(big.truncated());
    EXPECT_EQ(big.exitStatus(), 0);
}

// A command that goes silent is given up after the idle limit and told to stop on the host.
TEST_P(SshExecOnSshd, SilenceEndsTheCommandAfterTheIdleLimit)
{
    {
        // The inner block destroys the exec before the check below looks for its process. The
        // output before the sleep shows that text received ahead of the timeout is kept.
        SshExec silent(session(), "echo started; sleep 37");
        const auto before = std::chrono::steady_clock::now();
        EXPECT_FALSE(silent.runToEnd(400ms));
        EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
        EXPECT_TRUE(silent.failed());
        EXPECT_EQ(silent.failure(), "the command did not answer in time");
        EXPECT_EQ(silent.out(), "started\n");
    }
    bool gone = false;
    // The process may take a moment to die, so this asks up to 50 times with 100 ms between, about
    // 5 seconds of waiting.
    for (int i = 0; i < 50 && !gone; ++i) {
        SshExec check(session(),
                      "pgrep -u " + str(SshdPeer::userName()) + " -f 'slee[p] 37' >/dev/null || echo gone");
        ASSERT_TRUE(check.runToEnd(10s)) << check.failure();
        gone = check.out() == "gone\n";
        if (!gone)
            QThread::msleep(100);
    }
    EXPECT_TRUE(gone) << "the silent command still runs on the host";
}

INSTANTIATE_TEST_SUITE_P(Sessions, SshExecOnSshd,
                         testing::Values(ExecCase{"Blocking", true}, ExecCase{"NonBlocking", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velkor::test
