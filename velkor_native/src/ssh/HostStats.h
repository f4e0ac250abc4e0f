#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/NativeTypes.h"

namespace velkor::native {

// Processor time counters from the first line of /proc/stat.
struct CpuTimes
{
    uint64_t busy = 0;
    uint64_t total = 0;
    bool valid = false;
};

// Per cent of processor time that was busy between two readings; 0 when unknown.
float cpuPercentBetween(const CpuTimes& earlier, const CpuTimes& later);

// The remote command of one sample. With a short gap the command reads the processor
// counters twice, so that even the first sample has a real load figure.
std::string hostStatsCommand(bool withGap);

struct ParsedHostStats
{
    HostStatsEvent sample; // cpuPercent is filled in from the counters by the caller
    CpuTimes cpuBefore;    // only with the gap
    CpuTimes cpu;
};

// Reads the command's output; fields it cannot find stay 0 or empty.
ParsedHostStats parseHostStats(std::string_view output);

} // namespace velkor::native
