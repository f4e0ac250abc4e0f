/*
 * Fires timers from inside the call that moves time, so callbacks run on the caller's stack.
 * Pending entries sit in a map sorted by due time, and each handle removes its own entry when
 * destroyed early.
 */
#include "core/ManualClock.h"

#include "core/GuardedRun.h"

namespace velkor {

class ManualClock::Timer final : public ClockTimer
{
public:
    Timer(ManualClock* clock, quint64 id) : m_clock(clock), m_alive(clock->m_alive), m_id(id) {}
    ~Timer() override
    {
        // A handle may outlive the clock; the shared flag then stops it from touching the clock. A
        // fired timer has no entry left to cancel.
        if (*m_alive && !m_fired)
            m_clock->cancel(m_id);
    }
    void markFired() { m_fired = true; }

private:
    ManualClock* m_clock;
    std::shared_ptr<bool> m_alive;
    quint64 m_id;
    bool m_fired = false;
};

ManualClock::ManualClock(qint64 startUs) : m_nowUs(startUs) {}

ManualClock::~ManualClock()
{
    *m_alive = false;
}

std::unique_ptr<ClockTimer> ManualClock::startTimer(int delayMs, std::function<void()> fire)
{
    const quint64 id = m_nextId++;
    auto handle = std::make_unique<Timer>(this, id);
    // A negative delay counts as 0, so the timer is due at once but still waits for the next
    // advance.
    m_timers.emplace(std::pair(m_nowUs + qint64(qMax(0, delayMs)) * 1000, id),
                     Entry{std::move(fire), handle.get()});
    return handle;
}

void ManualClock::cancel(quint64 id)
{
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (it->first.second == id) {
            m_timers.erase(it);
            return;
        }
    }
}

void ManualClock::advanceMs(qint64 ms)
{
    advanceUs(ms * 1000);
}

void ManualClock::advanceUs(qint64 us)
{
    const qint64 target = m_nowUs + us;
    while (!m_timers.empty() && m_timers.begin()->first.first <= target) {
        auto it = m_timers.begin();
        // After setNowUs has jumped past a due time, the late timer fires without moving time
        // back.
        m_nowUs = qMax(m_nowUs, it->first.first);
        Entry entry = std::move(it->second);
        // Erased before the callback runs, because the callback may start or cancel timers. The
        // handle is marked first too, since the callback may destroy it.
        m_timers.erase(it);
        entry.handle->markFired();
        runGuarded(kCrashKindZone, [&] { entry.fire(); });
    }
    m_nowUs = target;
}

qint64 ManualClock::nextDueUs() const
{
    return m_timers.empty() ? -1 : m_timers.begin()->first.first;
}

} // namespace velkor
