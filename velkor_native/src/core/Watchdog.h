#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace velkor::native {

// Fires a callback when a deadline passes, unless cancelled first. One thread serves all calls, so
// that every call ends even when its handler never answers.
class Watchdog
{
public:
    using Clock = std::chrono::steady_clock;
    using Key = std::pair<Clock::time_point, std::uint64_t>;

    Watchdog() = default;
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    Key watch(Clock::time_point deadline, std::function<void()> onExpiry);
    void cancel(const Key& key);
    // Pending callbacks are dropped; the thread ends.
    void stop();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<Key, std::function<void()>> m_pending;
    std::uint64_t m_next = 0;
    // When the thread wakes on its own (max: only when told); a later deadline needs no wake.
    Clock::time_point m_wakesAt = Clock::time_point::max();
    bool m_stopped = false;
    std::thread m_thread;
};

} // namespace velkor::native
