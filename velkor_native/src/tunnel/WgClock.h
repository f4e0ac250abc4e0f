#pragma once

#include <chrono>

namespace velkor::native::wg {

// The clock of the tunnel's timers: the steady clock, which tests may move forward, since the
// protocol's timers run for minutes (a handshake is given up after 90 s).
struct Clock
{
    using duration = std::chrono::steady_clock::duration;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<Clock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept;
    // Every later now() reads this much later; never backwards.
    static void advance(std::chrono::milliseconds by) noexcept;
};

} // namespace velkor::native::wg
