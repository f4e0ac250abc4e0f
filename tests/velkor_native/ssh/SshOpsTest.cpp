/*
 * These tests send encoded requests through the operation table and read the replies and streams,
 * so they cover decoding, session lookup and reporting together. Opening a session names a sink:
 * the call is answered at once, and output, errors and the closing message arrive on that sink
 * later. The other calls find the session by its id. In the replies and final messages checked
 * here, action 0 means success or data, 1 an error with a message and 2 a normal end.
 */
#include <gtest/gtest.h>

#include "core/OpTable.h"
#include "peers/SshdPeer.h"
#include "ssh/SshHostKey.h"
#include "ssh/SshTestSupport.h"
#include "ssh/StreamText.h"

namespace velkor::native {
void registerSshOps(OpTable& table);
}

namespace velkor::native::test {
namespace {

using velkor::test::SshdPeer;
using velkor::test::str;

// The SSH operations through the library's dispatch, with requests as the app encodes them.
class SshOps : public testing::Test
{
protected:
    void SetUp() override
    {
        if (const QString why = peer.start(); !why.isEmpty())
            GTEST_SKIP() << str(why);
    }
    void TearDown() override
    {
        // Closing an id that is already gone also succeeds, so a session the test closed itself
        // does no harm here.
        for (const std::string& id : opened)
            close(id);
    }
    std::int64_t open(const std::string& id, bool trusted = true, velkor::test::AuthText auth = {})
    {
        const SshTarget t = velkor::test::sshTarget(peer, auth, trusted);
        const std::int64_t sink = ops.newSink();
        WireWriter w;
        // Fields are read back by position, so the order and width of these writes are part of the
        // protocol and must match the decoder.
        w.putText(id);
        w.putText(t.host);
        w.putU16(t.port);
        w.putText(t.username);
        w.putText(t.auth);
        w.putBool(false);
        // The sink number travels as text, unlike the port.
        w.putText(std::to_string(sink));
        const Bytes reply = ops.reply(ops.call(41, std::move(w).bytes()));
        // This covers only the acceptance of the request. A rejected key or password still gives 0
        // here and shows up on the sink.
        EXPECT_EQ(actionOf(reply), 0) << messageText(reply);
        opened.push_back(id);
        return sink;
    }
    Bytes send(const std::string& id, const std::string& data)
    {
        WireWriter w;
        w.putText(id);
        w.putBytes(bytesOf(data));
        return ops.reply(ops.call(52, std::move(w).bytes()));
    }
    Bytes setSize(const std::string& id, std::uint32_t cols, std::uint32_t rows)
    {
        WireWriter w;
        w.putText(id);
        // Columns go before rows, the reverse of how stty prints them.
        w.putU32(cols);
        w.putU32(rows);
        return ops.reply(ops.call(49, std::move(w).bytes()));
    }
    Bytes close(const std::string& id)
    {
        WireWriter w;
        w.putText(id);
        return ops.reply(ops.call(42, std::move(w).bytes()));
    }
    std::pair<Bytes, std::int64_t> hostStats(const std::string& id)
    {
        const std::int64_t sink = ops.newSink();
        WireWriter w;
        w.putText(id);
        w.putText(std::to_string(sink));
        // The reply only says whether sampling was started; the samples come on the returned sink.
        return {ops.reply(ops.call(51, std::move(w).bytes())), sink};
    }

