// The reader of the host statistics command's output over any text a server could print, with the
// figures it derives checked for wrapping: a used amount above its total or a load outside 0 to 100.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ssh/HostStats.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velkor::native;
    const std::string_view output(reinterpret_cast<const char*>(data), size);
    const ParsedHostStats p = parseHostStats(output);
    if (p.sample.memUsedBytes > p.sample.memTotalBytes)
        std::abort();
    if (p.cpu.busy > p.cpu.total || p.cpuBefore.busy > p.cpuBefore.total)
        std::abort();
    const float load = cpuPercentBetween(p.cpuBefore, p.cpu);
    if (!(load >= 0.0f && load <= 100.0f))
        std::abort();
    return 0;
}
