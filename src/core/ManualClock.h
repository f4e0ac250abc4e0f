#pragma once

#include <map>
#include <memory>

#include "core/Clock.h"

namespace velkor {

// A clock that stands still until told to move; for tests of timers and time stamps.
class ManualClock final : public Clock
{
public:
    explicit ManualClock(qint64 startUs = 1'700'000'000'000'000);
    ~ManualClock() override;

    qint64 nowUs() const override { return m_nowUs; }
    std::unique_ptr<ClockTimer> startTimer(int delayMs, std::function<void()> fire) override;

    // Moves time on, firing every timer that falls due on the way, in order of due time; a timer
    // started by a firing one fires too if it falls due within the same move.
    void advanceMs(qint64 ms);
    void advanceUs(qint64 us);
    // Sets the time without firing anything (to put "now" anywhere, backwards included).
    void setNowUs(qint64 us) { m_nowUs = us; }

    int pendingTimers() const { return int(m_timers.size()); }
    // When the next timer falls due, or -1 when none is pending.
    qint64 nextDueUs() const;

private:
    class Timer;
    struct Entry
    {
        std::function<void()> fire;
        Timer* handle;
    };
    friend class Timer;
    void cancel(quint64 id);

    qint64 m_nowUs;
    quint64 m_nextId = 0;
    // Due time and start order, so timers due at once fire in the order they were started.
    std::map<std::pair<qint64, quint64>, Entry> m_timers;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velkor
