#pragma once

#include <functional>
#include <memory>

#include <QtGlobal>

namespace velkor {

// A one-shot timer started by a Clock; destroying the handle cancels it.
class ClockTimer
{
public:
    virtual ~ClockTimer() = default;
};

// The app's one source of time and timers, so that tests can move time on instead of sleeping.
class Clock
{
public:
    virtual ~Clock() = default;

    // Wall-clock time since the epoch.
    virtual qint64 nowUs() const = 0;
    qint64 nowMs() const { return nowUs() / 1000; }

    // Calls fire once, after delayMs, on the thread that started the timer; never after the handle is
    // gone. An exception that escapes fire goes to the guarded run as "zone".
    [[nodiscard]] virtual std::unique_ptr<ClockTimer> startTimer(int delayMs, std::function<void()> fire) = 0;
};

// The system's clock and QTimers on the event loop.
class SystemClock final : public Clock
{
public:
    qint64 nowUs() const override;
    std::unique_ptr<ClockTimer> startTimer(int delayMs, std::function<void()> fire) override;
};

} // namespace velkor
