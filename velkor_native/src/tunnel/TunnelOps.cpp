#include "core/OpTable.h"

namespace velkor::native {

// Until the App Tunnel is built, its statistics stream says so in one sample, like the other
// tunnel operations do in their maps.
void registerTunnelOps(OpTable& table)
{
    table.on<op::tunnelStatsStream>(
        [](op::tunnelStatsStream::Args, Reply<op::tunnelStatsStream> reply, Stream<op::tunnelStatsStream> out) {
            reply.ok();
            out.event(TextMap{{"ok", "0"}, {"message", "The App Tunnel is not available yet."}});
            out.end();
        },
        {.runOn = RunOn::Caller});
}

} // namespace velkor::native
