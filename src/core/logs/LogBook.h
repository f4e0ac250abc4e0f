#pragma once

#include <memory>
#include <optional>

#include <QList>
#include <QObject>
#include <qcorotask.h>

#include "core/AsyncMutex.h"
#include "core/Result.h"
#include "core/logs/LogEntry.h"
#include "core/logs/LogStore.h"
#include "core/logs/LogVerbosity.h"

namespace velkor {

class Clock;
class ClockTimer;
class IdGenerator;

// The application log of the run: the entries in memory, oldest first, filtered by the verbosity,
// and their saves to the stored log. One instance serves the whole run, the crash path included, so
// every write of the stored log goes through here.
//
// Saves: 500 ms after the last change, one at a time; entries that arrive during a save are saved by
// a new save 500 ms after it. Nothing is saved until the start-up maintenance has loaded the stored
// log, so a log that failed to load is never saved over; entries written before it loaded are
// joined after the stored ones.
class LogBook final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogBook)

public:
    static constexpr int saveDelayMs = 500;
    static constexpr int retentionDays = 30;
    static constexpr qint64 retentionMs = qint64(retentionDays) * 24 * 60 * 60 * 1000;

    LogBook(LogStore store, Clock& clock, IdGenerator& ids, QObject* parent = nullptr);
    ~LogBook() override;

    // A snapshot: the list is replaced on every change, never changed in place.
    const QList<LogEntry>& logs() const { return m_logs; }
    LogVerbosity verbosity() const { return m_verbosity; }
    // Only the filter; the setting is stored by its setter.
    void setVerbosity(LogVerbosity verbosity);
    // The stored log has been loaded (and is saved from now on).
    bool isLoaded() const { return m_loaded; }

    void logInfo(LogKind kind, const QString& message, std::optional<qint64> timestampMs = std::nullopt);
    void logError(LogKind kind, const QString& message);
    // Filter, append, schedule a save.
    void appendLogEntry(const LogEntry& entry);
    bool logPassesVerbosity(const LogEntry& entry) const;
    // (Re)arms the 500 ms save timer.
    void scheduleLogSave();
    // Saves now if there is something unsaved; a save already running takes care of it instead.
    QCoro::Task<Result<void>> flushLogs();
    // Start-up: loads the stored log, drops entries older than 30 days, joins the entries written so
    // far, saves, and writes the maintenance entry.
    QCoro::Task<Result<void>> runLogMaintenance();
    // The crash path: the entry joins the log unfiltered and is stored at once. Failures stay on the
    // console, so the crash path never reports itself.
    void addCrashEntry(const LogEntry& entry) noexcept;
    // End of the run: the timer goes and one last save starts.
    void dispose();

    bool isSavePending() const { return m_savePending; }
    bool isSaveInFlight() const { return m_saveInFlight; }
    bool isSaveScheduled() const { return m_saveTimer != nullptr; }

    static QString maintenanceMessage(qsizetype removed);

Q_SIGNALS:
    void logsChanged();
    void verbosityChanged();

private:
    void setLogs(QList<LogEntry> logs);
    QCoro::Task<Result<void>> storeCrashEntry(LogEntry entry);

    LogStore m_store;
    Clock& m_clock;
    IdGenerator& m_ids;
    QList<LogEntry> m_logs;
    LogVerbosity m_verbosity = LogVerbosity::Minimal;
    bool m_loaded = false;
    bool m_savePending = false;
    bool m_saveInFlight = false;
    std::unique_ptr<ClockTimer> m_saveTimer;
    // Turns at the stored log: the maintenance's load and save, and crash entries stored before it.
    AsyncMutex m_storeTurn;
};

} // namespace velkor
