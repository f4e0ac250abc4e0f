#pragma once

#include <optional>

#include <QString>
#include <QtGlobal>

#include "native/WireCodec.h"

namespace velkor {

// One host-statistics sample of an SSH session, as the session keeps it.
struct HostStats
{
    QString hostname;
    QString os;
    double cpuPercent = 0;
    qint64 memUsedBytes = 0;
    qint64 memTotalBytes = 0;
    qint64 uptimeSeconds = 0;
    qint64 diskUsedBytes = 0;
    qint64 diskTotalBytes = 0;

    // A sample worth showing: a host name, or a CPU share, memory total, disk total or uptime
    // above 0 (a CPU share that is not a number does not count).
    bool hasContent() const;

    static std::optional<HostStats> fromEvent(const std::optional<wire::HostStatsEvent>& event);

    bool operator==(const HostStats&) const = default;
};

// A statistics counter, unsigned 64-bit on the wire, as a signed 64-bit integer: values of 2^63 and
// more become the largest signed value.
qint64 wireCounterToInt(quint64 value);

} // namespace velkor
