/*
 * Two tests drive telnet through the bridge API: one logs in to a local telnetd, types commands
 * and closes, the other opens a port where nothing listens. Both move the opened stream into a
 * TerminalProbe and call listen before they wait, so the assertions read what the probe gathered.
 */
#include <gtest/gtest.h>

#include "bridge/BridgeProbe.h"
#include "peers/SshdPeer.h"
#include "peers/TelnetdPeer.h"

// Telnet as the app uses it: NativeApi through the bridge, the real library, busybox telnetd.

namespace velkor::test {
namespace {

TEST(TelnetThroughBridge, LoginPromptEchoedCommandAndWindowSize)
{
    TelnetdPeer peer;
    // A peer that cannot start skips the test with its reason, so a machine unable to run it
    // reports no failure.
    if (const QString why = peer.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    NativeApi& api = bridgeApi();
    const QString id = QStringLiteral("t-1");
    auto stream = await(api.telnetOpen(id, QStringLiteral("127.0.0.1"), peer.port()));
    ASSERT_TRUE(stream) << stream.error().message.toStdString();
    TerminalProbe telnet;
    telnet.stream = std::move(*stream);
    telnet.listen();

    ASSERT_TRUE(telnet.waitFor("login: ")) << telnet.output.toStdString();
    EXPECT_TRUE(telnet.output.contains(TelnetdPeer::issueText().toUtf8()));
    EXPECT_TRUE(await(api.telnetSend(id, SshdPeer::userName().toUtf8() + "\r")));
    ASSERT_TRUE(telnet.waitFor("Password: "));
    EXPECT_TRUE(await(api.telnetSend(id, SshdPeer::userPassword().toUtf8() + "\r")));
    ASSERT_TRUE(telnet.waitFor("$ ")) << telnet.output.toStdString();

    // The typed text never contains echoed-25, so finding it proves that the shell ran the
    // command.
    EXPECT_TRUE(await(api.telnetSend(id, "echo echoed-$((5*5))\r")));
    ASSERT_TRUE(telnet.waitFor("echoed-25")) << telnet.output.toStdString();
    EXPECT_TRUE(telnet.output.contains("echo echoed-$((5*5))")) << "the typed command comes back";

    // The call takes columns first while stty prints rows first, hence "37 111".
    EXPECT_TRUE(await(api.telnetSetSize(id, 111, 37)));
    EXPECT_TRUE(await(api.telnetSend(id, "stty size\r")));
    ASSERT_TRUE(telnet.waitFor("37 111")) << telnet.output.toStdString();

    EXPECT_TRUE(await(api.telnetClose(id)));
    ASSERT_TRUE(telnet.waitClosed());
    EXPECT_EQ(telnet.ends, 1);
}

TEST(TelnetThroughBridge, ClosedPortIsAStreamError)
{
    const quint16 port = freeLocalPort();
    auto stream = await(bridgeApi().telnetOpen(QStringLiteral("t-2"), QStringLiteral("127.0.0.1"), port));
    // The open itself succeeds; the refusal arrives afterwards as the error that closes the
    // stream.
    ASSERT_TRUE(stream);
    TerminalProbe telnet;
    telnet.stream = std::move(*stream);
    telnet.listen();
    ASSERT_TRUE(telnet.waitClosed());
    EXPECT_EQ(telnet.error,
              QStringLiteral("Could not connect to 127.0.0.1:%1: Connection refused").arg(port));
    EXPECT_EQ(telnet.errorKind, ErrorKind::Network);
}

} // namespace
} // namespace velkor::test
