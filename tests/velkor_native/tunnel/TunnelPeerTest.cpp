/*
 * Puts real servers behind a WireGuard peer in its own network namespace and checks that the
 * tunnel connects, carries traffic, resolves names, notices a dead peer, recovers and goes down.
 * The fixture owns the peer and the operation harness. A test usually starts its server on the
 * tunnel address, connects tunnel "t1" with op 59, and then uses SSH, SFTP, FTP, Docker or a plain
 * dial. The operations and the sessions meet in the process's installed Dialer: connecting changes
 * where later dials go, and a tunnel that ends leaves a DirectDialer there again.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#include <QTemporaryDir>

#include "core/OpTable.h"
#include "docker/DockerSession.h"
#include "ftp/FtpSession.h"
#include "ftp/FtpTestSupport.h"
#include "net/Dialer.h"
#include "net/DirectDialer.h"
#include "net/LoopbackListener.h"
#include "peers/DockerPeer.h"
#include "peers/PeerProcess.h"
#include "peers/SshdPeer.h"
#include "peers/VsftpdPeer.h"
#include "peers/WireGuardPeer.h"
#include "sftp/SftpSession.h"
#include "ssh/SshConnector.h"
#include "ssh/SshExec.h"
#include "ssh/SshTestSupport.h"
#include "tunnel/PacketCapture.h"
#include "tunnel/VpnLog.h"
#include "tunnel/WgClock.h"
#include "velkor_native/OpHarness.h"
#include "velkor_native/core/Mailbox.h"

namespace velkor::native {
// Declared by hand, without a header, so a changed parameter list in the definition shows up only
// when linking.
void registerTunnelOps(OpTable& table);
}

namespace velkor::native::test {
namespace {

using namespace std::chrono_literals;
using velkor::test::str;

// The marker for a missing key lets a test tell "not reported" from an empty value. The first
// match wins.
std::string valueOf(const TextMap& map, const std::string& key)
{
    for (const auto& [k, v] : map) {
        if (k == key)
            return v;
    }
    return "<absent>";
}

// Runs one asynchronous session call and waits for its answer.
template<typename T, typename Call> SshResult<T> waitFor(Call call)
{
    // The callback holds a share of the promise: it may still run after the wait below has given
    // up, when this function's locals are gone.
    auto promise = std::make_shared<std::promise<SshResult<T>>>();
    auto future = promise->get_future();
    call([promise](SshResult<T> r) { promise->set_value(std::move(r)); });
    // An answer that does not come in 60 s turns into an error result, so the test fails with a
    // message instead of hanging.
    if (future.wait_for(60s) != std::future_status::ready)
        return SshError{SshErrorKind::Timeout, "test gave up waiting"};
    return future.get();
}

// GoogleTest makes a new fixture for each test, so every test has its own peer and harness.
// Servers are locals of the test body and end before TearDown() disconnects the tunnel.
class TunnelThroughPeer : public testing::Test
{
protected:
    void SetUp() override
    {
        if (const QString why = peer.start(); !why.isEmpty())
            GTEST_SKIP() << str(why);
    }
    // Runs after a skipped SetUp() and after tests that disconnected on their own. That is fine,
    // since op 60 answers with success for a tunnel that is not up.
    void TearDown() override { call(60, {"t1"}); }

    // Sends positional texts and decodes the map in the reply. A tunnel that fails to connect
    // still gives action 0, with "ok" set to "0", so callers have to check "ok".
    TextMap call(std::int32_t op, std::initializer_list<std::string> args)
    {
        WireWriter w;
        for (const std::string& a : args)
            w.putText(a);
        const Bytes reply = ops.reply(ops.call(op, std::move(w).bytes()));
        EXPECT_EQ(actionOf(reply), 0);
        return OpHarness::decode<contract::TextMap>(reply);
    }
    // An sshd inside the peer's namespace that listens on the tunnel address only.
    velkor::test::SshdPeer::Options sshdBehindTunnel() const
    {
        velkor::test::SshdPeer::Options options;
        options.netns = peer.netns();
        options.listenAddress = peer.tunnelAddress();
        return options;
    }
    // An empty config means the peer's default one. The result is not checked here, because one of
    // the tests expects the connection to fail.
    TextMap connect(const QString& config = {})
    {
        return call(59, {"t1", "Office", str(config.isEmpty() ? peer.clientConfig() : config)});
    }

    // Declared before the harness, so the harness is destroyed first and the peer object outlives
    // the operations.
    velkor::test::WireGuardPeer peer;
    OpHarness ops{&registerTunnelOps};
};

// Follows one tunnel through its whole life: connected, counted once, watched as a stream,
// disconnected, and then looked up in the log.
TEST_F(TunnelThroughPeer, HandshakeStatisticsStreamAndDisconnect)
{
    const TextMap up = connect();
    ASSERT_EQ(valueOf(up, "ok"), "1") << valueOf(up, "message");

    const TextMap first = call(61, {"t1"});
    EXPECT_EQ(valueOf(first, "ok"), "1") << valueOf(first, "message");
    EXPECT_NE(valueOf(first, "lastHandshakeAgeSecs"), "<absent>");
    // A value that is no number, such as the marker for a missing key, makes stoll throw, which
    // GoogleTest reports as a failure.
    const long long tx = std::stoll(valueOf(first, "txBytes"));
    const long long rx = std::stoll(valueOf(first, "rxBytes"));
    // In WireGuard a handshake initiation is 148 bytes and an empty keepalive is 32, so at least
    // 180 bytes were sent. The response is 92 bytes.
    EXPECT_GE(tx, 148 + 32) << "an initiation and the confirming keepalive went out";
    EXPECT_GE(rx, 92) << "the response came in";

    // The stream is opened while the tunnel is up and left running, so that the disconnect below
    // has to end it.
    const std::int64_t sink = ops.newSink();
    {
        WireWriter w;
        w.putText("t1");
        w.putText(std::to_string(sink));
        ASSERT_EQ(actionOf(ops.reply(ops.call(62, std::move(w).bytes()))), 0);
    }
    // The stream's first sample comes at once, without waiting for its one-second beat.
    std::vector<Bytes> samples = ops.messages(sink);
    // At most 100 rounds of 10 ms, about 1 s. The loop ends as soon as one message is there.
    for (int i = 0; i < 100 && samples.empty(); ++i) {
        std::this_thread::sleep_for(10ms);
        samples = ops.messages(sink);
    }
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(valueOf(OpHarness::decode<contract::TextMap>(samples[0]), "ok"), "1");

    const TextMap down = call(60, {"t1"});
    EXPECT_EQ(down, (TextMap{{"ok", "1"}, {"message", "Disconnected"}}));
    // The whole stream is read again from its start, so it holds the samples from before the
    // disconnect as well as the end.
    const std::vector<Bytes> all = ops.stream(sink);
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(actionOf(all.back()), 2) << "the stream ends when the tunnel is down";
    // The last message is the end marker and carries no map. The one before it is the final
    // sample, which has to report the tunnel as down.
    const TextMap last = OpHarness::decode<contract::TextMap>(all[all.size() - 2]);
    EXPECT_EQ(valueOf(last, "ok"), "0");
    EXPECT_NE(valueOf(last, "message").find("disconnected"), std::string::npos);

    // The state changes are in the tunnel's log, its key is not.
    std::ifstream in(wg::VpnLog::path());
    // Reads the whole log into one string, so that the searches below cover every line of it.
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("[t1] connected"), std::string::npos);
    EXPECT_NE(log.find("[t1] disconnected"), std::string::npos);
    const std::string config = str(peer.clientConfig());
    // "PrivateKey = " is 13 characters long, and a 32-byte key takes 44 characters in base64, so
    // exactly the key is cut out of the config.
    const std::size_t at = config.find("PrivateKey = ") + 13;
    EXPECT_EQ(log.find(config.substr(at, 44)), std::string::npos);
    EXPECT_EQ(log.find(str(peer.publicKey())), std::string::npos);
}

TEST_F(TunnelThroughPeer, AWrongPeerKeyNeverCompletesAHandshake)
{
    // Another key than the peer's: the initiation is not for this peer, which stays silent.
    const QString wrongKey = QStringLiteral("OLC8+KdJYpz4ESwqKFAdbYuLX938m/ZZPcJJAq+PxHQ=");
    // The call returns a plain answer and no error, with the reason in "message": a peer that
    // stays silent gives no other sign than the elapsed time.
    const TextMap up = connect(peer.clientConfig(wrongKey));
    EXPECT_EQ(valueOf(up, "ok"), "0");
    EXPECT_EQ(valueOf(up, "message"),
              "No handshake with the peer within 8 s: check the keys and the endpoint.");
    // The failed attempt must leave nothing behind: no tunnel to report on, no handshake age and
    // no changed dialer.
    const TextMap stats = call(61, {"t1"});
    EXPECT_EQ(valueOf(stats, "ok"), "0");
    EXPECT_EQ(valueOf(stats, "lastHandshakeAgeSecs"), "<absent>");
    EXPECT_NE(dynamic_cast<DirectDialer*>(Dialer::installed().get()), nullptr)
        << "a tunnel that is not up routes nothing";
}

// Follows the two steps of losing a peer: first the statistics turn to "ok" = "0" with the tunnel
// still there, then the tunnel is given up and its routes with it.
TEST_F(TunnelThroughPeer, APeerThatStopsMidSessionShowsAsDown)
{
    ASSERT_EQ(valueOf(connect(), "ok"), "1");
    peer.stopDevice();
    // Traffic into the tunnel goes unanswered: a connection attempt keeps sending its SYNs.
    std::thread attempt([&] {
        // The 40 s deadline keeps traffic going into the tunnel while the loops below wait.
        // Without unanswered traffic there would be little to show that the peer is gone.
        const DialRequest request{str(peer.tunnelAddress()), 22, std::chrono::steady_clock::now() + 40s};
        const Dialed d = Dialer::installed()->dial(request);
        EXPECT_FALSE(d.ok());
    });
    TextMap stats;
    // Up to 240 rounds of 250 ms, about a minute. Any "ok" other than "1" ends the wait, and the
    // text is judged afterwards.
    for (int i = 0; i < 240; ++i) {
        stats = call(61, {"t1"});
        if (valueOf(stats, "ok") != "1")
            break;
        std::this_thread::sleep_for(250ms);
    }
    // From here to the join only EXPECT is used. An ASSERT would return early and destroy a thread
    // that is still joinable, which ends the process.
    EXPECT_EQ(valueOf(stats, "ok"), "0");
    EXPECT_NE(valueOf(stats, "message").find("stopped answering"), std::string::npos)
        << valueOf(stats, "message");
    EXPECT_NE(valueOf(stats, "lastHandshakeAgeSecs"), "<absent>") << "the last handshake is still reported";

    // Its data unanswered and then the handshake that followed: down for good within the
    // protocol's timers, although the connection attempt goes on sending, and connections that
    // need no tunnel go direct again.
    for (int i = 0; i < 120; ++i) {
        // A second wait of up to 120 rounds of 250 ms, because "stopped answering" comes before
        // the final "disconnected".
        stats = call(61, {"t1"});
        if (valueOf(stats, "message").find("disconnected") != std::string::npos)
            break;
        std::this_thread::sleep_for(250ms);
    }
    EXPECT_EQ(valueOf(stats, "ok"), "0");
    EXPECT_EQ(valueOf(stats, "message"), "App Tunnel disconnected: the peer at " + str(peer.directAddress()) +
                                             ":51820 stopped answering.");
    // The tunnel gave up by itself, without op 60, and still the installed dialer has to be the
    // direct one again.
    EXPECT_NE(dynamic_cast<DirectDialer*>(Dialer::installed().get()), nullptr);
    EXPECT_NE(valueOf(call(61, {"t1"}), "message").find("disconnected"), std::string::npos)
        << "it stays down";
    attempt.join();
}

// The same tunnel has to carry new connections after the peer loses its state, without a second
// call to connect.
TEST_F(TunnelThroughPeer, TheTunnelComesBackAfterThePeerRestarts)
{
    velkor::test::SshdPeer sshd(sshdBehindTunnel());
    if (const QString why = sshd.start(); !why.isEmpty())
        GTEST_SKIP() << str(why);
    SshTarget target = velkor::test::sshTarget(sshd);
    target.host = str(peer.tunnelAddress());
    ASSERT_EQ(valueOf(connect(), "ok"), "1");
    {
        // This session proves the path before the restart. It ends with the block, so nothing of
        // it is left when the device stops.
        auto session = SshConnector::connect(target);
        ASSERT_TRUE(session.ok()) << session.error().message;
    }

    // The restarted peer knows no session: the old keys go unanswered until a new handshake.
    peer.stopDevice();
    // startDevice() answers with an empty text when it worked, otherwise with the reason.
    ASSERT_EQ(str(peer.startDevice()), "");
    // The generous deadline leaves room for the tunnel to notice that its old keys are dead and to
    // make a new handshake while the connection attempt waits.
    const Dialed d = Dialer::installed()->dial(
        DialRequest{str(peer.tunnelAddress()), sshd.port(), std::chrono::steady_clock::now() + 60s});
    ASSERT_TRUE(d.ok()) << d.error.failure.message;
    ::close(d.fd);
    auto session = SshConnector::connect(target);
    ASSERT_TRUE(session.ok()) << session.error().message;
    // Running a command shows that data flows both ways after the restart, not just that a
    // connection opened.
    SshExec exec(session.value().get(), "echo back");
    ASSERT_TRUE(exec.runToEnd(20s)) << exec.failure();
    EXPECT_EQ(exec.out(), "back\n");
    const TextMap stats = call(61, {"t1"});
    // The outage must leave no trace in the state: the tunnel reports itself as connected and not
    // as recovering.
    EXPECT_EQ(valueOf(stats, "ok"), "1") << valueOf(stats, "message");
    EXPECT_EQ(valueOf(stats, "message"), "Connected");
}

// The first connection of the process, opened the moment the tunnel says it is up (each test runs
// in a process of its own), carries the server's first bytes like every later one.
TEST_F(TunnelThroughPeer, TheFirstConnectionAfterConnectingCarriesData)
{
    velkor::test::SshdPeer sshd(sshdBehindTunnel());
    if (const QString why = sshd.start(); !why.isEmpty())
        GTEST_SKIP() << str(why);
    ASSERT_EQ(valueOf(connect(), "ok"), "1");
    // Round 0 is the connection made right after the tunnel came up. The later rounds show whether
    // a failure belongs to that moment or to every connection.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        DialRequest request{str(peer.tunnelAddress()), sshd.port(), std::chrono::steady_clock::now() + 20s};
        // A blocking socket lets the plain recv below wait for the server, limited by the receive
        // timeout.
        request.blocking = true;
        const Dialed d = dial(request);
        ASSERT_TRUE(d.ok()) << d.error.failure.message;
        // Ten seconds without data make recv fail, so a silent connection ends the test instead of
        // holding it.
        const timeval wait{10, 0};
        ::setsockopt(d.fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        // One byte less than the buffer is read, which leaves a zero at the end.
        char banner[64] = {};
        const ssize_t n = ::recv(d.fd, banner, sizeof banner - 1, 0);
        ::close(d.fd);
        ASSERT_GT(n, 0) << "the connection ended empty";
        // An SSH server opens with its version line, which starts with "SSH-", so these bytes
        // arrive without the client having sent any.
        EXPECT_EQ(std::string(banner, 4), "SSH-");
    }
}

// Client-first connections (the server waits for the client's bytes and closes once it answered,
// as an HTTP server does) opened the moment the tunnel is up, each process with a tunnel of its
// own (FirstConnectionProbe.cpp), one after another against the same server: every one is answered.
TEST_F(TunnelThroughPeer, ClientFirstConnectionsOfNewProcessesAreAnswered)
{
    // Binds port 0, so the kernel picks a free one, and prints it with a flush because the test
    // waits for that line. Each connection gets its own thread and is answered once its newline
    // has come.
    const QString answering =
        QStringLiteral("import socket, sys, threading\n"
                       "s = socket.socket()\n"
                       "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                       "s.bind((sys.argv[1], 0))\n"
                       "s.listen(64)\n"
                       "print(s.getsockname()[1], flush=True)\n"
                       "def serve(c):\n"
                       "    d = b''\n"
                       "    while not d.endswith(b'\\n'):\n"
                       "        k = c.recv(4096)\n"
                       "        if not k:\n"
                       "            break\n"
                       "        d += k\n"
                       "    c.sendall(d)\n"
                       "    c.close()\n"
                       "while True:\n"
                       "    c, _ = s.accept()\n"
                       "    threading.Thread(target=serve, args=(c,), daemon=True).start()\n");
    QTemporaryDir dir;
    // Declared after the directory and so destroyed before it: the server is gone when the
    // directory with its log is removed.
    velkor::test::PeerProcess server;
    ASSERT_TRUE(server.start(QStringLiteral("ip"),
                             {QStringLiteral("netns"), QStringLiteral("exec"), peer.netns(),
                              QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"), answering,
                              peer.tunnelAddress()},
                             dir.filePath(QStringLiteral("server.log"))));
    // Waits up to 200 rounds of 50 ms, 10 s, for the line with the port, but stops early when the
    // server has already exited.
    for (int i = 0; i < 200 && !server.output().contains('\n') && server.running(); ++i)
        std::this_thread::sleep_for(50ms);
    const QString port = QString::fromLatin1(server.output()).section(QLatin1Char('\n'), 0, 0).trimmed();
    // toInt() gives 0 for text that is no number, so a Python error message in the output fails
    // here and is shown.
    ASSERT_GT(port.toInt(), 0) << server.output().toStdString();
    const QString configPath = dir.filePath(QStringLiteral("client.conf"));
    {
        // The stream is closed at the end of the block, so the config is completely on disk before
        // the first probe reads it.
        std::ofstream out(str(configPath));
        out << str(peer.clientConfig());
    }
    constexpr int kProcesses = 20;
    int empty = 0;
    int connections = 0;
    std::string report;
    for (int i = 0; i < kProcesses; ++i) {
        QByteArray out;
        // The last argument asks each probe for three connections. The probes run one after
        // another, so there is one tunnel to the peer from them at a time.
        const int code = velkor::test::runProgram(
            QStringLiteral(VELKOR_FIRST_CONNECTION_PROBE),
            {configPath, peer.tunnelAddress(), port, QStringLiteral("3")}, &out, {}, 90000);
        ASSERT_EQ(code, 0) << out.toStdString();
        // The summary starts at the last "empty ". Split at spaces, its second piece is the number
        // of empty connections and its fourth the number made.
        const QByteArray summary = out.mid(out.lastIndexOf("empty "));
        empty += summary.split(' ').value(1).toInt();
        connections += summary.split(' ').value(3).trimmed().toInt();
        report += "process " + std::to_string(i) + ":\n" + out.toStdString();
    }
    // 20 processes with 3 connections each make 60. Checking the total as well keeps probes that
    // connected less often from passing with no empty ones.
    EXPECT_EQ(connections, 3 * kProcesses) << report;
    EXPECT_EQ(empty, 0) << report;
}

// The same for libcurl's connections, which are carried from a loopback listener of ours.
TEST_F(TunnelThroughPeer, TheFirstFtpConnectionAfterConnectingCarriesData)
{
    velkor::test::VsftpdPeer::Options ftpOptions;
    ftpOptions.netns = peer.netns();
    ftpOptions.listenAddress = peer.tunnelAddress();
    velkor::test::VsftpdPeer vsftpd(ftpOptions);
    if (const QString why = vsftpd.start(); !why.isEmpty())
        GTEST_SKIP() << str(why);
    vsftpd.addFile(QStringLiteral("first.txt"), "hello");
    ASSERT_EQ(valueOf(connect(), "ok"), "1");
    FtpTarget target = vsftpdTarget(vsftpd.port());
    // The prepared target is kept, with its port and login. Only its host changes to the address
    // that needs the tunnel.
    target.host = str(peer.tunnelAddress());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // A new session in each round, so that no round lives off a connection that an earlier one
        // opened.
        FtpSession ftp(target, FtpOptions{});
        auto listing = ftp.list(".");
        ASSERT_TRUE(listing) << listing.error();
        ASSERT_EQ(listing.value().size(), 1u);
        EXPECT_EQ(listing.value()[0].name, "first.txt");
    }
}

TEST_F(TunnelThroughPeer, ThisMachineStaysDirectWhenTheTunnelTakesEveryAddress)
{
    const TextMap up = connect(peer.clientConfig({}, {}, QStringLiteral("0.0.0.0/0")));
    ASSERT_EQ(valueOf(up, "ok"), "1") << valueOf(up, "message");
    LoopbackListener listener;
    const Dialed local = Dialer::installed()->dial(
        DialRequest{"127.0.0.1", listener.port(), std::chrono::steady_clock::now() + 5s});
    ASSERT_TRUE(local.ok()) << local.error.failure.message;
    sockaddr_in peerAddress{};
    socklen_t length = sizeof peerAddress;
    // A socket of this machine's own stack, not one end of the tunnel's socket pair.
    EXPECT_EQ(::getpeername(local.fd, reinterpret_cast<sockaddr*>(&peerAddress), &length), 0);
    // An end of a Unix socket pair would report AF_UNIX here.
    EXPECT_EQ(peerAddress.sin_family, AF_INET);
    ::close(local.fd);
    const Dialed v6 =
        Dialer::installed()->dial(DialRequest{"::1", listener.port(), std::chrono::steady_clock::now() + 5s});
    // Only the stage is judged. Whether anything answers on ::1 depends on the listener and the
    // machine, but a literal must not fail as a name that cannot be resolved.
    EXPECT_NE(v6.error.stage, DialError::Stage::Resolve)
        << "an IPv6 literal goes direct: " << v6.error.failure.message;
    // Either outcome is allowed, so there is a descriptor to close only if the dial succeeded.
    if (v6.ok())
        ::close(v6.fd);
}

TEST_F(TunnelThroughPeer, SshReachesAServerThatOnlyTheTunnelReaches)
{
    velkor::test::SshdPeer sshd(sshdBehindTunnel());
    if (const QString why = sshd.start(); !why.isEmpty())
        GTEST_SKIP() << str(why);
    SshTarget target = velkor::test::sshTarget(sshd);
    target.host = str(peer.tunnelAddress());

    // Without the tunnel the namespace answers on its direct address, but the server is not there.
    SshTarget direct = target;
    // Same port, login and host key, with only the address changed, so a failure is down to where
    // the server listens.
    direct.host = str(peer.directAddress());
    {
        auto refused = SshConnector::connect(direct);
        ASSERT_FALSE(refused.ok());
    }

    // Opened after the direct attempt, whose TCP packets to the peer are no part of what is
    // judged, and before the tunnel connects.
    Capture capture(str(peer.tunnelAddress()), str(peer.directAddress()));
    ASSERT_TRUE(capture.ok());
    const TextMap up = connect();
    ASSERT_EQ(valueOf(up, "ok"), "1") << valueOf(up, "message");
    // The counter already holds the handshake, so the session's own bytes are measured as a
    // difference from here.
    const long long rxBefore = std::stoll(valueOf(call(61, {"t1"}), "rxBytes"));
    {
        auto session = SshConnector::connect(target);
        ASSERT_TRUE(session.ok()) << session.error().message;
        SshExec exec(session.value().get(), "echo \"$SSH_CLIENT\"");
        ASSERT_TRUE(exec.runToEnd(20s)) << exec.failure();
        // The server sees the tunnel's own address: the connection did not go around the tunnel.
        EXPECT_EQ(exec.out().substr(0, exec.out().find(' ')), str(peer.clientAddress())) << exec.out();
    }
    // An SSH login and one command bring in well over 1000 bytes, far more than keepalives would
    // add in that time.
    EXPECT_GT(std::stoll(valueOf(call(61, {"t1"}), "rxBytes")), rxBefore + 1000);
    // Judged before the next direct attempt, so the capture is drained while only the tunnel's
    // session has run.
    capture.expectOnlyTunnelTraffic();
    {
        // A destination outside AllowedIPs goes direct.
        auto outside = SshConnector::connect(direct);
        ASSERT_FALSE(outside.ok());
        // The connection fails as it did before the tunnel was up, and the tunnel must not be
        // named as the cause.
        EXPECT_EQ(outside.error().message.find("App Tunnel"), std::string::npos) << outside.error().message;
    }
    call(60, {"t1"});
    EXPECT_NE(dynamic_cast<DirectDialer*>(Dialer::installed().get()), nullptr)
        << "connections go direct again once the tunnel is down";
}

// A Docker host whose sshd listens only on the peer's tunnel address: the Docker session's SSH
// connection, its listings and its commands all go through the tunnel.
TEST_F(TunnelThroughPeer, DockerOverSshReachesAHostThatOnlyTheTunnelReaches)
{
    // The Docker host has its own sshd in the peer's namespace, bound to the tunnel address, so
    // the direct address leads nowhere.
    velkor::test::DockerPeer docker(peer.netns(), peer.tunnelAddress());
    if (const QString why = docker.start(); !why.isEmpty())
        GTEST_SKIP() << str(why);
    // The container is started by the peer helper before the tunnel exists, so the listing later
    // has exactly one known row.
    ASSERT_FALSE(docker.runContainer(QStringLiteral("behind-tunnel")).isEmpty()) << str(docker.log());
    SshTarget target = velkor::test::sshTarget(docker.sshd());
    target.host = str(peer.tunnelAddress());
    SshTarget direct = target;
    direct.host = str(peer.directAddress());
    {
        // Without the tunnel the host is not there.
        std::shared_ptr<DockerSession> refused;
        // open() returns the session at once and reports the outcome through the callback, so the
        // lambda keeps the session while waitFor() waits for the answer.
        auto opened = waitFor<void>([&](auto done) { refused = DockerSession::open(direct, done); });
        EXPECT_FALSE(opened.ok());
        // A session that failed to open is closed and waited for like a good one, before the
        // capture starts.
        refused->close();
        EXPECT_TRUE(refused->waitFinished(10s));
    }

    Capture capture(str(peer.tunnelAddress()), str(peer.directAddress()));
    ASSERT_TRUE(capture.ok());
    const TextMap up = connect();
    ASSERT_EQ(valueOf(up, "ok"), "1") << valueOf(up, "message");
    // A starting value for the received bytes, so that the handshake is not counted as the
    // session's traffic.
    const long long rxBefore = std::stoll(valueOf(call(61, {"t1"}), "rxBytes"));
    std::shared_ptr<DockerSession> session;
    auto opened = waitFor<void>([&](auto done) { session = DockerSession::open(target, done); });
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    auto rows = waitFor<std::vector<DockerContainer>>([&](auto done) { session->containers(done); });
    ASSERT_TRUE(rows.ok()) << rows.error().message;
    // ASSERT, because the lines below read row 0.
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->at(0).names, "behind-tunnel");
    EXPECT_EQ(rows->at(0).state, "running");
    // The id comes from the listing, so this also shows that what was listed can be used for a
    // command.
    auto stopped = waitFor<void>([&](auto done) { session->containerCommand(rows->at(0).id, "stop", done); });
    EXPECT_TRUE(stopped.ok()) << stopped.error().message;
    // The server sees the tunnel's own address as the source.
    auto client = waitFor<std::string>([&](auto done) { session->exec("echo \"$SSH_CLIENT\"", done); });
    ASSERT_TRUE(client.ok()) << client.error().message;
    EXPECT_EQ(client->substr(0, client->find(' ')), str(peer.clientAddress())) << client.value();
    session->close();
    EXPECT_TRUE(session->waitFinished(10s));
    // The stop sent through the tunnel reached the host.
    QByteArray running;
    // Asked through the peer helper and not the session, so it is a second witness: the session's
    // own success answer is not taken as proof.
    EXPECT_EQ(docker.docker({QStringLiteral("inspect"), QStringLiteral("-f"),
                             QStringLiteral("{{.State.Running}}"), QStringLiteral("behind-tunnel")},
                            &running),
              0);
    EXPECT_EQ(running.trimmed().toStdString(), "false");
    // Several requests and their answers came in through the tunnel, so more is expected than for
    // a single SSH command.
    EXPECT_GT(std::stoll(valueOf(call(61, {"t1"}), "rxBytes")), rxBefore + 2000);

    capture.expectOnlyTunnelTraffic();
}

// The server is reached by name alone, so the connection works only if the question goes to the
// DNS server named in the config.
TEST_F(TunnelThroughPeer, NamesResolveThroughTheConfigsDnsServers)
{
    velkor::test::SshdPeer sshd(sshdBehindTunnel());
    if (const QString why = sshd.start(); !why.isEmpty())
        GTEST_SKIP() << str(why);
    // The peer's DNS answers this name with the tunnel address, where the sshd listens.
    if (const QString why = peer.startDns(QStringLiteral("sshd.tunnel.test"), peer.tunnelAddress());
        !why.isEmpty())
        GTEST_SKIP() << str(why);
    const TextMap up = connect(peer.clientConfig({}, QStringLiteral("DNS = ") + peer.tunnelAddress()));
    ASSERT_EQ(valueOf(up, "ok"), "1") << valueOf(up, "message");

    // A name only the tunnel's DNS server knows: the system resolver is not asked.
    const std::string where = "sshd.tunnel.test:" + std::to_string(sshd.port());
    velkor::test::AuthText auth;
    auth.password = str(velkor::test::SshdPeer::userPassword());
    // The host key is looked up under the name that was dialled and its port, not under the
    // address it resolves to.
    auth.knownHosts.emplace_back(where, str(sshd.hostKeyFingerprint()));
    const SshTarget target{"sshd.tunnel.test", sshd.port(), str(velkor::test::SshdPeer::userName()),
                           auth.pack(), false};
    auto session = SshConnector::connect(target);
    EXPECT_TRUE(session.ok()) << session.error().message;

    // A name that no server knows has to fail while resolving. A failure at a later stage would
    // mean that an address had been made up or found elsewhere.
    const Dialed unknown = Dialer::installed()->dial(
        DialRequest{"nowhere.tunnel.test", 22, std::chrono::steady_clock::now() + 10s});
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error.stage, DialError::Stage::Resolve) << unknown.error.failure.message;
}

// Covers one large transfer over a single connection, and FTP, where each listing needs a second
// connection for its data.
TEST_F(TunnelThroughPeer, SftpDownloadAndFtpListingThroughTheTunnel)
{
    velkor::test::SshdPeer::Options sshOptions;
    sshOptions.netns = peer.netns();
    sshOptions.listenAddress = peer.tunnelAddress();
    velkor::test::SshdPeer sshd(sshOptions);
    if (const QString why = sshd.start(); !why.isEmpty())
        GTEST_SKIP() << str(why);
    velkor::test::VsftpdPeer::Options ftpOptions;
    ftpOptions.netns = peer.netns();
    ftpOptions.listenAddress = peer.tunnelAddress();
    velkor::test::VsftpdPeer vsftpd(ftpOptions);
    if (const QString why = vsftpd.start(); !why.isEmpty())
        GTEST_SKIP() << str(why);
    vsftpd.addFile(QStringLiteral("through-the-tunnel.txt"), "hello");

    // The namespace shares this file system: a file written here is served there. Enough bytes
    // for many TCP windows and several SFTP reads in flight.
    const std::string path = "/tmp/velkor-tunnel-" + std::to_string(::getpid()) + ".bin";
    // 3 << 20 is 3145728 bytes. The fixed seed gives the same bytes in every run, and random
    // content makes a lost or swapped block visible.
    std::string body(3 << 20, '\0');
    std::mt19937 random(7);
    for (char& c : body)
        c = static_cast<char>(random());
    {
        // The block closes the stream, so all bytes are written before the server reads the file.
        std::ofstream out(path, std::ios::binary);
        out.write(body.data(), static_cast<std::streamsize>(body.size()));
    }

    ASSERT_EQ(valueOf(connect(), "ok"), "1");
    SshTarget target = velkor::test::sshTarget(sshd);
    target.host = str(peer.tunnelAddress());
    SftpSession sftp(target);
    // The result is kept and the file removed before anything is asserted, so a failed download
    // does not leave it in /tmp.
    auto read = sftp.readFile(path);
    ::unlink(path.c_str());
    ASSERT_TRUE(read) << read.error();
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both bodies on a mismatch.
    EXPECT_TRUE(read.value() == body) << "the download arrives whole and unchanged";

    // In both modes the client opens the data connection. Passive mode names an address and a port
    // for it, extended passive only a port, so the two reach the tunnel differently.
    for (const FtpDataMode mode : {FtpDataMode::Passive, FtpDataMode::ExtendedPassive}) {
        FtpTarget ftpTarget = vsftpdTarget(vsftpd.port());
        ftpTarget.host = str(peer.tunnelAddress());
        FtpOptions options;
        options.dataMode = mode;
        FtpSession ftp(ftpTarget, options);
        auto listing = ftp.list(".");
        ASSERT_TRUE(listing) << listing.error();
        ASSERT_EQ(listing.value().size(), 1u);
        EXPECT_EQ(listing.value()[0].name, "through-the-tunnel.txt");
    }
}

// A stream larger than every buffer on the way, echoed back by a server behind the tunnel while
// this end first reads nothing: both directions stall on full buffers and resume, the bytes come
// back whole and in order, and the server's end arrives only after them.
TEST_F(TunnelThroughPeer, AnEchoedStreamComesBackWholeAfterBothDirectionsStalled)
{
    // One connection, echoed until its end, then closed from the server's side.
    const QString echo = QStringLiteral("import socket, sys\n"
                                        "s = socket.socket()\n"
                                        "s.bind((sys.argv[1], 0))\n"
                                        "s.listen(1)\n"
                                        "print(s.getsockname()[1], flush=True)\n"
                                        "c, _ = s.accept()\n"
                                        "while True:\n"
                                        "    d = c.recv(65536)\n"
                                        "    if not d:\n"
                                        "        break\n"
                                        "    c.sendall(d)\n"
                                        "c.shutdown(socket.SHUT_WR)\n"
                                        "c.close()\n");
    // Declared before the server and so removed after it has ended.
    QTemporaryDir logs;
    velkor::test::PeerProcess server;
    ASSERT_TRUE(
        server.start(QStringLiteral("ip"),
                     {QStringLiteral("netns"), QStringLiteral("exec"), peer.netns(),
                      QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"), echo, peer.tunnelAddress()},
                     logs.filePath(QStringLiteral("echo.log"))));
    // Up to 10 s for the line with the port, and less if the server exits first.
    for (int i = 0; i < 200 && !server.output().contains('\n') && server.running(); ++i)
        std::this_thread::sleep_for(50ms);
    if (!server.output().contains('\n'))
        GTEST_SKIP() << "no python3 echo server in the peer's namespace";
    const int port = QString::fromLatin1(server.output()).section(QLatin1Char('\n'), 0, 0).trimmed().toInt();
    ASSERT_GT(port, 0);

    ASSERT_EQ(valueOf(connect(), "ok"), "1");
    DialRequest request;
    request.host = str(peer.tunnelAddress());
    request.port = static_cast<std::uint16_t>(port);
    request.deadline = std::chrono::steady_clock::now() + 20s;
    // Blocking, so that send and recv wait on full and empty buffers. The two timeouts below limit
    // that wait to 30 s.
    request.blocking = true;
    const Dialed dialed = dial(request);
    ASSERT_TRUE(dialed.ok()) << dialed.error.failure.message;
    const int fd = dialed.fd;
    // A stream that stops moving fails the test instead of holding it.
    const timeval stuck{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &stuck, sizeof stuck);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &stuck, sizeof stuck);

    // 12 << 20 is 12582912 bytes, random with a fixed seed, so a gap or a changed order shows in
    // the comparison.
    std::string body(12 << 20, '\0');
    std::mt19937 random(11);
    for (char& c : body)
        c = static_cast<char>(random());
    // Writing needs its own thread: once the buffers are full, send waits until this end reads,
    // and a single thread would wait for itself. The half close at the end gives the server its
    // end of input and leaves the reading side open.
    std::thread writer([&] {
        std::size_t sent = 0;
        while (sent < body.size()) {
            // send may take only part of the data, so the loop goes on from what was sent.
            // MSG_NOSIGNAL turns a closed connection into an error instead of a signal that ends
            // the process.
            const ssize_t n = ::send(fd, body.data() + sent, body.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(fd, SHUT_WR);
    });
    // Nothing read yet: the writer stops once every buffer on the way is full.
    std::this_thread::sleep_for(2s);
    std::string back;
    std::vector<char> chunk(1 << 16);
    for (;;) {
        // 0 is the server's end and a negative value an error or the 30 s timeout. Both end the
        // loop, and the size check below tells a full echo from a short one.
        const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
        if (n <= 0)
            break;
        back.append(chunk.data(), static_cast<std::size_t>(n));
    }
    // Joined before the descriptor is closed, because the writer uses it until its half close.
    writer.join();
    ::close(fd);
    // Checked apart from the content, so a failure tells missing bytes from changed ones.
    EXPECT_EQ(back.size(), body.size());
    EXPECT_TRUE(back == body) << "the echo comes back whole and in order";
    // The script ends after its one connection, and a Python error would give another exit code
    // than 0.
    EXPECT_EQ(server.waitForExit(10000), 0);
}

} // namespace
} // namespace velkor::native::test
