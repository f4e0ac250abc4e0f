/*
 * Runs FreeRDP's command-line client against a locally started RdpPeer and judges each login by
 * the client's exit code. A missing client or a peer that cannot start skips the test, while a
 * virtual display that fails to start fails it.
 */
#include <gtest/gtest.h>

#include <QStandardPaths>

#include "peers/RdpPeer.h"

namespace velkor::test {

// FreeRDP's own client, authenticating only: the peer must let the test user in and no one else.
TEST(RdpPeer, LogsOnTheTestUserAndRefusesAWrongPassword)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xfreerdp")).isEmpty())
        GTEST_SKIP() << "xfreerdp is not installed";
    RdpPeer peer;
    if (const QString why = peer.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    XvfbDisplay client(640, 480);
    ASSERT_EQ(client.start(), QString());
    // Returns the client's exit code and fills out with its output. /cert:ignore keeps the peer's
    // certificate from deciding the result, so the two calls below differ in the password alone.
    const auto authOnly = [&](const QString& password, QByteArray* out) {
        return client.runToEnd(QStringLiteral("xfreerdp"),
                               {QStringLiteral("/v:127.0.0.1:%1").arg(peer.port()),
                                QStringLiteral("/u:") + RdpPeer::userName(), QStringLiteral("/p:") + password,
                                QStringLiteral("/cert:ignore"), QStringLiteral("+auth-only")},
                               out);
    };
    QByteArray out;
    EXPECT_EQ(authOnly(RdpPeer::userPassword(), &out), 0) << out.toStdString() << peer.log().toStdString();
    EXPECT_NE(authOnly(QStringLiteral("not-the-password"), &out), 0) << out.toStdString();
    EXPECT_TRUE(peer.certificateFingerprint().startsWith(QStringLiteral("SHA256:")));
}

} // namespace velkor::test
