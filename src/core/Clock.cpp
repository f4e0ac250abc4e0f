#include "core/Clock.h"

#include <chrono>

#include <QTimer>

#include "core/GuardedRun.h"

namespace velkor {
namespace {

class QtClockTimer final : public ClockTimer
{
public:
    QtClockTimer(int delayMs, std::function<void()> fire) : m_fire(std::move(fire))
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        // The owner may destroy this timer from its own callback, so the callback runs from a local
        // that outlives the timer; nothing of the timer is touched once it has been called.
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            std::function<void()> fire = std::move(m_fire);
            runGuarded(kCrashKindZone, [&fire] { fire(); });
        });
        m_timer.start(delayMs);
    }

private:
    std::function<void()> m_fire;
    QTimer m_timer;
};

} // namespace

qint64 SystemClock::nowUs() const
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

std::unique_ptr<ClockTimer> SystemClock::startTimer(int delayMs, std::function<void()> fire)
{
    return std::make_unique<QtClockTimer>(delayMs, std::move(fire));
}

} // namespace velkor
