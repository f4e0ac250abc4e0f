#include "core/logs/LogBook.h"

#include <QPointer>
#include <QSet>

#include "core/Clock.h"
#include "core/GuardedRun.h"
#include "core/IdGenerator.h"
#include "core/UnhandledError.h"

namespace velkor {

LogBook::LogBook(LogStore store, Clock& clock, IdGenerator& ids, QObject* parent)
    : QObject(parent), m_store(store), m_clock(clock), m_ids(ids)
{}

LogBook::~LogBook() = default;

void LogBook::setVerbosity(LogVerbosity verbosity)
{
    if (verbosity == m_verbosity)
        return;
    m_verbosity = verbosity;
    Q_EMIT verbosityChanged();
}

void LogBook::logInfo(LogKind kind, const QString& message, std::optional<qint64> timestampMs)
{
    appendLogEntry(LogEntry({.id = m_ids.nextId(),
                             .timestampMs = timestampMs.value_or(m_clock.nowMs()),
                             .level = LogLevel::Info,
                             .kind = kind,
                             .message = message}));
}

void LogBook::logError(LogKind kind, const QString& message)
{
    appendLogEntry(LogEntry({.id = m_ids.nextId(),
                             .timestampMs = m_clock.nowMs(),
                             .level = LogLevel::Error,
                             .kind = kind,
                             .message = message}));
}

void LogBook::appendLogEntry(const LogEntry& entry)
{
    if (!logPassesVerbosity(entry))
        return;
    QList<LogEntry> logs = m_logs;
    logs.append(entry);
    setLogs(std::move(logs));
    scheduleLogSave();
}

bool LogBook::logPassesVerbosity(const LogEntry& entry) const
{
    switch (m_verbosity) {
    case LogVerbosity::ErrorsOnly:
        return entry.level() == LogLevel::Error;
    case LogVerbosity::Minimal:
        // Every kind counts as important, so minimal keeps what verbose keeps.
        return true;
    case LogVerbosity::Verbose:
        break;
    }
    return true;
}

void LogBook::scheduleLogSave()
{
    m_savePending = true;
    m_saveTimer = m_clock.startTimer(saveDelayMs, [this] {
        m_saveTimer.reset();
        spawn(raisingFailure(flushLogs()));
    });
}

QCoro::Task<Result<void>> LogBook::flushLogs()
{
    if (m_saveInFlight) {
        m_savePending = true;
        co_return {};
    }
    // Before the stored log is loaded a save would replace it; the maintenance saves the joined list.
    if (!m_savePending || !m_loaded)
        co_return {};
    m_saveInFlight = true;
    const QList<LogEntry> snapshot = m_logs;
    m_savePending = false;
    const QPointer<LogBook> self(this);
    const LogStore store = m_store;
    AsyncMutex::Guard turn = co_await m_storeTurn.lock();
    const Result<void> saved = co_await store.saveLogs(snapshot);
    if (!self)
        co_return saved;
    m_saveInFlight = false;
    if (m_savePending)
        scheduleLogSave();
    co_return saved;
}

QCoro::Task<Result<void>> LogBook::runLogMaintenance()
{
    const QPointer<LogBook> self(this);
    const LogStore store = m_store;
    AsyncMutex::Guard turn = co_await m_storeTurn.lock();
    if (!self)
        co_return {};
    Result<QList<LogEntry>> stored = co_await store.loadLogs();
    if (!stored)
        co_return stored.error();
    if (!self)
        co_return {};

    const qint64 now = m_clock.nowMs();
    const qint64 cutoff = now - retentionMs;
    QList<LogEntry> joined;
    QSet<QString> storedIds;
    for (const LogEntry& entry : std::as_const(*stored)) {
        storedIds.insert(entry.id());
        if (entry.timestampMs() >= cutoff)
            joined.append(entry);
    }
    const qsizetype removed = stored->size() - joined.size();
    // Entries written before the load (a failed host load, an early crash) follow the stored ones;
    // a crash entry that was already stored straight away is there once.
    for (const LogEntry& entry : std::as_const(m_logs)) {
        if (!storedIds.contains(entry.id()))
            joined.append(entry);
    }
    setLogs(joined);
    // Nothing removed and nothing added: the stored log already holds every entry, and a write now
    // would change nothing but the file (an absent log written as an empty one). The note below is
    // saved with the next save.
    const bool unchanged = removed == 0 && joined.size() == stored->size();
    Result<void> saved;
    if (!unchanged) {
        m_saveInFlight = true;
        m_savePending = false;
        saved = co_await store.saveLogs(joined);
        if (!self)
            co_return saved;
        m_saveInFlight = false;
    }
    m_loaded = true;
    turn.unlock();
    if (!saved) {
        // The joined list is still unsaved; the next change or flush saves it.
        m_savePending = true;
        co_return saved;
    }
    if (m_savePending)
        scheduleLogSave();
    logInfo(LogKind::SystemMaintenance, maintenanceMessage(removed), now);
    co_return {};
}

QString LogBook::maintenanceMessage(qsizetype removed)
{
    return QStringLiteral("Log maintenance on startup: removed ") + QString::number(removed) +
           QStringLiteral(" old entr") + (removed == 1 ? QStringLiteral("y") : QStringLiteral("ies")) +
           QStringLiteral(" (retention ") + QString::number(retentionDays) + QStringLiteral("d).");
}

void LogBook::addCrashEntry(const LogEntry& entry) noexcept
{
    try {
        QList<LogEntry> logs = m_logs;
        logs.append(entry);
        m_logs = std::move(logs);
        m_savePending = true;
        spawnContained(storeCrashEntry(entry), "Storing a crash log entry");
        Q_EMIT logsChanged();
    } catch (...) {
        printContained("Adding a crash log entry", describeError(std::current_exception()).message);
    }
}

QCoro::Task<Result<void>> LogBook::storeCrashEntry(LogEntry entry)
{
    const QPointer<LogBook> self(this);
    const LogStore store = m_store;
    AsyncMutex::Guard turn = co_await m_storeTurn.lock();
    if (!self)
        co_return {};
    if (m_loaded) {
        turn.unlock();
        co_return co_await flushLogs();
    }
    // Not loaded yet: add it to the stored log itself, so it is kept even if the maintenance never
    // runs; the maintenance finds it there and does not add it twice.
    Result<QList<LogEntry>> stored = co_await store.loadLogs();
    if (!stored)
        co_return stored.error();
    QList<LogEntry> logs = std::move(stored).value();
    logs.append(entry);
    co_return co_await store.saveLogs(std::move(logs));
}

void LogBook::setLogs(QList<LogEntry> logs)
{
    m_logs = std::move(logs);
    Q_EMIT logsChanged();
}

void LogBook::dispose()
{
    m_saveTimer.reset();
    spawn(raisingFailure(flushLogs()));
}

} // namespace velkor
