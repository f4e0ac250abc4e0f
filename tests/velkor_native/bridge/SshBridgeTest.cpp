/*
 * Opens shells by session id and observes each one through a probe that collects output, the error
 * and the end of its stream. Opening only yields the stream; host key markers arrive on it as
 * output, and login or connection failures as its error. Typed input, size changes, statistics and
 * closing then go through the same id. The tests therefore wait on what the probe has received
 * rather than on the result of the open call.
 */
#include <gtest/gtest.h>

#include <QThread>

#include "bridge/BridgeProbe.h"
#include "native/SshAuth.h"
#include "peers/SshdPeer.h"

// The SSH shell and host statistics as the app uses them: NativeApi through the bridge, the real
// library, sshd on 127.0.0.1.

namespace velkor::test {
namespace {

class SshThroughBridge : public testing::Test
{
protected:
    void SetUp() override
    {
        if (const QString why = peer.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
    }
    void TearDown() override
    {
        // Closes whatever a test left open, also after a failed assertion. The results are ignored
        // because a session may already have ended by itself.
        for (const QString& id : opened)
            static_cast<void>(await(bridgeApi().sshClose(id)));
    }
    // Reads the peer's key at the time of the call, so a list made before a key change keeps the
    // old fingerprint.
    KnownHostList trusted() const { return {{peer.hostKeyId(), peer.hostKeyFingerprint()}}; }
    // Opens a shell and listens to it, as the app's SSH connect does.
    std::unique_ptr<TerminalProbe> open(const QString& id, const QString& auth)
    {
        auto stream = await(bridgeApi().sshOpenShell(id, QStringLiteral("127.0.0.1"), peer.port(),
                                                     SshdPeer::userName(), auth, false));
        EXPECT_TRUE(stream) << stream.error().message.toStdString();
        if (!stream)
            return nullptr;
        // Recorded only once the stream exists, so TearDown closes no id whose open failed.
        opened.push_back(id);
        // The probe lives on the heap because listen() captures its address; it must not move once
        // the handlers are set.
        auto probe = std::make_unique<TerminalProbe>();
        probe->stream = std::move(*stream);
        probe->listen();
        return probe;
    }
    void type(const QString& id, const QByteArray& bytes)
    {
        // Success means that the bytes were accepted, not that the shell has run them, so callers
        // wait for the output.
        EXPECT_TRUE(await(bridgeApi().sshSend(id, bytes)));
    }

    SshdPeer peer;
    QStringList opened;
};

TEST_F(SshThroughBridge, UnknownKeyGivesTheNewMarkerAndNoLogin)
{
    auto shell = open(QStringLiteral("s-new"), packSshAuth({}, SshdPeer::userPassword(), std::nullopt));
    ASSERT_TRUE(shell);
    ASSERT_TRUE(shell->waitFor("velkor-knownhost-v1|"));
    const auto marker = parseKnownHostMarker(QString::fromUtf8(shell->output));
    ASSERT_TRUE(marker.has_value());
    EXPECT_EQ(marker->status, QStringLiteral("new"));
    EXPECT_EQ(marker->hostKeyId, peer.hostKeyId());
    EXPECT_EQ(marker->presented, peer.hostKeyFingerprint());
    EXPECT_FALSE(marker->isMismatch());
    // The condition is never true, so this simply lets 300 ms pass in which a further chunk could
    // still arrive.
    waitUntil([] { return false; }, 300);
    // The marker comes whole in a single chunk, and the stream stays open after it.
    EXPECT_EQ(shell->chunks.size(), 1) << "nothing follows the marker";
    EXPECT_FALSE(shell->closed());
    // velkortest is the login name, which the server's log would show after an attempt.
    EXPECT_FALSE(peer.log().contains("velkortest")) << "no login was attempted";
}

TEST_F(SshThroughBridge, ChangedKeyGivesTheMismatchMarkerAndNoLogin)
{
    // Must be taken before the key is replaced; afterwards trusted() would return the new key and
    // there would be no mismatch.
    const KnownHostList before = trusted();
    ASSERT_TRUE(peer.replaceHostKey().isEmpty());
    auto shell =
        open(QStringLiteral("s-changed"), packSshAuth(before, SshdPeer::userPassword(), std::nullopt));
    ASSERT_TRUE(shell);
    ASSERT_TRUE(shell->waitFor("velkor-knownhost-v1|"));
    const auto marker = parseKnownHostMarker(QString::fromUtf8(shell->output));
    ASSERT_TRUE(marker.has_value());
    EXPECT_TRUE(marker->isMismatch());
    EXPECT_EQ(marker->presented, peer.hostKeyFingerprint());
    // The marker carries both fingerprints: presented is the server's new one, expected the one
    // stored before the change.
    EXPECT_EQ(marker->expected, before.front().second);
    EXPECT_FALSE(peer.log().contains("velkortest"));
}

TEST_F(SshThroughBridge, TrustedKeyLogsInTypedBytesAndSizeReachTheShellAndCloseEnds)
{
    const QString id = QStringLiteral("s-main");
    auto shell = open(id, packSshAuth(trusted(), SshdPeer::userPassword(), std::nullopt));
    ASSERT_TRUE(shell);
    // The terminal may echo the typed line, but that holds $((40+2)). Only a shell that ran it
    // prints bridge-42-ok.
    type(id, "echo bridge-$((40+2))-ok\n");
    ASSERT_TRUE(shell->waitFor("bridge-42-ok")) << shell->output.toStdString();
    EXPECT_TRUE(await(bridgeApi().sshSetSize(id, 117, 39)));
    type(id, "stty size\n");
    // The size is passed as 117 columns by 39 rows, while stty prints rows first.
    ASSERT_TRUE(shell->waitFor("39 117")) << shell->output.toStdString();
    EXPECT_TRUE(await(bridgeApi().sshClose(id)));
    // Already closed above, so TearDown must not close it a second time.
    opened.clear();
    ASSERT_TRUE(shell->waitClosed());
    // A requested close arrives through the end handler, exactly once, and not as an error.
    EXPECT_EQ(shell->ends, 1);
    EXPECT_TRUE(shell->error.isEmpty());
}

TEST_F(SshThroughBridge, KeyAuthenticationWithTheKeychainsKey)
{
    const QString id = QStringLiteral("s-key");
    // The PEM key takes the place that the password has in the other tests; key-2 shows both the
    // login and a working shell.
    auto shell =
        open(id, packSshAuth(trusted(), QString(), SshAuthKey{peer.clientPrivateKeyPem(), QString()}));
    ASSERT_TRUE(shell);
    type(id, "echo key-$((1+1))\n");
    EXPECT_TRUE(shell->waitFor("key-2"));
}

// Asked for as the app does, right after the shell stream is made (the shell may still be
// connecting); how soon the first sample comes is a matter of load, so no time is asserted here.
TEST_F(SshThroughBridge, StatisticsArriveOnAStreamOpenedWithTheShell)
{
    const QString id = QStringLiteral("s-stats");
    auto shell = open(id, packSshAuth(trusted(), SshdPeer::userPassword(), std::nullopt));
    ASSERT_TRUE(shell);
    std::optional<wire::HostStatsEvent> sample;
    auto stats = await(bridgeApi().sshHostStats(id));
    ASSERT_TRUE(stats) << stats.error().message.toStdString();
    QString failure;
    (*stats)->listen([&](const wire::HostStatsEvent& e) { sample = e; },
                     [&](const Error& e) { failure = e.message; },
                     [&] { failure = QStringLiteral("ended"); });
    // An error or an early end also stops the wait, so a failure is reported at once and not after
    // 30 seconds.
    waitUntil([&] { return sample.has_value() || !failure.isEmpty(); }, 30000);
    ASSERT_TRUE(sample.has_value()) << failure.toStdString();
    EXPECT_FALSE(sample->hostname.isEmpty());
    EXPECT_FALSE(sample->os.isEmpty());
    EXPECT_GE(sample->cpuPercent, 0.0);
    EXPECT_LE(sample->cpuPercent, 100.0);
    // Zero would mean that the field was not filled in, so the totals and the uptime must be above
    // it.
    EXPECT_GT(sample->memTotalBytes, 0u);
    EXPECT_GT(sample->uptimeSeconds, 0u);
    EXPECT_GT(sample->diskTotalBytes, 0u);
}

TEST_F(SshThroughBridge, TwoSessionsToTheSameHostStayIndependent)
{
    const QString a = QStringLiteral("s-a"), b = QStringLiteral("s-b");
    const QString auth = packSshAuth(trusted(), SshdPeer::userPassword(), std::nullopt);
    // Same host, user and credentials: only the ids tell the two sessions apart.
    auto first = open(a, auth);
    auto second = open(b, auth);
    ASSERT_TRUE(first && second);
    type(a, "echo only-$((1+2))-a\n");
    type(b, "echo only-$((2+2))-b\n");
    ASSERT_TRUE(first->waitFor("only-3-a"));
    ASSERT_TRUE(second->waitFor("only-4-b"));
    // The second shell's text has already arrived by now, so if it had also been sent to the first
    // it would have had time to show.
    EXPECT_FALSE(first->output.contains("only-4-b"));
    EXPECT_TRUE(await(bridgeApi().sshClose(a)));
    ASSERT_TRUE(first->waitClosed());
    // Typed only after the first stream has ended, so the answer shows that closing one session
    // leaves the other working.
    type(b, "echo after-$((3+4))\n");
    EXPECT_TRUE(second->waitFor("after-7"));
    EXPECT_FALSE(second->closed());
}

TEST_F(SshThroughBridge, WrongPasswordAndClosedPortGiveClearStreamErrors)
{
    // The host key is trusted here, so the attempt gets past the key check and fails on the
    // password.
    auto wrong =
        open(QStringLiteral("s-wrong"), packSshAuth(trusted(), QStringLiteral("not-it"), std::nullopt));
    ASSERT_TRUE(wrong);
    ASSERT_TRUE(wrong->waitClosed());
    // The check stops at the colon because the port differs between runs.
    EXPECT_TRUE(wrong->error.startsWith(QStringLiteral("Authentication failed for velkortest@127.0.0.1:")))
        << wrong->error.toStdString();
    EXPECT_TRUE(wrong->output.isEmpty());
    // The probe starts with ErrorKind::Io, so Auth can only have come from the stream's error.
    EXPECT_EQ(wrong->errorKind, ErrorKind::Auth);

    const quint16 closedPort = freeLocalPort();
    // Calls the bridge directly because open() uses the peer's port, and this case needs one where
    // nothing listens.
    auto stream =
        await(bridgeApi().sshOpenShell(QStringLiteral("s-closed"), QStringLiteral("127.0.0.1"), closedPort,
                                       SshdPeer::userName(), QStringLiteral("pw"), false));
    ASSERT_TRUE(stream);
    TerminalProbe refused;
    refused.stream = std::move(*stream);
    refused.listen();
    ASSERT_TRUE(refused.waitClosed());
    // The message must name both the address tried and the cause, so the user can tell a refused
    // port from a failed login.
    EXPECT_TRUE(refused.error.contains(QStringLiteral("Could not connect to 127.0.0.1:%1").arg(closedPort)))
        << refused.error.toStdString();
    EXPECT_TRUE(refused.error.contains(QStringLiteral("refused"))) << refused.error.toStdString();
    EXPECT_EQ(refused.errorKind, ErrorKind::Network);
}

} // namespace
} // namespace velkor::test
