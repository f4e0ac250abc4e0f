/*
 * Drives the Telnet operations through the op table, with requests encoded by hand as a caller
 * would send them. Each call gives a reply of its own, while the session's output and its closing
 * arrive separately on the sink named when it was opened. The caller chooses the session id, and
 * later calls find the session by it.
 */
#include <gtest/gtest.h>

#include "core/OpTable.h"
#include "peers/PeerProcess.h"
#include "peers/SshdPeer.h"
#include "peers/TelnetdPeer.h"
#include "ssh/StreamText.h"

namespace velkor::native {
void registerTelnetOps(OpTable& table);
}

namespace velkor::native::test {
namespace {

using velkor::test::SshdPeer;
using velkor::test::TelnetdPeer;

class TelnetOps : public testing::Test
{
protected:
    // Returns the reply together with the new sink. The fields have no names on the wire, so their
    // order matters, and the sink number travels as text.
    std::pair<Bytes, std::int64_t> open(const std::string& id, quint16 port)
    {
        const std::int64_t sink = ops.newSink();
        WireWriter w;
        w.putText(id);
        w.putText("127.0.0.1");
        w.putU16(port);
        w.putText(std::to_string(sink));
        return {ops.reply(ops.call(53, std::move(w).bytes())), sink};
    }
    Bytes send(const std::string& id, const std::string& data)
    {
        WireWriter w;
        w.putText(id);
        w.putBytes(bytesOf(data));
        return ops.reply(ops.call(56, std::move(w).bytes()));
    }
    // Columns go first, although stty prints rows first: 90 and 31 show up as "31 90".
    Bytes setSize(const std::string& id, std::uint32_t cols, std::uint32_t rows)
    {
        WireWriter w;
        w.putText(id);
        w.putU32(cols);
        w.putU32(rows);
        return ops.reply(ops.call(55, std::move(w).bytes()));
    }
    Bytes close(const std::string& id)
    {
        WireWriter w;
        w.putText(id);
        return ops.reply(ops.call(54, std::move(w).bytes()));
    }

    OpHarness ops{&registerTelnetOps};
};

TEST_F(TelnetOps, LoginTypingResizeAndClose)
{
    TelnetdPeer peer;
    if (const QString why = peer.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    auto [reply, sink] = open("t1", peer.port());
    ASSERT_EQ(actionOf(reply), 0) << messageText(reply);
    ASSERT_TRUE(waitForStreamText(ops, sink, "login: ")) << streamText(ops, sink);
    send("t1", SshdPeer::userName().toStdString() + "\r");
    ASSERT_TRUE(waitForStreamText(ops, sink, "Password: "));
    send("t1", SshdPeer::userPassword().toStdString() + "\r");
    // The prompt shows that the login is through, so the resize and the command after it reach a
    // shell.
    ASSERT_TRUE(waitForStreamText(ops, sink, "$ ")) << streamText(ops, sink);
    EXPECT_EQ(actionOf(setSize("t1", 90, 31)), 0);
    EXPECT_EQ(actionOf(send("t1", "stty size\r")), 0);
    ASSERT_TRUE(waitForStreamText(ops, sink, "31 90")) << streamText(ops, sink);
    EXPECT_EQ(actionOf(close("t1")), 0);
    // 2 is a normal end; a stream that failed would give 1.
    EXPECT_EQ(closingAction(ops, sink), 2);
}

TEST_F(TelnetOps, ClosedPortIsAStreamErrorAndUnknownIdsFail)
{
    const quint16 port = velkor::test::freeLocalPort();
    auto [reply, sink] = open("t1", port);
    // Opening succeeds even though nothing listens on the port: the reply does not wait for the
    // connection, whose failure comes as the last message of the stream.
    ASSERT_EQ(actionOf(reply), 0);
    const std::vector<Bytes> all = ops.stream(sink);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(actionOf(all.back()), 1);
    EXPECT_EQ(messageText(all.back()),
              "Could not connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused");
    const Bytes sent = send("nope", "x");
    EXPECT_EQ(actionOf(sent), 1);
    EXPECT_EQ(messageText(sent), "No Telnet session nope");
    EXPECT_EQ(actionOf(setSize("nope", 1, 1)), 1);
    // Closing an unknown id is no error, unlike sending to it or resizing it, so a caller may
    // close twice.
    EXPECT_EQ(actionOf(close("nope")), 0);
}

} // namespace
} // namespace velkor::native::test
