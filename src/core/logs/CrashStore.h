#pragma once

#include <QList>
#include <qcorotask.h>

#include "core/Result.h"
#include "core/logs/CrashRecord.h"

namespace velkor {

class PreferencesStore;

// The newest crash records, newest first and at most eight, as one JSON array under "crashes_v1".
class CrashStore
{
public:
    static constexpr char key[] = "crashes_v1";
    static constexpr int maxRecords = 8;

    explicit CrashStore(PreferencesStore& preferences) : m_preferences(&preferences) {}

    QCoro::Task<Result<QList<CrashRecord>>> loadCrashes() const;
    QCoro::Task<Result<void>> saveCrashes(QList<CrashRecord> records) const;
    // Puts the record at the head of the stored list and drops what falls beyond the eighth.
    // Callers run one at a time (the crash reporter queues them), so no record is lost between a
    // load and its save.
    QCoro::Task<Result<void>> recordCrash(CrashRecord record) const;

private:
    PreferencesStore* m_preferences;
};

} // namespace velkor
