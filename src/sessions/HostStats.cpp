/*
 * Converts a statistics event from the wire into the session's own sample and tells whether it
 * holds anything to show. Byte counts and uptime pass through a clamp, so none turns negative in
 * its signed field.
 */
#include "sessions/HostStats.h"

#include <cmath>
#include <limits>

namespace velkor {

bool HostStats::hasContent() const
{
    // The used amounts do not count: a sample with nothing but used bytes is treated as empty.
    return !hostname.trimmed().isEmpty() || (!std::isnan(cpuPercent) && cpuPercent > 0) ||
           memTotalBytes > 0 || diskTotalBytes > 0 || uptimeSeconds > 0;
}

std::optional<HostStats> HostStats::fromEvent(const std::optional<wire::HostStatsEvent>& event)
{
    if (!event)
        return std::nullopt;
    HostStats stats;
    stats.hostname = event->hostname;
    stats.os = event->os;
    stats.cpuPercent = event->cpuPercent;
    stats.memUsedBytes = wireCounterToInt(event->memUsedBytes);
    stats.memTotalBytes = wireCounterToInt(event->memTotalBytes);
    stats.uptimeSeconds = wireCounterToInt(event->uptimeSeconds);
    stats.diskUsedBytes = wireCounterToInt(event->diskUsedBytes);
    stats.diskTotalBytes = wireCounterToInt(event->diskTotalBytes);
    return stats;
}

qint64 wireCounterToInt(quint64 value)
{
    constexpr auto max = static_cast<quint64>(std::numeric_limits<qint64>::max());
    // A bare cast would turn 2^63 into the lowest negative value; here it gives 2^63 - 1.
    return value > max ? std::numeric_limits<qint64>::max() : static_cast<qint64>(value);
}

} // namespace velkor
