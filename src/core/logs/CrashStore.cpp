/*
 * Keeps the crash list as one text in the preferences store: adding a record means loading the
 * list, rebuilding it and writing it back whole.
 */
#include "core/logs/CrashStore.h"

#include "core/logs/StoredJson.h"
#include "platform/PreferencesStore.h"

namespace velkor {

QCoro::Task<Result<QList<CrashRecord>>> CrashStore::loadCrashes() const
{
    PreferencesStore* preferences = m_preferences;
    Result<std::optional<QString>> text = co_await preferences->readText(QString::fromLatin1(key));
    if (!text)
        co_return text.error();
    co_return readStoredRecordList<CrashRecord>(*text, "crash records");
}

QCoro::Task<Result<void>> CrashStore::saveCrashes(QList<CrashRecord> records) const
{
    PreferencesStore* preferences = m_preferences;
    co_return co_await preferences->write(QString::fromLatin1(key), writeStoredRecordList(records));
}

QCoro::Task<Result<void>> CrashStore::recordCrash(CrashRecord record) const
{
    const CrashStore store = *this;
    Result<QList<CrashRecord>> stored = co_await store.loadCrashes();
    // Stopping here leaves a list that could not be read as it is, instead of replacing it with
    // one record.
    if (!stored)
        co_return stored.error();
    QList<CrashRecord> records{std::move(record)};
    // With eight stored, the first seven follow the new one and the oldest drops out.
    records.append(stored->mid(0, maxRecords - 1));
    co_return co_await store.saveCrashes(std::move(records));
}

} // namespace velkor
