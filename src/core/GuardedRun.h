#pragma once

#include <exception>
#include <functional>

#include <QString>
#include <qcorotask.h>

#include "core/Result.h"

namespace velkor {

// Where an uncaught error was caught: out of a Qt event handler, out of the native message
// dispatcher, or out of a task or timer of the guarded run.
inline constexpr char kCrashKindUi[] = "ui";
inline constexpr char kCrashKindPlatform[] = "platform";
inline constexpr char kCrashKindZone[] = "zone";

// Receives every error that reached a route of the guarded run; it must not throw.
using CrashSink = std::function<void(const QString& kind, const QString& message, const QString& stack)>;

// The guarded run is ambient by nature (tasks started anywhere must reach it), so its sink is the
// one process-wide hook: main installs the crash reporter. Without a sink, errors go to the console.
// Returns the sink that was installed before.
CrashSink setCrashSink(CrashSink sink);

// The error's text and stack: the stack it carries when it was raised as an UnhandledError, else the
// stack at this call.
struct CaughtError
{
    QString message;
    QString stack;
};
CaughtError describeError(const std::exception_ptr& error) noexcept;

// Hands an error to the sink and prints it to the console. A report made while one is being made
// (the sink failed into a route again) only prints, so the crash path never feeds itself.
void reportUnhandled(const char* kind, const std::exception_ptr& error) noexcept;
void reportUnhandled(const char* kind, const QString& message, const QString& stack) noexcept;
// How many errors have reached a route this process, recorded or only printed: a test that
// ends with more than it expected has met a fault no code handled.
quint64 unhandledReportCount() noexcept;

// Runs fn; whatever escapes it is reported with the kind and goes no further.
template<typename Fn> void runGuarded(const char* kind, Fn&& fn) noexcept
{
    try {
        fn();
    } catch (...) {
        reportUnhandled(kind, std::current_exception());
    }
}

namespace detail {
template<typename T> QCoro::Task<void> runDetached(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        reportUnhandled(kCrashKindZone, std::current_exception());
    }
}
} // namespace detail

// Prints a failure of the crash path's own work; it never goes back into a route.
void printContained(const char* what, const QString& message) noexcept;

namespace detail {
QCoro::Task<void> runContained(QCoro::Task<Result<void>> task, const char* what);
} // namespace detail

// Starts the crash path's own work (storing a record or a crash entry): its failures only print.
inline void spawnContained(QCoro::Task<Result<void>>&& task, const char* what)
{
    detail::runContained(std::move(task), what);
}

// The one way to start a task that nobody awaits: what escapes it is reported as "zone" (QCoro would
// drop it silently otherwise).
template<typename T> void spawn(QCoro::Task<T>&& task)
{
    detail::runDetached(std::move(task));
}

} // namespace velkor
