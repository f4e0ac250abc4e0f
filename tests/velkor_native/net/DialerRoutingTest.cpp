/*
 * Checks that SSH, Telnet, FTP and RDP get their outgoing sockets from the installed dialer
 * instead of opening their own. The fixture installs a recording dialer before each test and takes
 * it out afterwards; the tests connect to servers on the loopback and compare the noted
 * "host:port" texts with the ports of those servers. SSH, Telnet and RDP show up in the list of
 * dial(), FTP in that of socketFor().
 */
#include <dirent.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "ftp/FtpSession.h"
#include "ftp/FtpTestSupport.h"
#include "net/DirectDialer.h"
#include "net/LoopbackListener.h"
#include "peers/SshdPeer.h"
#include "peers/TelnetdPeer.h"
#include "peers/VsftpdPeer.h"
#include "rdp/RdpSocket.h"
#include "ssh/ShellProbe.h"
#include "ssh/SshTestSupport.h"
#include "telnet/TelnetSession.h"

namespace velkor::native::test {
namespace {

using namespace std::chrono_literals;
using velkor::test::str;

// Hands every request to the direct dialer and notes where it went: a stand-in for the tunnel,
// which plugs in at the same place.
class RecordingDialer final : public Dialer
{
public:
    // The target is noted before the attempt, so a refused connection is on the list as well; the
    // RDP test counts on that.
    Dialed dial(const DialRequest& request) override
    {
        note(m_dialed, request.where());
        return m_direct.dial(request);
    }
    Dialed socketFor(const DialRequest& request, sockaddr_storage& address, socklen_t& length) override
    {
        note(m_socketsFor, request.where());
        return m_direct.socketFor(request, address, length);
    }
    // Hands out a copy made under the lock, so a test can go through it while a session may still
    // be dialling on another thread.
    std::vector<std::string> dialed() const
    {
        std::lock_guard lock(m_mutex);
        return m_dialed;
    }
    std::vector<std::string> socketsFor() const
    {
        std::lock_guard lock(m_mutex);
        return m_socketsFor;
    }
    // Empties both lists, so that one recorder can serve several connections in a row without
    // mixing them up.
    void forget()
    {
        std::lock_guard lock(m_mutex);
        m_dialed.clear();
        m_socketsFor.clear();
    }

private:
    void note(std::vector<std::string>& list, std::string where)
    {
        std::lock_guard lock(m_mutex);
        list.push_back(std::move(where));
    }

    DirectDialer m_direct;
    // Mutable because the two const readers have to lock it.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_dialed;
    std::vector<std::string> m_socketsFor;
};

class DialerRouting : public testing::Test
{
protected:
    void SetUp() override { Dialer::install(recorder); }
    // Installing null takes the recorder out again, so the connections of later tests do not end
    // up in it.
    void TearDown() override { Dialer::install(nullptr); }

    std::shared_ptr<RecordingDialer> recorder = std::make_shared<RecordingDialer>();
};

// The count includes ".", ".." and the descriptor that reads the folder. These are the same each
// time, so only the difference between two calls has a meaning.
int openDescriptors()
{
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d))
            ++n;
        ::closedir(d);
    }
    return n;
}

std::string local(uint16_t port)
{
    return "127.0.0.1:" + std::to_string(port);
}

TEST_F(DialerRouting, SshConnectsThroughTheDialerAndLibsshClosesTheSocket)
{
    velkor::test::SshdPeer peer;
    if (const QString why = peer.start(); !why.isEmpty())
        GTEST_SKIP() << str(why);
    // Taken once the server runs, so descriptors that belong to the peer are in both counts.
    const int before = openDescriptors();
    {
        // The inner blocks end the sessions before the descriptors are counted again.
        auto session = SshConnector::connect(velkor::test::sshTarget(peer));
        ASSERT_TRUE(session.ok()) << session.error().message;
    }
    {
        // The host key is not trusted this time. It is only seen after connecting, so this attempt
        // dials too and must close its socket on the error path.
        auto untrusted = SshConnector::connect(velkor::test::sshTarget(peer, {}, false));
        ASSERT_FALSE(untrusted.ok());
        EXPECT_EQ(untrusted.error().kind, SshErrorKind::HostKey);
    }
    EXPECT_EQ(openDescriptors(), before) << "the dialed sockets are closed with their sessions";
    EXPECT_EQ(recorder->dialed(), (std::vector<std::string>{local(peer.port()), local(peer.port())}));
}

