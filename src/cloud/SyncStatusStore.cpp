/*
 * Keeps the sync's bookkeeping in the preferences, converting between in-memory maps and the JSON
 * text stored under fixed keys. Parsing is lenient: a broken entry is dropped or loses its time
 * while its neighbours survive. The host and key status maps share one load path and one
 * load-change-write path; the two base maps share a load path and are saved together. No state is
 * cached, so each load asks the preferences again.
 */
#include "cloud/SyncStatusStore.h"

#include <nlohmann/json.hpp>

#include "core/model/JsonFieldReader.h"
#include "platform/PreferencesStore.h"

namespace velkor {

namespace {

using Json = nlohmann::ordered_json;

// None unless the whole trimmed text is a base-10 number that fits qint64: " 5000 " gives 5000,
// while "12.5" and "9223372036854775808" give none.
std::optional<qint64> decimal(const QString& text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

SyncStatusStore::SyncStatusStore(PreferencesStore& preferences) : m_preferences(preferences) {}

namespace {

// The stored object, or an empty one for a blank, malformed or too deeply nested text.
Json storedObject(const QString& text)
{
    if (text.trimmed().isEmpty())
        return Json::object();
    const std::string utf8 = text.toStdString();
    // Writing or copying a parsed value recurses once a level.
    if (jsonNestsDeeperThan(QByteArrayView(utf8.data(), qsizetype(utf8.size())), 16))
        return Json::object();
    // With exceptions turned off, malformed text comes back as a discarded value. A valid array or
    // number is turned down too, since the readers call it.key(), which throws for anything but an
    // object.
    Json json = Json::parse(utf8, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return Json::object();
    return json;
}

} // namespace

// An entry whose value is not an object is left out, but one with a missing or unusable time is
// kept without a time, so its id and place survive the next write.
SyncStatusMap SyncStatusStore::readStatusMap(const QString& text)
{
    SyncStatusMap map;
    const Json json = storedObject(text);
    for (auto it = json.begin(); it != json.end(); ++it) {
        if (!it.value().is_object())
            continue;
        SyncItemStatus status;
        const auto at = it.value().find("lastSyncedAtMs");
        if (at != it.value().end()) {
            // The parser holds non-negative integers as unsigned, so 9223372036854775808 counts as
            // an integer here but does not fit qint64; it reads as none instead of wrapping
            // negative. Other kinds go through their JSON text, so 1.5 or true gives none.
            if (at->is_number_integer())
                status.lastSyncedAtMs =
                    at->is_number_unsigned() && at->get<std::uint64_t>() > std::uint64_t(INT64_MAX)
                        ? std::nullopt
                        : std::optional(at->get<qint64>());
            else if (at->is_string())
                status.lastSyncedAtMs = decimal(QString::fromStdString(at->get<std::string>()));
            else if (!at->is_null())
                status.lastSyncedAtMs = decimal(QString::fromStdString(at->dump()));
        }
        map.append({QString::fromStdString(it.key()), status});
    }
    return map;
}

// An unset time is written as null, which readStatusMap turns back into none. Should an id occur
// twice, the object keeps the first one's place with the last one's time.
QString SyncStatusStore::writeStatusMap(const SyncStatusMap& map)
{
    Json json = Json::object();
    for (const auto& [id, status] : map) {
        Json item = Json::object();
        item["lastSyncedAtMs"] = status.lastSyncedAtMs ? Json(*status.lastSyncedAtMs) : Json(nullptr);
        json[id.toStdString()] = std::move(item);
    }
    return QString::fromStdString(json.dump());
}

// A base is never built from half an entry: both fields must be present as strings, or the entry
// is dropped.
SyncBaseMap SyncStatusStore::readBaseMap(const QString& text)
{
    SyncBaseMap map;
    const Json json = storedObject(text);
    for (auto it = json.begin(); it != json.end(); ++it) {
        const Json& v = it.value();
        if (!v.is_object())
            continue;
        const auto hash = v.find("hash");
        const auto at = v.find("remoteUpdatedAt");
        if (hash == v.end() || !hash->is_string() || at == v.end() || !at->is_string())
            continue;
        map.insert(QString::fromStdString(it.key()),
                   SyncBase{QString::fromStdString(hash->get<std::string>()),
                            QString::fromStdString(at->get<std::string>())});
    }
    return map;
}

QString SyncStatusStore::writeBaseMap(const SyncBaseMap& map)
{
    Json json = Json::object();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        json[it.key().toStdString()] =
            Json{{"hash", it->hash.toStdString()}, {"remoteUpdatedAt", it->remoteUpdatedAt.toStdString()}};
    return QString::fromStdString(json.dump());
}

// A failed read goes to the caller, while text that was read but does not parse becomes an empty
// map, the same as an absent key.
QCoro::Task<Result<SyncBaseMap>> SyncStatusStore::loadBase(QString key) const
{
    PreferencesStore& prefs = m_preferences;
    Result<std::optional<QString>> text = co_await prefs.readText(key);
    if (!text)
        co_return text.error();
    co_return readBaseMap(text->value_or(QString()));
}

QCoro::Task<Result<SyncBaseMap>> SyncStatusStore::loadHostBase() const
{
    co_return co_await loadBase(hostBaseKey());
}

QCoro::Task<Result<SyncBaseMap>> SyncStatusStore::loadKeyBase() const
{
    co_return co_await loadBase(keyBaseKey());
}

// Both texts go into one apply call, so a single result covers the pair. Each map replaces the
// stored one whole; an item left out loses its base.
QCoro::Task<Result<void>> SyncStatusStore::saveBases(SyncBaseMap hosts, SyncBaseMap keys) const
{
    PreferencesStore& prefs = m_preferences;
    QList<PreferenceChange> changes{PreferenceChange::set(hostBaseKey(), writeBaseMap(hosts)),
                                    PreferenceChange::set(keyBaseKey(), writeBaseMap(keys))};
    co_return co_await prefs.apply(std::move(changes));
}

QCoro::Task<Result<QStringList>> SyncStatusStore::loadConflicts() const
{
    PreferencesStore& prefs = m_preferences;
    Result<std::optional<QStringList>> notices = co_await prefs.readTextList(conflictsKey());
    if (!notices)
        co_return notices.error();
    co_return notices->value_or(QStringList());
}

// Replaces the notices of the run before. An empty list removes the key, which loadConflicts reads
// back as an empty list.
QCoro::Task<Result<void>> SyncStatusStore::saveConflicts(QStringList notices) const
{
    PreferencesStore& prefs = m_preferences;
    QList<PreferenceChange> changes{notices.isEmpty() ? PreferenceChange::remove(conflictsKey())
                                                      : PreferenceChange::set(conflictsKey(), notices)};
    co_return co_await prefs.apply(std::move(changes));
}

QCoro::Task<Result<std::optional<qint64>>> SyncStatusStore::loadLastSyncAt() const
{
    PreferencesStore& prefs = m_preferences;
    co_return co_await prefs.readInt(lastSyncAtKey());
}

QCoro::Task<Result<std::optional<QString>>> SyncStatusStore::loadLastError() const
{
    PreferencesStore& prefs = m_preferences;
    Result<std::optional<QString>> error = co_await prefs.readText(lastErrorKey());
    // A read error or an absent value skips this branch and is returned as it came.
    if (error && *error && (*error)->trimmed().isEmpty())
        co_return std::optional<QString>();
    co_return error;
}

QCoro::Task<Result<void>> SyncStatusStore::saveLastError(QString error) const
{
    PreferencesStore& prefs = m_preferences;
    co_return co_await prefs.write(lastErrorKey(), error);
}

// The time is written first. If that fails, the old error stays on record; if the removal fails,
// the caller gets an error although the new time is already stored.
QCoro::Task<Result<void>> SyncStatusStore::markSynced(qint64 timeMs) const
{
    PreferencesStore& prefs = m_preferences;
    Result<void> written = co_await prefs.write(lastSyncAtKey(), timeMs);
    if (!written)
        co_return written;
    co_return co_await prefs.remove(lastErrorKey());
}

// Only a Format error is softened to an empty map. Other kinds reach the caller, which keeps
// markSyncedIn from overwriting good entries after a read that merely failed.
QCoro::Task<Result<SyncStatusMap>> SyncStatusStore::loadMap(QString key) const
{
    PreferencesStore& prefs = m_preferences;
    Result<std::optional<QString>> text = co_await prefs.readText(key);
    // Bad content is no failure: the next mark replaces it.
    if (!text)
        co_return text.error().kind == ErrorKind::Format ? SyncStatusMap()
                                                         : Result<SyncStatusMap>(text.error());
    co_return readStatusMap(text->value_or(QString()));
}

QCoro::Task<Result<SyncStatusMap>> SyncStatusStore::loadHostStatus() const
{
    QCoro::Task<Result<SyncStatusMap>> task = loadMap(hostStatusKey());
    co_return co_await std::move(task);
}

QCoro::Task<Result<SyncStatusMap>> SyncStatusStore::loadKeyStatus() const
{
    QCoro::Task<Result<SyncStatusMap>> task = loadMap(keyStatusKey());
    co_return co_await std::move(task);
}

// Loads the whole map, changes it and writes it back, so calls for the same key must not overlap,
// or one write drops the other's changes. With a: 10, b: 20 stored, marking b and c at 30 gives a:
// 10, b: 30, c: 30. An id given twice is appended once.
QCoro::Task<Result<void>> SyncStatusStore::markSyncedIn(QString key, QStringList ids, qint64 timeMs) const
{
    QCoro::Task<Result<SyncStatusMap>> loading = loadMap(key);
    Result<SyncStatusMap> map = co_await std::move(loading);
    if (!map)
        co_return map.error();
    for (const QString& id : std::as_const(ids)) {
        auto it =
            std::find_if(map->begin(), map->end(), [&](const auto& entry) { return entry.first == id; });
        if (it != map->end())
            it->second.lastSyncedAtMs = timeMs;
        else
            map->append({id, SyncItemStatus{timeMs}});
    }
    // The member is read after the await, so the store itself must still exist when the load
    // finishes.
    PreferencesStore& prefs = m_preferences;
    co_return co_await prefs.write(key, writeStatusMap(*map));
}

QCoro::Task<Result<void>> SyncStatusStore::markHostsSynced(QStringList ids, qint64 timeMs) const
{
    QCoro::Task<Result<void>> task = markSyncedIn(hostStatusKey(), std::move(ids), timeMs);
    co_return co_await std::move(task);
}

QCoro::Task<Result<void>> SyncStatusStore::markKeysSynced(QStringList ids, qint64 timeMs) const
{
    QCoro::Task<Result<void>> task = markSyncedIn(keyStatusKey(), std::move(ids), timeMs);
    co_return co_await std::move(task);
}

QCoro::Task<Result<std::optional<qint64>>> SyncStatusStore::loadLogWatermark() const
{
    PreferencesStore& prefs = m_preferences;
    co_return co_await prefs.readInt(logStatusKey());
}

// Overwrites without comparing with the stored value, so the caller must keep the watermark from
// going back.
QCoro::Task<Result<void>> SyncStatusStore::saveLogWatermark(qint64 timeMs) const
{
    PreferencesStore& prefs = m_preferences;
    co_return co_await prefs.write(logStatusKey(), timeMs);
}

} // namespace velkor
