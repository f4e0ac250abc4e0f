#include <gtest/gtest.h>

#include "peers/SshdPeer.h"

namespace velkor::test {

// The peer itself must work before any protocol test leans on it.
TEST(SshdPeer, AcceptsTheTestUserWithItsClientKey)
{
    SshdPeer peer;
    if (const QString why = peer.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QByteArray out;
    const int rc = runProgram(
        QStringLiteral("ssh"),
        {QStringLiteral("-i"), peer.clientKeyPath(), QStringLiteral("-p"), QString::number(peer.port()),
         QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
         QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-o"),
         QStringLiteral("BatchMode=yes"), SshdPeer::userName() + QStringLiteral("@127.0.0.1"),
         QStringLiteral("echo hello-from-sshd")},
        &out);
    EXPECT_EQ(rc, 0) << out.toStdString() << peer.log().toStdString();
    EXPECT_TRUE(out.contains("hello-from-sshd"));
    EXPECT_TRUE(peer.hostKeyFingerprint().startsWith(QStringLiteral("SHA256:")));
}

} // namespace velkor::test
