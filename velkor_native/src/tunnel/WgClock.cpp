/*
 * Adds one process-wide offset, zero at the start, to the steady clock's reading. A zero or
 * negative advance() is ignored, since it could turn now() back.
 */
#include "tunnel/WgClock.h"

#include <atomic>

namespace velkor::native::wg {
namespace {

std::atomic<Clock::rep> g_skipped{0};

} // namespace

Clock::time_point Clock::now() noexcept
{
    const auto real = std::chrono::steady_clock::now().time_since_epoch();
    return time_point(real + duration(g_skipped.load(std::memory_order_relaxed)));
}

void Clock::advance(std::chrono::milliseconds by) noexcept
{
    if (by.count() > 0)
        g_skipped.fetch_add(std::chrono::duration_cast<duration>(by).count(), std::memory_order_relaxed);
}

} // namespace velkor::native::wg