TEST_F(DialerRouting, TelnetConnectsThroughTheDialer)
{
    velkor::test::TelnetdPeer peer;
    if (const QString why = peer.start(); !why.isEmpty())
        GTEST_SKIP() << str(why);
    velkor::test::ShellProbe probe;
    auto session = TelnetSession::start("127.0.0.1", peer.port(), probe.callbacks());
    EXPECT_TRUE(probe.waitForOutput("login: ")) << probe.output();
    session->close();
    // The dialled list is read after the session has finished, when nothing can be added to it any
    // more.
    EXPECT_TRUE(session->waitFinished(10s));
    EXPECT_EQ(recorder->dialed(), std::vector<std::string>{local(peer.port())});
}

TEST_F(DialerRouting, FtpControlAndPassiveDataSocketsComeFromTheDialer)
{
    velkor::test::VsftpdPeer peer;
    if (const QString why = peer.start(); !why.isEmpty())
        GTEST_SKIP() << str(why);
    peer.addFile(QStringLiteral("a.txt"), "hello");
    for (const FtpDataMode mode : {FtpDataMode::Passive, FtpDataMode::ExtendedPassive, FtpDataMode::Active}) {
        // Without this the sockets of the previous mode would still be counted in this one.
        recorder->forget();
        FtpOptions options;
        options.dataMode = mode;
        FtpSession session(vsftpdTarget(peer.port()), options);
        auto listing = session.list(".");
        ASSERT_TRUE(listing) << listing.error();
        auto body = session.readFile("a.txt");
        ASSERT_TRUE(body) << body.error();
        EXPECT_EQ(body.value(), "hello");
        const std::vector<std::string> sockets = recorder->socketsFor();
        ASSERT_FALSE(sockets.empty());
        EXPECT_EQ(sockets.front(), local(peer.port())) << "the control connection first";
        // Passive data connections go to the server's data ports; in active mode the server
        // connects to us and only the control connection is ours.
        const std::size_t dataSockets = sockets.size() - 1;
        if (mode == FtpDataMode::Active)
            EXPECT_EQ(dataSockets, 0u);
        else
            EXPECT_EQ(dataSockets, 2u) << "one for the listing, one for the file";
        // Starts at 1 to pass over the control connection; no later socket may go to the control
        // port again.
        for (std::size_t i = 1; i < sockets.size(); ++i)
            EXPECT_NE(sockets[i], local(peer.port()));
    }
}

TEST_F(DialerRouting, RdpSocketComesFromTheDialer)
{
    LoopbackListener listener;
    const RdpSocket socket = RdpSocket::connect("127.0.0.1", listener.port(), 5000, [] { return false; });
    ASSERT_GE(socket.fd, 0) << socket.error;
    // The descriptor is a bare number that belongs to the caller, so the test closes it itself.
    RdpSocket::close(socket.fd);
    // This listener has a port but takes no connections, which gives a refusal on a port number
    // that is known.
    LoopbackListener refusing(0, false);
    const RdpSocket refused = RdpSocket::connect("127.0.0.1", refusing.port(), 5000, [] { return false; });
    EXPECT_LT(refused.fd, 0);
    EXPECT_EQ(refused.error, "the connection was refused (nothing listens on that port).");
    EXPECT_EQ(recorder->dialed(), (std::vector<std::string>{local(listener.port()), local(refusing.port())}));
}

} // namespace
} // namespace velkor::native::test
