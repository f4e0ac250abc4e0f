/*
 * Reads and writes the whole log as one text in the preferences store, with no merging: a save
 * replaces what was there.
 */
#include "core/logs/LogStore.h"

#include "core/logs/StoredJson.h"
#include "platform/PreferencesStore.h"

namespace velkor {

QCoro::Task<Result<QList<LogEntry>>> LogStore::loadLogs() const
{
    PreferencesStore* preferences = m_preferences;
    Result<std::optional<QString>> text = co_await preferences->readText(QString::fromLatin1(key));
    // A failed read stays an error and is not turned into an empty log.
    if (!text)
        co_return text.error();
    co_return readStoredRecordList<LogEntry>(*text, "log entries");
}

QCoro::Task<Result<void>> LogStore::saveLogs(QList<LogEntry> entries) const
{
    PreferencesStore* preferences = m_preferences;
    co_return co_await preferences->write(QString::fromLatin1(key), writeStoredRecordList(entries));
}

} // namespace velkor
