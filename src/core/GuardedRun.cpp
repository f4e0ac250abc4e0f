/*
 * Turns exceptions that reach a route of the guarded run into text, prints them to the console
 * and, on the UI thread, passes them to the installed sink. A report goes through describeError,
 * is counted and printed first, and only then reaches the sink, so a failing sink loses nothing
 * already printed. Work of the crash path itself goes through runContained, which prints without
 * counting or calling the sink.
 */
#include "core/GuardedRun.h"

#include <atomic>
#include <cstdio>

#include <QCoreApplication>
#include <QThread>

#include "core/StackTrace.h"
#include "core/UnhandledError.h"

namespace velkor {
namespace {

CrashSink& sink()
{
    // Made on first use, so it does not depend on the order in which static objects are
    // initialised.
    static CrashSink installed;
    return installed;
}

bool reporting = false;
// Atomic because reports may come from several threads.
std::atomic<quint64> reports{0};

void printToConsole(const char* kind, const QString& message, const QString& stack) noexcept
{
    // Converting the texts can throw, and an exception leaving a noexcept function would end the
    // process.
    try {
        std::fprintf(stderr, "Unhandled error (%s): %s\n%s\n", kind, message.toLocal8Bit().constData(),
                     stack.toLocal8Bit().constData());
        std::fflush(stderr);
    } catch (...) {
    }
}

bool onUiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    // False while no application object exists, so errors that early are only printed.
    return app && QThread::currentThread() == app->thread();
}

} // namespace

CrashSink setCrashSink(CrashSink newSink)
{
    std::swap(sink(), newSink);
    return newSink;
}

CaughtError describeError(const std::exception_ptr& error) noexcept
{
    CaughtError caught;
    try {
        // The inner try sorts the error by type, with UnhandledError before its base
        // std::exception or its stack would be lost. The outer one catches failures while the
        // texts are built, and what was filled in so far is returned.
        try {
            std::rethrow_exception(error);
        } catch (const UnhandledError& e) {
            caught.message = e.error().message;
            caught.stack = e.stack().toText();
        } catch (const std::exception& e) {
            caught.message = QString::fromUtf8(e.what());
        } catch (...) {
            caught.message = QStringLiteral("Unknown error");
        }
        if (caught.stack.isEmpty())
            caught.stack = StackTrace::capture(2).toText();
    } catch (...) {
    }
    return caught;
}

void reportUnhandled(const char* kind, const std::exception_ptr& error) noexcept
{
    const CaughtError caught = describeError(error);
    reportUnhandled(kind, caught.message, caught.stack);
}

void reportUnhandled(const char* kind, const QString& message, const QString& stack) noexcept
{
    // Counted before the early return, so reports that are only printed count too.
    ++reports;
    printToConsole(kind, message, stack);
    // The sink's stores live on the UI thread; a report from elsewhere, or from inside a report,
    // stays on the console.
    if (reporting || !onUiThread() || !sink())
        return;
    reporting = true;
    try {
        sink()(QString::fromLatin1(kind), message, stack);
    } catch (...) {
        printToConsole(kind, QStringLiteral("The crash reporter failed while recording this error."), {});
    }
    // Reached after a sink failure as well, since the catch swallows it; left set, the flag would
    // keep later errors from the sink.
    reporting = false;
}

quint64 unhandledReportCount() noexcept
{
    return reports.load();
}

void printContained(const char* what, const QString& message) noexcept
{
    try {
        std::fprintf(stderr, "%s failed: %s\n", what, message.toLocal8Bit().constData());
        std::fflush(stderr);
    } catch (...) {
    }
}

namespace detail {

QCoro::Task<void> runContained(QCoro::Task<Result<void>> task, const char* what)
{
    // The task can fail by returning an Error or by throwing; both end as one printed line.
    try {
        const Result<void> result = co_await std::move(task);
        if (!result)
            printContained(what, result.error().message);
    } catch (...) {
        printContained(what, describeError(std::current_exception()).message);
    }
}

} // namespace detail

} // namespace velkor
