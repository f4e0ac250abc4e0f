#pragma once

#include <optional>

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <qcorotask.h>

#include "cloud/SyncRecords.h"
#include "core/Result.h"

namespace velkor {

class PreferencesStore;

// When one host or key was last synced; absent when never.
struct SyncItemStatus
{
    std::optional<qint64> lastSyncedAtMs;

    bool operator==(const SyncItemStatus&) const = default;
};

// Item id to status, in the stored order.
using SyncStatusMap = QList<QPair<QString, SyncItemStatus>>;

// The sync's bookkeeping in the preferences: the last successful run, the last failure, when each
// host and key was last synced, and the log upload watermark. Holds nothing; reading never fails on
// bad content (a broken map reads as empty), write failures reach the caller.
class SyncStatusStore
{
public:
    explicit SyncStatusStore(PreferencesStore& preferences);

    QCoro::Task<Result<std::optional<qint64>>> loadLastSyncAt() const;
    // None when absent or blank; the text as stored otherwise.
    QCoro::Task<Result<std::optional<QString>>> loadLastError() const;
    QCoro::Task<Result<void>> saveLastError(QString error) const;
    // The run that started then succeeded: its time, and the last failure is forgotten.
    QCoro::Task<Result<void>> markSynced(qint64 timeMs) const;
    QCoro::Task<Result<SyncStatusMap>> loadHostStatus() const;
    QCoro::Task<Result<SyncStatusMap>> loadKeyStatus() const;
    // Sets the time of every id given; other entries stay (entries are never removed).
    QCoro::Task<Result<void>> markHostsSynced(QStringList ids, qint64 timeMs) const;
    QCoro::Task<Result<void>> markKeysSynced(QStringList ids, qint64 timeMs) const;
    QCoro::Task<Result<SyncBaseMap>> loadHostBase() const;
    QCoro::Task<Result<SyncBaseMap>> loadKeyBase() const;
    QCoro::Task<Result<void>> saveBases(SyncBaseMap hosts, SyncBaseMap keys) const;
    // What the last successful run had to say about items both sides changed; empty for none.
    QCoro::Task<Result<QStringList>> loadConflicts() const;
    QCoro::Task<Result<void>> saveConflicts(QStringList notices) const;
    QCoro::Task<Result<std::optional<qint64>>> loadLogWatermark() const;
    QCoro::Task<Result<void>> saveLogWatermark(qint64 timeMs) const;

    // The stored text of a status map, and back.
    static SyncStatusMap readStatusMap(const QString& text);
    static QString writeStatusMap(const SyncStatusMap& map);
    // The same for a base map; anything unreadable reads as empty.
    static SyncBaseMap readBaseMap(const QString& text);
    static QString writeBaseMap(const SyncBaseMap& map);

    static QString lastSyncAtKey() { return QStringLiteral("sync_last_sync_at_v1"); }
    static QString lastErrorKey() { return QStringLiteral("sync_last_error_v1"); }
    static QString hostStatusKey() { return QStringLiteral("sync_host_status_v1"); }
    static QString keyStatusKey() { return QStringLiteral("sync_key_status_v1"); }
    static QString logStatusKey() { return QStringLiteral("sync_log_status_v1"); }
    static QString hostBaseKey() { return QStringLiteral("sync_host_base_v1"); }
    static QString keyBaseKey() { return QStringLiteral("sync_key_base_v1"); }
    static QString conflictsKey() { return QStringLiteral("sync_conflicts_v1"); }

private:
    QCoro::Task<Result<SyncStatusMap>> loadMap(QString key) const;
    QCoro::Task<Result<void>> markSyncedIn(QString key, QStringList ids, qint64 timeMs) const;
    QCoro::Task<Result<SyncBaseMap>> loadBase(QString key) const;

    PreferencesStore& m_preferences;
};

} // namespace velkor
