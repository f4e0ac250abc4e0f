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

// What a pull read: the records, and a line for each row that was refused (not typed as a record
// of the kind, or owned by someone else).
template<typename T> struct PulledRecords
{
    QList<PulledRecord<T>> records;
    QStringList refused;
};

// A pulled change that would make a host connect less securely (without TLS, accepting any
// certificate, over a protocol without encryption): kept out of the vault until the user says yes.
template<typename T> struct HeldChange
{
    QString id;
    QString title;  // the local copy's
    QString reason; // how it would connect, e.g. "over FTP without TLS, which is not encrypted"
    T pulled;       // what taking it puts in the vault (a secret that never left already dropped)
    QString updatedAt;
};

// What a run does for one kind of item, decided from the local list, the pulled records and the
// base of the last run (all without I/O):
// - changed on one side since the last sync: that side's copy wins (pushed, or taken here);
// - changed on both sides to different contents: both are kept, the other side's as a copy with
//   an id of its own (carrying only the secrets that came with it), and a notice says so;
// - deleted here and unchanged there: the deletion is pushed, and the base keeps the id until
//   the backend has it; deleted there and unchanged here: deleted here too;
// - deleted on one side and changed on the other: the changed copy is kept, with a notice;
// - a pulled copy taken over a local one keeps a secret that never left this machine only while
//   it still points where the secret was typed for (address, port, user, kind, TLS settings), and
//   one that would lower the host's transport security waits for the user's yes (held).
template<typename T> struct SyncPlan
{
    QList<T> merged;           // the local list after the run
    QList<T> push;             // written to the backend
    QStringList deletions;     // ids marked deleted on the backend
    QStringList notices;       // for the Sync page
    SyncBaseMap base;          // before the pushes; each push then sets its own entry
    int pulled = 0;            // records that are not deleted
    QList<HeldChange<T>> held; // kept as they are here meanwhile, neither pushed nor taken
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
    // Rows with more records than this fail the pull: none of them is believed.
    static constexpr qsizetype kMaxPulledRecords = 10000;

    // A record read from a row, or why the row is no record of the kind: no id, no title (name),
    // or a field of the wrong type.
    static Result<VaultHost> hostFromRow(const BackendJson& row);
    static Result<SshKey> keyFromRow(const BackendJson& row);
    // The pushed id of a pulled record id: after the table and its colon, without the quoting.
    static QString recordKey(const QString& recordId);
    // The item id of a pulled row: the id part of a record keyed by owner and id, else the
    // record key of its id.
    static QString itemIdOfRow(const BackendJson& row);
    // The records of a pull reply owned by `owner` (the signed-in user's record id). Rows that are
    // no record of the kind, or whose owner is another, are refused one by one; a reply that is no
    // list of rows, or holds more than kMaxPulledRecords, fails.
    static Result<PulledRecords<VaultHost>> pulledHosts(const SqlReply& reply, const QString& owner);
    static Result<PulledRecords<SshKey>> pulledKeys(const SqlReply& reply, const QString& owner);
    // The digest of what a push sends of the item (its statement).
    static QString contentHash(const VaultHost& host);
    static QString contentHash(const SshKey& key);
    // copyStamp makes the ids of conflict copies.
    static SyncPlan<VaultHost> planHosts(const QList<VaultHost>& local,
                                         const QList<PulledRecord<VaultHost>>& pulled,
                                         const SyncBaseMap& base, qint64 copyStamp);
    static SyncPlan<SshKey> planKeys(const QList<SshKey>& local, const QList<PulledRecord<SshKey>>& pulled,
                                     const SyncBaseMap& base, qint64 copyStamp);
    // The user's answer to a held change: taken, the pulled copy replaces the local one; not
    // taken, the local copy is pushed back as this machine's (and a notice says so).
    static void resolveHeld(SyncPlan<VaultHost>& plan, const HeldChange<VaultHost>& held, bool take);

    // How securely a host's connection is carried: 0 in the clear, 1 encrypted without checking
    // the peer, 2 encrypted and checked.
    static int transportLevel(const VaultHost& host);
    // Whether a secret typed for `a` may be sent to `b`: the same address, port, user, kind and
    // TLS settings.
    static bool sameTarget(const VaultHost& a, const VaultHost& b);

    // The object rows of the statement at index i of a reply.
    static QList<BackendJson> statementRows(const SqlReply& reply, qsizetype i);
};

} // namespace velkor
