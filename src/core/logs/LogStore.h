#pragma once

#include <QList>
#include <qcorotask.h>

#include "core/Result.h"
#include "core/logs/LogEntry.h"

namespace velkor {

class PreferencesStore;

// The stored log, oldest entry first, as one JSON array under "logs_v1". Holds nothing but the
// preferences store it goes to.
class LogStore
{
public:
    static constexpr char key[] = "logs_v1";

    explicit LogStore(PreferencesStore& preferences) : m_preferences(&preferences) {}

    // Absent, blank or non-array: no entries. Text that is not JSON, an item that is not an object or
    // a field of the wrong type fails.
    QCoro::Task<Result<QList<LogEntry>>> loadLogs() const;
    QCoro::Task<Result<void>> saveLogs(QList<LogEntry> entries) const;

private:
    PreferencesStore* m_preferences;
};

} // namespace velkor
