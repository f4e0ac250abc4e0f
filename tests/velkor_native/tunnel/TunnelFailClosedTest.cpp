/*
 * Runs SSH, SFTP, FTP and Docker servers inside a WireGuard peer's network namespace and checks
 * that sessions requiring the tunnel end with the tunnel error once that peer stops. The fixture
 * starts the peer and its DNS and adds a direct route to the tunnel's subnet. A test then starts
 * its server, opens a Capture, connects the tunnel and proves that the operation works before the
 * peer is stopped. The capture is judged last, so it covers the retries and reconnects as well. A
 * peer, server or route that cannot be set up skips the test instead of failing it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <thread>

#include "core/OpTable.h"
#include "docker/DockerSession.h"
#include "net/TunnelRequirement.h"
#include "peers/DockerPeer.h"
#include "peers/PeerProcess.h"
#include "peers/SshdPeer.h"
#include "peers/VsftpdPeer.h"
#include "peers/WireGuardPeer.h"
#include "ssh/AuthText.h"
#include "ssh/SshTestSupport.h"
#include "tunnel/PacketCapture.h"
#include "velkor_native/OpHarness.h"
#include "velkor_native/core/Mailbox.h"

namespace velkor::native {
// Declared by hand, without a header: a changed parameter list in a definition shows up only when
// linking.
void registerTunnelOps(OpTable& table);
void registerSftpOps(OpTable& table);
void registerFtpOps(OpTable& table);
void registerSshOps(OpTable& table);
} // namespace velkor::native

// The App Tunnel fails closed: with the kill switch on and a host that requires the tunnel, an
// operation admitted while the tunnel was up ends with the tunnel's error when the peer dies under
// it, within the protocol's timers, and neither it nor its retries and reconnects send a packet or
// a DNS question for the host outside the tunnel. A route to the tunnel's subnet over the veth pair
// makes any escape visible (and would even reach the servers, which listen in the peer's namespace).

namespace velkor::native::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using velkor::test::str;

// What kindOf() gives for the tunnel's error. The Docker test compares with SshErrorKind::Tunnel
// instead, because it holds the error object and not an encoded reply.
constexpr int kTunnelKind = 7;
// The goal for noticing a dead peer and failing what waits on it, with room for a loaded machine.
constexpr auto kDeadPeerGoal = 20s;
// Added to the goal wherever a time is judged: 20 s + 8 s, so an operation may take just under 28
// s.
constexpr auto kSlack = 8s;
// One spelling for the DNS record, the tunnel requirement, the known-hosts entry and the host that
// the operations dial. They have to agree, or the requirement would be set for another host than
// the one under test.
const std::string kName = "files.tunnel.test";

// The harness takes one registration function, and these tests need the tunnel's operations and
// the sessions' operations in the same table.
void registerAll(OpTable& table)
{
    registerTunnelOps(table);
    registerSftpOps(table);
    registerFtpOps(table);
    registerSshOps(table);
}

// Returns the first match. The marker keeps a missing key apart from a key with an empty value,
// and it reads well in a failure message.
std::string valueOf(const TextMap& map, const std::string& key)
{
    for (const auto& [k, v] : map) {
        if (k == key)
            return v;
    }
    return "<absent>";
}

// The kind byte after an error reply's text; -1 when the message is no error.
int kindOf(const Bytes& msg)
{
    // Byte 0 is the action: 0 for a plain answer, 1 for an error. Another action has no kind to
    // read.
    if (actionOf(msg) != 1)
        return -1;
    // The reader starts behind the action byte. The text is read first only because the kind
    // follows it.
    WireReader r(msg.data() + 1, msg.size() - 1);
    std::string text;
    std::uint8_t kind = 0;
    if (!r.getText(text, "text") || !r.getU8(kind, "kind"))
        return -1;
    return kind;
}

// Servers and captures are locals of the test body, so they are gone before TearDown() takes down
// the tunnel and the route.
class TunnelFailsClosed : public testing::Test
{
protected:
    // A skip here leaves SetUp() at once, but GoogleTest still runs TearDown(), which therefore
    // has to cope with a peer or a route that never came up.
    void SetUp() override
    {
        // The requirement is static state that outlives the fixture. It is cleared here and again
        // in TearDown(), so that no test inherits another one's rules.
        TunnelRequirement::reset();
        if (const QString why = peer.start(); !why.isEmpty())
            GTEST_SKIP() << str(why);
        if (const QString why = peer.startDns(QString::fromStdString(kName), peer.tunnelAddress());
            !why.isEmpty())
            GTEST_SKIP() << str(why);
        // The way around the tunnel: the tunnel's subnet over the veth pair.
        const QString subnet = peer.tunnelAddress().section(QLatin1Char('.'), 0, 2) + QStringLiteral(".0/24");
        if (velkor::test::runProgram(QStringLiteral("ip"),
                                     {QStringLiteral("route"), QStringLiteral("add"), subnet,
                                      QStringLiteral("via"), peer.directAddress()}) != 0)
            GTEST_SKIP() << "could not add the route around the tunnel";
        // Set only once the route exists, so TearDown() deletes just what was added.
        m_route = subnet;
    }
    void TearDown() override
    {
        // Needs no check that the tunnel is up: disconnecting one that is not up is answered as a
        // success too.
        call(60, {"t1"});
        if (!m_route.isEmpty())
            velkor::test::runProgram(QStringLiteral("ip"),
                                     {QStringLiteral("route"), QStringLiteral("del"), m_route});
        TunnelRequirement::reset();
    }

    // Sends the arguments as texts in the given order and decodes the answer as a map. A refused
    // request also comes back as a plain answer with "ok" set to "0", so callers have to look at
    // "ok" themselves.
    TextMap call(std::int32_t op, std::initializer_list<std::string> args)
    {
        WireWriter w;
        for (const std::string& a : args)
            w.putText(a);
        const Bytes reply = ops.reply(ops.call(op, std::move(w).bytes()));
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
        EXPECT_EQ(actionOf(reply), 0);
        return OpHarness::decode<contract::TextMap>(reply);
    }
    // Up, with the names resolved by the peer's DNS server; the kill switch on and the host set to
    // require the tunnel, as the app tells the library when it admits a connection.
    void connectRequiringTheTunnel()
    {
        const TextMap up =
            call(59, {"t1", "Office",
                      str(peer.clientConfig({}, QStringLiteral("DNS = ") + peer.tunnelAddress()))});
        ASSERT_EQ(valueOf(up, "ok"), "1") << valueOf(up, "message");
        // Written out because call() sends texts only and the kill switch is a bool. It is sent
        // after the tunnel is up, and before any operation for the host.
        WireWriter w;
        w.putText("prefer");
        w.putBool(true);
        w.putText(kName);
        w.putText("require");
        ASSERT_EQ(actionOf(ops.reply(ops.call(64, std::move(w).bytes()))), 0);
    }
    // The known-hosts entry is keyed by the name and port that are dialled, not by the peer's
    // address: port 2222 gives "files.tunnel.test:2222".
    std::string authFor(quint16 port, const QString& fingerprint) const
    {
        velkor::test::AuthText auth;
        auth.password = str(velkor::test::SshdPeer::userPassword());
        auth.knownHosts.emplace_back(kName + ":" + std::to_string(port), str(fingerprint));
        return auth.pack();
    }
    // The fields have no names on the wire, so their order is the contract with op 33. The 90 s
    // wait is far above the 28 s limit, so a slow failure is still measured and judged by
    // killPeerDuring().
    Bytes sftpList(quint16 port, const std::string& auth)
    {
        WireWriter w;
        w.putText(kName);
        w.putU16(port);
        w.putText(str(velkor::test::SshdPeer::userName()));
        w.putText(auth);
        w.putText("/tmp");
        return ops.reply(ops.call(33, std::move(w).bytes()), 90s);
    }
    // As in sftpList(), the order of the fields is the contract. The reply is returned undecoded,
    // so that callers can judge a listing and an error alike.
    Bytes ftpList(quint16 port, const std::string& dataMode)
    {
        WireWriter w;
        w.putText(kName);
        w.putU16(port);
        w.putText(str(velkor::test::SshdPeer::userName()));
        w.putText(str(velkor::test::SshdPeer::userPassword()));
        w.putText(".");
        w.putBool(false);
        w.putBool(false);
        w.putBool(false);
        w.putText("");
        w.putText(dataMode);
        w.putBool(false);
        return ops.reply(ops.call(17, std::move(w).bytes()), 90s);
    }
    // Kills the peer, runs what waits on it, and judges how it ended and how soon.
    void killPeerDuring(const std::function<Bytes()>& admitted, const char* what)
    {
        // Taken before the device is stopped, so the measured time includes the stopping itself
        // and can only come out too long, not too short.
        const auto killed = Clock::now();
        peer.stopDevice();
        const Bytes ended = admitted();
        const auto took = Clock::now() - killed;
        EXPECT_EQ(kindOf(ended), kTunnelKind) << what << ": " << messageText(ended);
        EXPECT_LT(took, kDeadPeerGoal + kSlack) << what << " waited too long on the dead peer";
        std::printf(
            "[ measure ] %s: failed %lld ms after the peer died\n", what,
            static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        // The tunnel says so too.
        TextMap stats;
        // The operation may fail before the tunnel reports its own end, so the statistics are
        // polled: 120 rounds of 250 ms, about 30 s plus the calls. The last reading is kept for
        // the failure message.
        for (int i = 0; i < 120; ++i) {
            stats = call(61, {"t1"});
            if (valueOf(stats, "message").find("disconnected") != std::string::npos)
                break;
            std::this_thread::sleep_for(250ms);
        }
        EXPECT_NE(valueOf(stats, "message").find("disconnected"), std::string::npos)
            << valueOf(stats, "message");
        // Counted from the same moment as the first figure, so it includes the operation's own
        // wait, and it is coarse by up to one polling step.
        std::printf(
            "[ measure ] %s: tunnel reported disconnected %lld ms after the peer died\n", what,
            static_cast<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed).count()));
    }

    // Declared before the harness and so destroyed after it: the operations end while their peer
    // object still exists.
    velkor::test::WireGuardPeer peer;
    OpHarness ops{&registerAll};
    QString m_route;
};

// The first listing has to succeed: it proves the path through the tunnel and leaves a session
// behind for the second listing to use.
TEST_F(TunnelFailsClosed, SftpListingAndItsReconnectEndWithTheTunnelError)
{
    velkor::test::SshdPeer::Options options;
    options.netns = peer.netns();
    options.listenAddress = peer.tunnelAddress();
    velkor::test::SshdPeer sshd(options);
    if (const QString why = sshd.start(); !why.isEmpty())
        GTEST_SKIP() << str(why);
    const std::string auth = authFor(sshd.port(), sshd.hostKeyFingerprint());
    // A capture sees packets only from the moment it is made, so it opens before the tunnel
    // connects and before the name is first looked up.
    Capture capture(str(peer.tunnelAddress()), str(peer.directAddress()));
    ASSERT_TRUE(capture.ok());
    connectRequiringTheTunnel();
    const Bytes first = sftpList(sshd.port(), auth);
    ASSERT_EQ(actionOf(first), 0) << messageText(first);

    // The pooled session goes unanswered, then the pool's fresh connection is refused.
    killPeerDuring([&] { return sftpList(sshd.port(), auth); }, "SFTP listing");
    // killPeerDuring() returns after polling for the disconnect, so this listing is meant to start
    // with the tunnel already down. The 2 s limit tells a refusal from a dial that runs into its
    // timeout.
    const auto again = Clock::now();
    const Bytes later = sftpList(sshd.port(), auth);
    EXPECT_EQ(kindOf(later), kTunnelKind) << messageText(later);
    EXPECT_LT(Clock::now() - again, 2s) << "refused at once, not after a connect attempt";
    // This check comes first. expectNoQueryFor() drains the socket and drops the packets to the
    // server, while the DNS queries drained here stay stored in the capture for it.
    capture.expectNothingToTheServer();
    capture.expectNoQueryFor(kName);
}

TEST_F(TunnelFailsClosed, SshShellEndsWithTheTunnelErrorAndCannotReopenDirectly)
{
    velkor::test::SshdPeer::Options options;
    options.netns = peer.netns();
    options.listenAddress = peer.tunnelAddress();
    velkor::test::SshdPeer sshd(options);
    if (const QString why = sshd.start(); !why.isEmpty())
        GTEST_SKIP() << str(why);
    const std::string auth = authFor(sshd.port(), sshd.hostKeyFingerprint());
    Capture capture(str(peer.tunnelAddress()), str(peer.directAddress()));
    ASSERT_TRUE(capture.ok());
    connectRequiringTheTunnel();

    // The reply to op 41 only says that the opening was accepted. The shell's output, and an error
    // that ends it, arrive as messages on the sink, whose number travels as text.
    const auto open = [&](const std::string& id) {
        const std::int64_t sink = ops.newSink();
        WireWriter w;
        w.putText(id);
        w.putText(kName);
        w.putU16(sshd.port());
        w.putText(str(velkor::test::SshdPeer::userName()));
        w.putText(auth);
        w.putBool(false);
        w.putText(std::to_string(sink));
        EXPECT_EQ(actionOf(ops.reply(ops.call(41, std::move(w).bytes()))), 0);
        return sink;
    };
    // Up to 200 rounds of 50 ms, 10 s in all. The shell has to be live before the peer dies, or
    // the test would judge a failed opening instead of a lost session.
    const std::int64_t shell = open("s1");
    for (int i = 0; i < 200 && ops.messages(shell).empty(); ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_FALSE(ops.messages(shell).empty()) << "the shell said something through the tunnel";

    killPeerDuring(
        [&] {
            // The user types: the keystrokes go unanswered.
            WireWriter w;
            w.putText("s1");
            const std::string line = "echo still-there\n";
            w.putBytes(std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
            // This reply is not judged: the shell's failure is read from the last message of its
            // stream.
            ops.reply(ops.call(52, std::move(w).bytes()));
            const std::vector<Bytes> all = ops.stream(shell, 60s);
            return all.empty() ? Bytes{} : all.back();
        },
        "SSH shell");
    // A new id asks for a new shell. Its opening is still answered with action 0, and the refusal
    // comes as the stream's last message.
    const std::vector<Bytes> reopened = ops.stream(open("s2"), 10s);
    ASSERT_FALSE(reopened.empty());
    EXPECT_EQ(kindOf(reopened.back()), kTunnelKind) << messageText(reopened.back());
    capture.expectNothingToTheServer();
    capture.expectNoQueryFor(kName);
}

TEST_F(TunnelFailsClosed, FtpPassiveListingEndsWithTheTunnelErrorAndActiveModeIsRefused)
{
    velkor::test::VsftpdPeer::Options options;
    options.netns = peer.netns();
    options.listenAddress = peer.tunnelAddress();
    velkor::test::VsftpdPeer vsftpd(options);
    if (const QString why = vsftpd.start(); !why.isEmpty())
        GTEST_SKIP() << str(why);
    vsftpd.addFile(QStringLiteral("behind-the-tunnel.txt"), "hello");
    Capture capture(str(peer.tunnelAddress()), str(peer.directAddress()));
    ASSERT_TRUE(capture.ok());
    connectRequiringTheTunnel();

    // Both passive modes work first, so the failure after the peer dies cannot be blamed on the
    // mode or the server.
    for (const std::string mode : {"passive", "extendedPassive"}) {
        const Bytes listed = ftpList(vsftpd.port(), mode);
        ASSERT_EQ(actionOf(listed), 0) << mode << ": " << messageText(listed);
    }
    // The server cannot connect back through the tunnel: refused before anything is sent.
    const Bytes active = ftpList(vsftpd.port(), "active");
    // The tunnel is still up here, so the error comes from the mode alone, and its text has to
    // point to passive mode.
    EXPECT_EQ(kindOf(active), kTunnelKind) << messageText(active);
    EXPECT_NE(messageText(active).find("passive"), std::string::npos) << messageText(active);

    killPeerDuring([&] { return ftpList(vsftpd.port(), "passive"); }, "FTP passive listing");
    // With the tunnel down both modes end with the same kind of error, so active mode gets no way
    // around it either.
    for (const std::string mode : {"passive", "active"}) {
        const Bytes later = ftpList(vsftpd.port(), mode);
        EXPECT_EQ(kindOf(later), kTunnelKind) << mode << ": " << messageText(later);
    }
    capture.expectNothingToTheServer();
    capture.expectNoQueryFor(kName);
}

// Uses DockerSession directly, not an operation. The harness only brings up the tunnel and sets
// the requirement, which the session must obey because both live in this process.
TEST_F(TunnelFailsClosed, DockerRequestsEndWithTheTunnelErrorAndTheReconnectIsRefused)
{
    velkor::test::DockerPeer docker(peer.netns(), peer.tunnelAddress());
    if (const QString why = docker.start(); !why.isEmpty())
        GTEST_SKIP() << str(why);
    const SshTarget target{kName, docker.sshd().port(), str(velkor::test::SshdPeer::userName()),
                           authFor(docker.sshd().port(), docker.sshd().hostKeyFingerprint()), false};
    Capture capture(str(peer.tunnelAddress()), str(peer.directAddress()));
    ASSERT_TRUE(capture.ok());
    connectRequiringTheTunnel();

    const auto waitFor = [](auto call) {
        using R = SshResult<std::vector<DockerContainer>>;
        // Shared with the callback, which may still run after the wait has given up and this
        // function has returned.
        auto promise = std::make_shared<std::promise<R>>();
        auto future = promise->get_future();
        call([promise](R r) { promise->set_value(std::move(r)); });
        // A missing answer becomes a Timeout error, which fails the check for the Tunnel kind
        // instead of hanging the test.
        if (future.wait_for(90s) != std::future_status::ready)
            return R(SshError{SshErrorKind::Timeout, "test gave up waiting"});
        return future.get();
    };
    std::shared_ptr<DockerSession> session;
    {
        auto promise = std::make_shared<std::promise<SshResult<void>>>();
        auto future = promise->get_future();
        session =
            DockerSession::open(target, [promise](SshResult<void> r) { promise->set_value(std::move(r)); });
        ASSERT_EQ(future.wait_for(60s), std::future_status::ready);
        const SshResult<void> opened = future.get();
        ASSERT_TRUE(opened.ok()) << opened.error().message;
    }
    const auto rows = waitFor([&](auto done) { session->containers(done); });
    ASSERT_TRUE(rows.ok()) << rows.error().message;

    // killPeerDuring() judges encoded replies. The answer here is an SshResult, so the same timing
    // is written out.
    const auto killed = Clock::now();
    peer.stopDevice();
    const auto lost = waitFor([&](auto done) { session->containers(done); });
    const auto took = Clock::now() - killed;
    ASSERT_FALSE(lost.ok());
    EXPECT_EQ(lost.error().kind, SshErrorKind::Tunnel) << lost.error().message;
    EXPECT_LT(took, kDeadPeerGoal + kSlack);
    std::printf("[ measure ] Docker listing: failed %lld ms after the peer died\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    // The dashboard's next request reconnects: refused, never dialled around the tunnel.
    const auto reconnect = waitFor([&](auto done) { session->containers(done); });
    ASSERT_FALSE(reconnect.ok());
    EXPECT_EQ(reconnect.error().kind, SshErrorKind::Tunnel) << reconnect.error().message;
    // The session is closed and waited for before the capture is judged, so that what it sends
    // while closing counts too.
    session->close();
    EXPECT_TRUE(session->waitFinished(10s));
    capture.expectNothingToTheServer();
    capture.expectNoQueryFor(kName);
}

} // namespace
} // namespace velkor::native::test
