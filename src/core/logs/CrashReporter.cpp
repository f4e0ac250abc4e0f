/*
 * Takes in crash reports and sends each two ways: as a record through a queue to the crash store,
 * and as an error entry to the log book. reportCrash fills the queue and starts drain, a coroutine
 * that empties it one record at a time, with m_draining marking that it runs.
 */
#include "core/logs/CrashReporter.h"

#include <QPointer>

#include "core/Clock.h"
#include "core/GuardedRun.h"
#include "core/logs/LogBook.h"

namespace velkor {

CrashReporter::CrashReporter(CrashStore store, LogBook& log, const Clock& clock, QObject* parent)
    : QObject(parent), m_store(store), m_log(log), m_clock(clock)
{}

CrashReporter::~CrashReporter() = default;

QString CrashReporter::crashLogMessage(const QString& kind, const QString& message, const QString& stack)
{
    return QStringLiteral("Crash (") + kind + QStringLiteral("): ") + message + QLatin1Char('\n') + stack;
}

void CrashReporter::reportCrash(const QString& kind, const QString& message, const QString& stack) noexcept
{
    try {
        // One clock reading serves both, so the record and the log entry carry the same time.
        const qint64 nowMs = m_clock.nowMs();
        m_queue.append(CrashRecord({.timestampMs = nowMs, .kind = kind, .message = message, .stack = stack}));
        // A running drain picks up the new record itself; a second one would let two load-and-save
        // rounds overlap.
        if (!m_draining)
            static_cast<void>(drain()); // dropped on purpose: drain catches and prints all it meets
        m_log.addCrashEntry(LogEntry({.id = nextCrashEntryId(),
                                      .timestampMs = nowMs,
                                      .level = LogLevel::Error,
                                      .kind = LogKind::SystemMaintenance,
                                      .message = crashLogMessage(kind, message, stack)}));
    } catch (...) {
        printContained("Reporting a crash", describeError(std::current_exception()).message);
    }
}

// With 1000 as the last id, a clock at 1000 or set back to 990 gives 1001.
QString CrashReporter::nextCrashEntryId()
{
    // The microseconds alone; two reports in one microsecond still get ids of their own.
    m_lastEntryUs = qMax(m_clock.nowUs(), m_lastEntryUs + 1);
    return QString::number(m_lastEntryUs);
}

QCoro::Task<void> CrashReporter::drain()
{
    const QPointer<CrashReporter> self(this);
    const CrashStore store = m_store;
    m_draining = true;
    while (!m_queue.isEmpty()) {
        CrashRecord record = m_queue.takeFirst();
        try {
            const Result<void> stored = co_await store.recordCrash(std::move(record));
            if (!stored)
                printContained("Storing a crash record", stored.error().message);
        } catch (...) {
            printContained("Storing a crash record", describeError(std::current_exception()).message);
        }
        // The reporter may be gone after the wait, and its queue and flag with it.
        if (!self)
            co_return;
    }
    // Nothing suspends between the empty check and this line, so a later report always starts a
    // new drain.
    m_draining = false;
}

} // namespace velkor
