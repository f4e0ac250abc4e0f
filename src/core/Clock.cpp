#include "core/Clock.h"

#include <chrono>

#include <QTimer>

#include "core/logs/GuardedRun.h"

namespace velkor {
namespace {

class QtClockTimer final : public ClockTimer
{
public:
    QtClockTimer(int delayMs, std::function<void()> fire) : m_fire(std::move(fire))
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer,
                         [this] { runGuarded(kCrashKindZone, [this] { m_fire(); }); });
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
