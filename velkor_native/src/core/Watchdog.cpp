#include "core/Watchdog.h"

#include <vector>

namespace velkor::native {

Watchdog::~Watchdog()
{
    stop();
}

Watchdog::Key Watchdog::watch(Clock::time_point deadline, std::function<void()> onExpiry)
{
    std::lock_guard lock(m_mutex);
    const Key key{deadline, ++m_next};
    if (m_stopped)
        return key;
    m_pending.emplace(key, std::move(onExpiry));
    // Calls come and go far faster than they time out: the thread, already set to wake before this
    // deadline, finds it then, so most calls wake nobody.
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    else if (deadline < m_wakesAt)
        m_wake.notify_one();
    return key;
}

void Watchdog::cancel(const Key& key)
{
    std::lock_guard lock(m_mutex);
    m_pending.erase(key);
}

void Watchdog::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_pending.clear();
    }
    m_wake.notify_all();
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void Watchdog::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopped) {
        if (m_pending.empty()) {
            m_wakesAt = Clock::time_point::max();
            m_wake.wait(lock);
            continue;
        }
        const auto next = m_pending.begin()->first.first;
        if (Clock::now() < next) {
            // Wakes at most that late; a cancelled deadline only costs one early look.
            if (next < m_wakesAt || m_wakesAt <= Clock::now())
                m_wakesAt = next;
            m_wake.wait_until(lock, m_wakesAt);
            continue;
        }
        std::vector<std::function<void()>> due;
        const auto now = Clock::now();
        while (!m_pending.empty() && m_pending.begin()->first.first <= now) {
            due.push_back(std::move(m_pending.begin()->second));
            m_pending.erase(m_pending.begin());
        }
        // Callbacks post replies; run them without the lock so that they may cancel or watch.
        lock.unlock();
        for (auto& fn : due) {
            try {
                fn();
            } catch (...) {
            }
        }
        lock.lock();
    }
}

} // namespace velkor::native
