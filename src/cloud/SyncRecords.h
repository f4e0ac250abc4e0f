#pragma once

#include <QSet>

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "cloud/BackendReply.h"
#include "core/Result.h"
#include "core/model/SshKey.h"
#include "core/model/VaultHost.h"

namespace velkor {

// What both sides held of one item after the run that last synced it: the digest of its synced
// fields and the backend's update time of its record. A later run tells from it which side
// changed since; an id kept here whose item is gone locally was deleted here.
struct SyncBase
{
    QString hash;
    QString remoteUpdatedAt;

    bool operator==(const SyncBase&) const = default;
};
using SyncBaseMap = QMap<QString, SyncBase>;

// One record as pulled: the item read from it, whether the record is marked deleted, its update
// time, and the row for the secrets it holds.
template<typename T> struct PulledRecord
{
    T item;
    bool deleted = false;
    QString updatedAt;
    BackendRow row;
};

// What a run does for one kind of item, decided from the local list, the pulled records and the
// base of the last run (all without I/O):
// - changed on one side since the last sync: that side's copy wins (pushed, or taken here);
// - changed on both sides to different contents: both are kept, the other side's as a copy with
//   an id of its own, and a notice says so;
// - deleted here and unchanged there: the deletion is pushed, and the base keeps the id until
//   the backend has it; deleted there and unchanged here: deleted here too;
// - deleted on one side and changed on the other: the changed copy is kept, with a notice.
template<typename T> struct SyncPlan
{
    QList<T> merged;       // the local list after the run
    QList<T> push;         // written to the backend
    QStringList deletions; // ids marked deleted on the backend
    QStringList notices;   // for the Sync page
    SyncBaseMap base;      // before the pushes; each push then sets its own entry
    int pulled = 0;        // records that are not deleted
};

// The sync's statements, the reading of pulled rows and the plan of a run, without any I/O.
class SyncRecords
{
public:
    // deviceOnly: sealed secrets that stay on this machine (sealed under its own vault key, which no
    // other machine holds); they are left out as plain ones are.
    static QString hostStatement(const VaultHost& host, const QSet<QString>& deviceOnly = {});
    static QString keyStatement(const SshKey& key, const QSet<QString>& deviceOnly = {});
    static QString deletionStatement(const QString& table, const QString& id);
    static Result<VaultHost> hostFromRow(const BackendJson& row);
    static SshKey keyFromRow(const BackendJson& row);
    // The pushed id of a pulled record id: after the table and its colon, without the quoting.
    static QString recordKey(const QString& recordId);
    // The item id of a pulled row: the id part of a record keyed by owner and id, else the
    // record key of its id.
    static QString itemIdOfRow(const BackendJson& row);
    // The records of a pull reply; a host row whose flags are not booleans fails.
    static Result<QList<PulledRecord<VaultHost>>> pulledHosts(const SqlReply& reply);
    static QList<PulledRecord<SshKey>> pulledKeys(const SqlReply& reply);
    // The digest of what a push sends of the item (its statement).
    static QString contentHash(const VaultHost& host);
    static QString contentHash(const SshKey& key);
    // copyStamp makes the ids of conflict copies.
    static SyncPlan<VaultHost> planHosts(const QList<VaultHost>& local,
                                         const QList<PulledRecord<VaultHost>>& pulled,
                                         const SyncBaseMap& base, qint64 copyStamp);
    static SyncPlan<SshKey> planKeys(const QList<SshKey>& local, const QList<PulledRecord<SshKey>>& pulled,
                                     const SyncBaseMap& base, qint64 copyStamp);

    // The object rows of the statement at index i of a reply.
    static QList<BackendJson> statementRows(const SqlReply& reply, qsizetype i);
};

} // namespace velkor
