#pragma once

#include <QList>
#include <QObject>
#include <qcorotask.h>

#include "core/logs/CrashRecord.h"
#include "core/logs/CrashStore.h"

namespace velkor {

class Clock;
class LogBook;

// Turns an error that reached the guarded run into a crash record at the head of the stored crash
// list and an error entry "Crash (<kind>): <error>\n<stack>" in the log. Reports are stored one at a
// time in the order made, so two close together never lose each other's record. Nothing here throws
// or reports its own failures: those only print.
class CrashReporter final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CrashReporter)

public:
    CrashReporter(CrashStore store, LogBook& log, const Clock& clock, QObject* parent = nullptr);
    ~CrashReporter() override;

    // Starts both steps and returns at once.
    void reportCrash(const QString& kind, const QString& message, const QString& stack) noexcept;

    // Records not yet stored (for tests and the end of the run).
    int pendingRecords() const { return int(m_queue.size()) + (m_draining ? 1 : 0); }

    static QString crashLogMessage(const QString& kind, const QString& message, const QString& stack);

private:
    QCoro::Task<void> drain();
    QString nextCrashEntryId();

    CrashStore m_store;
    LogBook& m_log;
    const Clock& m_clock;
    QList<CrashRecord> m_queue;
    bool m_draining = false;
    qint64 m_lastEntryUs = 0;
};

} // namespace velkor