    SshdPeer peer;
    // Declared after the peer and so destroyed first: the sessions go away while the server is
    // still there.
    OpHarness ops{&registerSshOps};
    std::vector<std::string> opened;
};

TEST_F(SshOps, UntrustedKeyOpensWithTheMarkerChunkAndCloseEndsIt)
{
    const std::int64_t sink = open("s1", false);
    const std::string marker =
        knownHostMarker("new", str(peer.hostKeyId()), str(peer.hostKeyFingerprint()), "");
    ASSERT_TRUE(waitForStreamText(ops, sink, marker));
    // The marker is the only message, so nothing else was sent, and the stream stays open until
    // the close below.
    EXPECT_EQ(ops.messages(sink).size(), 1u);
    EXPECT_EQ(actionOf(close("s1")), 0);
    EXPECT_EQ(closingAction(ops, sink), 2);
}

TEST_F(SshOps, ShellInputSizeStatisticsAndClose)
{
    const std::int64_t sink = open("s1");
    // The shell echoes what is typed, so waiting for the typed text would succeed without running
    // it. The sum appears as 4 only in the real output.
    EXPECT_EQ(actionOf(send("s1", "echo ops-$((2+2))-ok\n")), 0);
    ASSERT_TRUE(waitForStreamText(ops, sink, "ops-4-ok")) << streamText(ops, sink);
    EXPECT_EQ(actionOf(setSize("s1", 101, 33)), 0);
    send("s1", "stty size\n");
    // The size was sent as 101 columns and 33 rows; stty prints rows first.
    ASSERT_TRUE(waitForStreamText(ops, sink, "33 101")) << streamText(ops, sink);

    auto [reply, stats] = hostStats("s1");
    ASSERT_EQ(actionOf(reply), 0) << messageText(reply);
    const Bytes first = ops.reply(stats, std::chrono::seconds(15));
    ASSERT_EQ(actionOf(first), 0) << messageText(first);
    const HostStatsEvent sample = OpHarness::decode<contract::HostStatsEvent>(first);
    EXPECT_FALSE(sample.hostname.empty());
    EXPECT_GT(sample.memTotalBytes, 0u);
    EXPECT_GT(sample.diskTotalBytes, 0u);

    EXPECT_EQ(actionOf(close("s1")), 0);
    EXPECT_EQ(closingAction(ops, sink), 2);
    // The statistics run on the shell's session, so closing it must end their stream as well.
    EXPECT_EQ(closingAction(ops, stats), 2);
    // The test has closed the session itself, so nothing is left for TearDown.
    opened.clear();
}

TEST_F(SshOps, WrongPasswordEndsTheStreamWithTheReason)
{
    const std::int64_t sink = open("s1", true, {.password = "wrong-password"});
    // Collects the stream to its end, so the last message is the one that closed it and carries
    // the reason.
    const std::vector<Bytes> all = ops.stream(sink);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(actionOf(all.back()), 1);
    EXPECT_NE(messageText(all.back()).find("Authentication failed"), std::string::npos)
        << messageText(all.back());
}

TEST_F(SshOps, CallsForAnUnknownSessionFailClearly)
{
    const Bytes sent = send("nope", "x");
    ASSERT_EQ(actionOf(sent), 1);
    EXPECT_EQ(messageText(sent), "No SSH session nope");
    EXPECT_EQ(actionOf(setSize("nope", 80, 24)), 1);
    EXPECT_EQ(actionOf(hostStats("nope").first), 1);
    // Closing is the exception: the wanted state is already reached, so an unknown id counts as
    // success.
    EXPECT_EQ(actionOf(close("nope")), 0);
}

TEST_F(SshOps, ReopeningAnIdReplacesTheOldSession)
{
    // The first session is left untrusted, so it stays at its marker, and any shell output must
    // come from the second.
    const std::int64_t first = open("same", false);
    ASSERT_TRUE(waitForStreamText(ops, first, "velkor-knownhost-v1|"));
    const std::int64_t second = open("same");
    // The replaced session gets a normal end, not an error, so its listener is not left waiting.
    EXPECT_EQ(closingAction(ops, first), 2);
    send("same", "echo second-$((1+1))\n");
    EXPECT_TRUE(waitForStreamText(ops, second, "second-2"));
    EXPECT_EQ(streamText(ops, first).find("second"), std::string::npos);
}

TEST_F(SshOps, TwoSessionsToOneHostAreIndependent)
{
    const std::int64_t a = open("a");
    const std::int64_t b = open("b");
    send("a", "echo from-$((10+1))\n");
    ASSERT_TRUE(waitForStreamText(ops, a, "from-11"));
    close("a");
    EXPECT_EQ(closingAction(ops, a), 2);
    send("b", "echo still-$((20+2))\n");
    EXPECT_TRUE(waitForStreamText(ops, b, "still-22"));
    // The newest message on b must be data, not a closing one: ending a must not end b.
    EXPECT_EQ(ops.messages(b).empty() ? 0 : actionOf(ops.messages(b).back()), 0);
}

} // namespace
} // namespace velkor::native::test
