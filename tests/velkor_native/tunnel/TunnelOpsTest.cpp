/*
 * Calls the tunnel operations through a harness with no peer behind them, to pin down their
 * answers for a tunnel that is not up and for good and bad configs. Refusals travel as plain
 * replies whose map has "ok" set to "0", so the tests compare maps and not error messages.
 */
#include <gtest/gtest.h>

#include "core/OpTable.h"
#include "velkor_native/OpHarness.h"
#include "velkor_native/core/Mailbox.h"

namespace velkor::native {
void registerTunnelOps(OpTable& table);
}

namespace velkor::native::test {
namespace {

// Arguments are positional texts. The action is checked with EXPECT because a function that
// returns a value cannot use ASSERT.
TextMap callMap(OpHarness& ops, std::int32_t op, std::initializer_list<std::string> args)
{
    WireWriter w;
    for (const std::string& a : args)
        w.putText(a);
    const Bytes reply = ops.reply(ops.call(op, std::move(w).bytes()));
    EXPECT_EQ(actionOf(reply), 0);
    return OpHarness::decode<contract::TextMap>(reply);
}

std::string valueOf(const TextMap& map, const std::string& key)
{
    for (const auto& [k, v] : map) {
        if (k == key)
            return v;
    }
    return "<absent>";
}

// A tunnel that is not up answers its statistics, once or as a stream, with "disconnected" (the
// service's sign that the tunnel is down) and the stream ends after that one sample.
TEST(TunnelOps, ATunnelThatIsNotUpSaysDisconnected)
{
    OpHarness ops{&registerTunnelOps};
    const TextMap stats = callMap(ops, 61, {"tunnel-1"});
    EXPECT_EQ(valueOf(stats, "ok"), "0");
    EXPECT_EQ(valueOf(stats, "message"), "App Tunnel disconnected.");
    // The key is left out, not sent as "0", which would read as a handshake just now.
    EXPECT_EQ(valueOf(stats, "lastHandshakeAgeSecs"), "<absent>");

    const std::int64_t sink = ops.newSink();
    WireWriter w;
    w.putText("tunnel-1");
    w.putText(std::to_string(sink));
    ASSERT_EQ(actionOf(ops.reply(ops.call(62, std::move(w).bytes()))), 0);
    const std::vector<Bytes> all = ops.stream(sink);
    // One sample, equal to the single answer above, then the end marker with action 2.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(OpHarness::decode<contract::TextMap>(all[0]), stats);
    EXPECT_EQ(actionOf(all[1]), 2);

    // Disconnecting is idempotent: a tunnel that never came up is answered like one just taken
    // down.
    const TextMap down = callMap(ops, 60, {"tunnel-1"});
    EXPECT_EQ(down, (TextMap{{"ok", "1"}, {"message", "Disconnected"}}));
}

TEST(TunnelOps, ValidateAndConnectAnswerARejectedConfigWithItsProblem)
{
    OpHarness ops{&registerTunnelOps};
    const std::string bad = "[Interface]\nPrivateKey = nope\n";
    const TextMap problem{
        {"ok", "0"},
        {"message", "Line 2: PrivateKey is not a valid key (44 base64 characters for 32 bytes)."}};
    EXPECT_EQ(callMap(ops, 58, {bad}), problem);
    EXPECT_EQ(callMap(ops, 59, {"tunnel-1", "Office", bad}), problem);
    // Validation only reads the text: this config passes with no peer answering.
    const TextMap good = callMap(ops, 58,
                                 {"[Interface]\nPrivateKey = QM7ckY3WHHbII9gUllIgPftE5rm3ELhDefT2c/bU0MS=\n"
                                  "Address = 10.8.0.2/32\n[Peer]\n"
                                  "PublicKey = OLC8+KdJYpz4ESwqKFAdbYuLX938m/ZZPcJJAq+PxHQ=\n"
                                  "Endpoint = 192.0.2.1:51820\nAllowedIPs = 10.8.0.0/24\n"});
    EXPECT_EQ(good, (TextMap{{"ok", "1"}, {"message", "Valid WireGuard config with 1 peer."}}));
}

} // namespace
} // namespace velkor::native::test
