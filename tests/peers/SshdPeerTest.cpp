#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "peers/SshdPeer.h"

namespace velkor::test {

namespace {

int sshEcho(const SshdPeer& peer, QByteArray* out)
{
    return runProgram(QStringLiteral("ssh"),
                      {QStringLiteral("-i"), peer.clientKeyPath(), QStringLiteral("-p"),
                       QString::number(peer.port()), QStringLiteral("-o"),
                       QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
                       QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-o"),
                       QStringLiteral("BatchMode=yes"), SshdPeer::userName() + QStringLiteral("@127.0.0.1"),
                       QStringLiteral("echo hello-from-sshd")},
                      out);
}

} // namespace

// The peer itself must work before any protocol test leans on it.
TEST(SshdPeer, AcceptsTheTestUserWithItsClientKey)
{
    SshdPeer peer;
    if (const QString why = peer.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QByteArray out;
    EXPECT_EQ(sshEcho(peer, &out), 0) << out.toStdString() << peer.log().toStdString();
    EXPECT_TRUE(out.contains("hello-from-sshd"));
    EXPECT_TRUE(peer.hostKeyFingerprint().startsWith(QStringLiteral("SHA256:")));
}

// A restart must not count a port that something else still listens on: a replaced sshd's last
// child can hold the old listening socket for a moment, and connections to it are reset.
TEST(SshdPeer, AReplacedHostKeyIsServedByTheNewSshdOnceThePortIsFree)
{
    SshdPeer peer;
    if (const QString why = peer.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    peer.stop();
    const int held = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(held, 0);
    const int on = 1;
    ::setsockopt(held, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(peer.port());
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(held, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(held, 8), 0);
    std::thread release([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        ::close(held);
    });
    const QString why = peer.replaceHostKey();
    release.join();
    ASSERT_EQ(why, QString());
    QByteArray out;
    EXPECT_EQ(sshEcho(peer, &out), 0) << out.toStdString() << peer.log().toStdString();
    EXPECT_TRUE(out.contains("hello-from-sshd"));
}

} // namespace velkor::test
