/*
 * These tests drive SshConnector::connect against a real sshd started for each test, or against a
 * bare socket or an unused port where no server should answer. Each checks either that the session
 * can run a command or which error kind and message come back. The host key tests also read the
 * server's log, to show that the connection ended before any login attempt. Tests that need sshd
 * are skipped, not failed, when it cannot start.
 */
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <libssh/libssh.h>

#include <thread>

#include <QFile>
#include <QThread>

#include "ssh/SshHostKey.h"
#include "ssh/SshTestSupport.h"

namespace velkor::test {
namespace {

using native::SshConnector;
using native::SshErrorKind;

// GTEST_SKIP returns from the enclosing function, so this has to stand directly in the test body;
// inside a helper it would leave only the helper and the test would go on without a server.
#define START_PEER(peer)                                                                                     \
    if (const QString why = (peer).start(); !why.isEmpty())                                                  \
    GTEST_SKIP() << why.toStdString()

// Runs `echo` over an exec channel: proof that the session is logged in and usable.
std::string runEcho(ssh_session s)
{
    ssh_channel ch = ssh_channel_new(s);
    std::string out;
    // The remote shell expands $USER, so the output also proves which account was logged in. If a
    // step fails the text stays empty and the caller's comparison fails.
    if (ch && ssh_channel_open_session(ch) == SSH_OK &&
        ssh_channel_request_exec(ch, "echo logged-in-$USER") == SSH_OK) {
        char buf[256];
        int n;
        // A read returns 0 at end of output and a negative value on error; both end the loop.
        while ((n = ssh_channel_read(ch, buf, sizeof buf, 0)) > 0)
            out.append(buf, static_cast<std::size_t>(n));
    }
    if (ch) {
        // The channel belongs to the session and must be freed while the session still exists, so
        // this is done before returning to the caller, who owns it.
        ssh_channel_close(ch);
        ssh_channel_free(ch);
    }
    return out;
}

// The server's log, once its connection child has written its last line.
QByteArray logAfterClose(const SshdPeer& peer)
{
    // The log is written by another process, so the client's return does not mean that the last
    // lines are there. Reading at once could miss a user name and let the check for its absence
    // pass wrongly.
    QThread::msleep(300);
    return peer.log();
}

TEST(SshConnector, UnknownHostKeyGivesNewMarkerAndNoLogin)
{
    SshdPeer peer;
    START_PEER(peer);
    // The last argument leaves the server's key out of the known hosts, so the connector has
    // nothing to compare it with.
    auto session = SshConnector::connect(sshTarget(peer, {}, false));
    ASSERT_FALSE(session.ok());
    EXPECT_EQ(session.error().kind, SshErrorKind::HostKey);
    EXPECT_EQ(session.error().message,
              native::knownHostMarker("new", str(peer.hostKeyId()), str(peer.hostKeyFingerprint()), ""));
    // No authentication request reached the server, so it never heard the user's name.
    EXPECT_FALSE(logAfterClose(peer).contains("velkortest")) << peer.log().toStdString();
}

TEST(SshConnector, ChangedHostKeyGivesMismatchMarkerAndNoLogin)
{
    SshdPeer peer;
    START_PEER(peer);
    const std::string oldFp = str(peer.hostKeyFingerprint());
    // The target takes the fingerprint known now, so it has to be built before the key is
    // replaced; built afterwards it would hold the new key and nothing would differ.
    const native::SshTarget target = sshTarget(peer);
    ASSERT_TRUE(peer.replaceHostKey().isEmpty());
    auto session = SshConnector::connect(target);
    ASSERT_FALSE(session.ok());
    EXPECT_EQ(session.error().kind, SshErrorKind::HostKey);
    // The marker carries the new fingerprint first and the old one second, so both can be shown to
    // the user.
    EXPECT_EQ(session.error().message, native::knownHostMarker("mismatch", str(peer.hostKeyId()),
                                                               str(peer.hostKeyFingerprint()), oldFp));
    EXPECT_FALSE(logAfterClose(peer).contains("velkortest"));
}

TEST(SshConnector, TrustedKeyLogsInWithPasswordKeyOrProtectedKey)
{
    SshdPeer peer;
    START_PEER(peer);
    const QString protectedKey = peer.addClientKey(QStringLiteral("protected_ed25519"),
                                                   QStringLiteral("ed25519"), QStringLiteral("key-pass"));
    ASSERT_FALSE(protectedKey.isEmpty());
    QFile f(protectedKey);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const std::string protectedPem = f.readAll().toStdString();

    struct Case
    {
        const char* name;
        AuthText auth;
    };
    // The last case gives a key that cannot be unlocked along with a valid password: a key that
    // fails must not end the login while another method is left.
    const Case cases[] = {
        {"password", {.password = str(SshdPeer::userPassword())}},
        {"key", {.pem = str(peer.clientPrivateKeyPem())}},
        {"protected key", {.pem = protectedPem, .passphrase = "key-pass"}},
        {"key refused, password works",
         {.password = str(SshdPeer::userPassword()), .pem = protectedPem, .passphrase = "wrong"}},
    };
    for (const Case& c : cases) {
        auto session = SshConnector::connect(sshTarget(peer, c.auth));
        ASSERT_TRUE(session.ok()) << c.name << ": " << session.error().message;
        // A successful connect alone does not show that the session can be used, so each case also
        // runs a command.
        EXPECT_EQ(runEcho(session->get()), "logged-in-velkortest\n") << c.name;
    }
}

TEST(SshConnector, WrongCredentialsFailAsAuthenticationErrors)
{
    SshdPeer peer;
    START_PEER(peer);
    QFile f(peer.addClientKey(QStringLiteral("protected_ed25519"), QStringLiteral("ed25519"),
                              QStringLiteral("key-pass")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const std::string protectedPem = f.readAll().toStdString();

    auto wrongPassword = SshConnector::connect(sshTarget(peer, {.password = "not-the-password"}));
    ASSERT_FALSE(wrongPassword.ok());
    EXPECT_EQ(wrongPassword.error().kind, SshErrorKind::Auth);
    const std::string who = "velkortest@127.0.0.1:" + std::to_string(peer.port());
    // The message names user, host and port, so the user can tell which login was refused, while
    // the password itself must not appear in it.
    EXPECT_NE(wrongPassword.error().message.find("Authentication failed for " + who), std::string::npos)
        << wrongPassword.error().message;
    EXPECT_EQ(wrongPassword.error().message.find("not-the-password"), std::string::npos);

    // No password is given here, so nothing can hide the key's failure, and the message has to
    // name the passphrase as the cause.
    auto wrongPassphrase =
        SshConnector::connect(sshTarget(peer, {.pem = protectedPem, .passphrase = "nope"}));
    ASSERT_FALSE(wrongPassphrase.ok());
    EXPECT_EQ(wrongPassphrase.error().kind, SshErrorKind::Auth);
    EXPECT_NE(wrongPassphrase.error().message.find("passphrase"), std::string::npos)
        << wrongPassphrase.error().message;
}

TEST(SshConnector, KeyboardInteractiveIsAnsweredWithThePassword)
{
    // With plain password authentication off and PAM on, the server asks for the password through
    // keyboard-interactive prompts, which the connector has to answer itself.
    SshdPeer peer(SshdPeer::Options{.usePam = true, .passwordAuthentication = false});
    START_PEER(peer);
    auto session = SshConnector::connect(sshTarget(peer));
    ASSERT_TRUE(session.ok()) << session.error().message << peer.log().toStdString();
    EXPECT_EQ(runEcho(session->get()), "logged-in-velkortest\n");
}

TEST(SshConnector, UnreachableTargetsFailWithTheRealReason)
{
    // Nothing listens on this port, so the kernel refuses the connection at once and no timeout is
    // involved.
    const quint16 closedPort = freeLocalPort();
    auto refused = SshConnector::connect({"127.0.0.1", closedPort, "u", "pw", false});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, SshErrorKind::Network);
    EXPECT_NE(refused.error().message.find("Could not connect to 127.0.0.1:" + std::to_string(closedPort)),
              std::string::npos);
    EXPECT_NE(refused.error().message.find("refused"), std::string::npos) << refused.error().message;

    // The top-level domain .invalid is reserved and never resolves, so this fails at the name
    // lookup on any network.
    auto unknownHost = SshConnector::connect({"no-such-host.invalid", 22, "u", "pw", false});
    ASSERT_FALSE(unknownHost.ok());
    EXPECT_EQ(unknownHost.error().kind, SshErrorKind::Network);
    EXPECT_NE(unknownHost.error().message.find("no-such-host.invalid"), std::string::npos)
        << unknownHost.error().message;
}

TEST(SshConnector, SilentServerTimesOut)
{
    // A listening socket that completes the TCP handshake but never sends a banner.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the kernel picks a free one; getsockname below reads back which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The kernel completes handshakes for a listening socket by itself, so no accept is needed for
    // the client to be connected and left waiting.
    ASSERT_EQ(::listen(fd, 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    native::SshConnectLimits limits;
    // A short limit keeps the test quick. The bound of 5 seconds below is loose for slow machines
    // but still shows that this limit was used.
    limits.connect = std::chrono::milliseconds(500);
    const auto started = std::chrono::steady_clock::now();
    auto session = SshConnector::connect({"127.0.0.1", ntohs(addr.sin_port), "u", "pw", false}, limits);
    const auto took = std::chrono::steady_clock::now() - started;
    ::close(fd);
    ASSERT_FALSE(session.ok());
    EXPECT_EQ(session.error().kind, SshErrorKind::Timeout);
    EXPECT_NE(session.error().message.find("Timed out connecting to 127.0.0.1"), std::string::npos);
    EXPECT_LT(took, std::chrono::seconds(5));
}

TEST(SshConnector, StopRequestCancelsAConnectInProgress)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    std::stop_source stop;
    // The stop has to come from a second thread, because connect blocks this one. The 200 ms let
    // it get as far as waiting for the server's banner.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
    });
    auto session =
        SshConnector::connect({"127.0.0.1", ntohs(addr.sin_port), "u", "pw", false}, {}, stop.get_token());
    // Joined before the assertions: a failed ASSERT returns from the test, and destroying a thread
    // that is still joinable ends the process.
    canceller.join();
    ::close(fd);
    ASSERT_FALSE(session.ok());
    // The server is silent here too, so Cancelled instead of Timeout shows that the stop request
    // ended the wait.
    EXPECT_EQ(session.error().kind, SshErrorKind::Cancelled);
}

TEST(SshConnector, PreferredAlgorithmsAreNegotiatedFirst)
{
    SshdPeer peer;
    START_PEER(peer);
    auto session = SshConnector::connect(
        sshTarget(peer, {.kex = "diffie-hellman-group14-sha256", .cipher = " aes256-ctr "}));
    ASSERT_TRUE(session.ok()) << session.error().message;
    EXPECT_STREQ(ssh_get_cipher_out(session->get()), "aes256-ctr");
    EXPECT_STREQ(ssh_get_kex_algo(session->get()), "diffie-hellman-group14-sha256");

    // A preference libssh does not know falls back to the defaults instead of failing.
    auto unknown = SshConnector::connect(sshTarget(peer, {.cipher = "rot13-cbc"}));
    ASSERT_TRUE(unknown.ok()) << unknown.error().message;
}

TEST(SshConnector, LegacyCompatReachesAServerWithOnlyOldAlgorithms)
{
    // The server offers only old algorithms, so a client with modern defaults finds none in common
    // and the key exchange fails before any login.
    SshdPeer peer(SshdPeer::Options{
        .hostKeyType = QStringLiteral("rsa"),
        .extraConfig = QStringLiteral("KexAlgorithms diffie-hellman-group14-sha1\nCiphers aes128-cbc\n"
                                      "HostKeyAlgorithms ssh-rsa\nMACs hmac-sha1\n")});
    START_PEER(peer);
    native::SshTarget target = sshTarget(peer);
    auto modern = SshConnector::connect(target);
    ASSERT_FALSE(modern.ok());
    EXPECT_EQ(modern.error().kind, SshErrorKind::Network) << modern.error().message;

    // Only this flag changes between the two attempts, so the success below is due to it alone.
    target.legacyCompat = true;
    auto legacy = SshConnector::connect(target);
    ASSERT_TRUE(legacy.ok()) << legacy.error().message << peer.log().toStdString();
    EXPECT_STREQ(ssh_get_cipher_out(legacy->get()), "aes128-cbc");
    EXPECT_EQ(runEcho(legacy->get()), "logged-in-velkortest\n");
}

TEST(SshConnector, MalformedCredentialTextFailsBeforeConnecting)
{
    // Nothing listens on the port, so an attempt to connect would end as a Network error. Input
    // shows that the text was rejected first.
    auto session = SshConnector::connect({"127.0.0.1", freeLocalPort(), "u", "velkor-auth-v1|pw|bad", false});
    ASSERT_FALSE(session.ok());
    EXPECT_EQ(session.error().kind, SshErrorKind::Input);
}

} // namespace
} // namespace velkor::test
