/*
 * Takes workspace sessions from connecting to closing and checks what the terminal shows, the
 * status and the recorded log. The fixture starts the daemon and the library before each test;
 * open() adds a session, type() sends a line to its terminal key by key, and waitForText() polls
 * the whole text because replies arrive over the network. One test logs in and runs a command, the
 * other connects to a free port and expects the error state.
 */
#include <gtest/gtest.h>

#include "app/AppSessionKinds.h"
#include "peers/SshdPeer.h"
#include "peers/TelnetdPeer.h"
#include "sessions/WorkspaceState.h"
#include "sessions/WorkspaceTestEnvironment.h"

// Telnet sessions of the workspace against the real native library and a real telnet daemon.

namespace velkor::test {
namespace {

class WorkspaceTelnet : public ::testing::Test
{
protected:
    // A daemon that can't start skips the test with its reason, while a library that fails to
    // initialise fails it. GoogleTest leaves out the test body in both cases.
    void SetUp() override
    {
        if (const QString why = telnetd.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        const auto r = lib.init();
        ASSERT_TRUE(r) << r.error().message.toStdString();
    }

    WorkspaceState::SessionPtr open(quint16 port)
    {
        VaultHost::Fields f;
        f.title = QStringLiteral("Old router");
        f.kind = ConnectionKind::Telnet;
        f.host = QStringLiteral("127.0.0.1");
        f.port = port;
        f.username = SshdPeer::userName();
        await(state.connectNewSession(VaultHost(f)));
        return state.sessions().last();
    }

    QString text(const WorkspaceState::SessionPtr& s) const { return terminalText(*s->terminal()); }
    bool waitForText(const WorkspaceState::SessionPtr& s, const QString& needle)
    {
        return waitUntil([&] { return text(s).contains(needle); }, 15000);
    }
    void type(const WorkspaceState::SessionPtr& s, const QString& line)
    {
        for (const QChar c : line)
            s->terminal()->sendCharacter(c.unicode());
        s->terminal()->sendKey(VTERM_KEY_ENTER);
    }

    // The order matters: env keeps a reference to lib, and state is built on env. Destruction runs
    // in reverse, so state goes before what it uses.
    TelnetdPeer telnetd;
    NativeLib lib;
    WorkspaceTestEnvironment env{lib};
    WorkspaceState state{env, appSessionKinds()};
};

TEST_F(WorkspaceTelnet, LogsInRunsACommandFollowsTheSizeAndClosesWithItsLogEntry)
{
    auto s = open(telnetd.port());
    EXPECT_TRUE(env.hasLog(
        QStringLiteral("Telnet session opened: velkortest@127.0.0.1:%1 (Old router).").arg(telnetd.port())));
    EXPECT_EQ(s->status(), ConnectionStatus::Connecting);
    // The terminal's text drops trailing blanks, so prompts are looked for without them.
    ASSERT_TRUE(waitForText(s, QStringLiteral("login:"))) << text(s).toStdString();
    EXPECT_EQ(s->status(), ConnectionStatus::Connected);
    EXPECT_TRUE(text(s).contains(TelnetdPeer::issueText()));
    type(s, SshdPeer::userName());
    ASSERT_TRUE(waitForText(s, QStringLiteral("Password:")));
    type(s, SshdPeer::userPassword());
    // Typed-ahead input is dropped while login starts the shell: wait for its prompt.
    ASSERT_TRUE(waitUntil([&] { return text(s).trimmed().endsWith(QLatin1Char('$')); }, 15000))
        << text(s).toStdString();

    s->terminal()->resize(90, 33);
    type(s, QStringLiteral("stty size; echo typed-$((6*7))"));
    // The echoed command line holds the unexpanded $((6*7)), so typed-42 can come only from the
    // shell's output. stty runs before echo, so its answer is already there, rows first:
    // resize(90, 33) gives "33 90".
    ASSERT_TRUE(waitForText(s, QStringLiteral("typed-42"))) << text(s).toStdString();
    EXPECT_TRUE(text(s).contains(QStringLiteral("\n33 90"))) << text(s).toStdString();

    state.closeSplitGroup(0);
    EXPECT_TRUE(
        env.hasLog(QStringLiteral("Telnet session closed by user: velkortest@127.0.0.1:%1 (Old router).")
                       .arg(telnetd.port())));
    for (const RecordedLog& log : env.logs)
        EXPECT_FALSE(log.error) << log.message.toStdString();
}

TEST_F(WorkspaceTelnet, AFailureToConnectIsWrittenAndSetsTheErrorState)
{
    auto s = open(freeLocalPort());
    ASSERT_TRUE(waitUntil([&] { return s->status() == ConnectionStatus::Error; }, 15000))
        << text(s).toStdString();
    EXPECT_TRUE(text(s).contains(QStringLiteral("[TELNET error] "))) << text(s).toStdString();
    // The failure is reported through the terminal text and the status, not as an error entry in
    // the log.
    for (const RecordedLog& log : env.logs)
        EXPECT_FALSE(log.error) << log.message.toStdString();
}

} // namespace
} // namespace velkor::test
