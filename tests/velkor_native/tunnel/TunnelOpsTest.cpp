#include <gtest/gtest.h>

#include "core/OpTable.h"
#include "velkor_native/OpHarness.h"
#include "velkor_native/core/Mailbox.h"

namespace velkor::native {
void registerTunnelOps(OpTable& table);
}

namespace velkor::native::test {
namespace {

// Until the App Tunnel is built, its statistics stream says so and ends.
TEST(TunnelOps, StatisticsStreamSaysTheTunnelIsNotAvailable)
{
    OpHarness ops{&registerTunnelOps};
    const std::int64_t sink = ops.newSink();
    WireWriter w;
    w.putText("tunnel-1");
    w.putText(std::to_string(sink));
    ASSERT_EQ(actionOf(ops.reply(ops.call(62, std::move(w).bytes()))), 0);
    const std::vector<Bytes> all = ops.stream(sink);
    ASSERT_EQ(all.size(), 2u);
    const TextMap sample = OpHarness::decode<contract::TextMap>(all[0]);
    EXPECT_EQ(sample, (TextMap{{"ok", "0"}, {"message", "The App Tunnel is not available yet."}}));
    EXPECT_EQ(actionOf(all[1]), 2);
}

} // namespace
} // namespace velkor::native::test
