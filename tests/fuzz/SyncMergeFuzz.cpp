// The sync's merge over hostile pulled rows: the overlay of a pulled copy on a local one, conflict
// copies and held changes. Local copies of the pulled items hold a secret that never left this
// machine and, by the selector bytes, other addresses, kinds and TLS settings, and a base that
// says which side changed. Whatever the rows say: a local secret stays only with a host that still
// points where it was typed for, no conflict copy carries one, no host here connects less securely
// than before unless the user took the change, and the plan keeps every item once.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include "cloud/BackendReply.h"
#include "cloud/SyncRecords.h"

namespace {

using namespace velkor;

const QString kLocalSecret = QStringLiteral("local-secret-");

void require(bool holds)
{
    if (!holds)
        __builtin_trap();
}

// What the local copy of a pulled item looks like: bits 0-1 whether it exists and is changed
// here, bits 2-4 which of its address, kind and TLS settings differ from the pulled copy.
VaultHost localOf(const VaultHost& pulled, qsizetype i, std::uint8_t bits)
{
    VaultHost::Fields f = pulled.fields();
    if (bits & 2)
        f.title += QStringLiteral(" here");
    if (bits & 4)
        f.host = QStringLiteral("local.example");
    if (bits & 8)
        f.kind = f.kind == ConnectionKind::Ftp ? ConnectionKind::Sftp : ConnectionKind::Ftp;
    if (bits & 16) {
        f.ftpUseExplicitTls = !f.ftpUseExplicitTls;
        f.ftpAllowInsecureTls = false;
    }
    f.password = kLocalSecret + QString::number(i);
    return VaultHost(std::move(f));
}

template<typename T> void checkIds(const SyncPlan<T>& plan)
{
    QSet<QString> kept;
    for (const T& item : plan.merged) {
        require(!kept.contains(item.id()));
        kept.insert(item.id());
    }
    for (const T& item : plan.push)
        require(kept.contains(item.id()));
}

// The secret and security rules over a plan, against the local list it was made from.
void checkHosts(const SyncPlan<VaultHost>& plan, const QHash<QString, VaultHost>& local, bool tookHeld)
{
    checkIds(plan);
    QSet<QString> held;
    for (const HeldChange<VaultHost>& h : plan.held) {
        held.insert(h.id);
        require(local.contains(h.id));
        require(!h.pulled.password().startsWith(kLocalSecret) ||
                SyncRecords::sameTarget(local[h.id], h.pulled));
    }
    for (const VaultHost& h : plan.merged) {
        const auto mine = local.constFind(h.id());
        if (mine == local.cend()) {
            // Conflict copies and items new here: none holds a secret typed on this machine.
            require(!h.password().startsWith(kLocalSecret));
            continue;
        }
        if (h.password().startsWith(kLocalSecret)) {
            require(h.password() == mine->password());
            require(SyncRecords::sameTarget(*mine, h));
        }
        if (!tookHeld)
            require(SyncRecords::transportLevel(h) >= SyncRecords::transportLevel(*mine));
        if (held.contains(h.id()))
            require(h.toJson() == mine->toJson());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const QByteArray body(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    const SqlReply reply = parseSqlReply(QString::fromUtf8(body));
    const QString owner = QStringLiteral("user:u");
    // A row may hold any text, the local secrets' too; such a row proves nothing of where a secret
    // came from, so it is left out.
    const auto mimics = [](const QString& secret) { return secret.contains(kLocalSecret); };
    const Result<PulledRecords<VaultHost>> hosts = SyncRecords::pulledHosts(reply, owner);
    if (hosts) {
        for (const PulledRecord<VaultHost>& r : hosts->records) {
            if (mimics(r.item.password()))
                return 0;
        }
    }
    const Result<PulledRecords<SshKey>> keys = SyncRecords::pulledKeys(reply, owner);
    if (keys) {
        for (const PulledRecord<SshKey>& r : keys->records) {
            if (mimics(r.item.privateKeyPem()) || mimics(r.item.passphrase()))
                return 0;
        }
    }
    if (hosts) {
        QList<VaultHost> localList;
        QHash<QString, VaultHost> local;
        SyncBaseMap base;
        for (qsizetype i = 0; i < hosts->records.size(); ++i) {
            const PulledRecord<VaultHost>& r = hosts->records[i];
            const std::uint8_t bits = std::uint8_t(data[0] >> (i % 3) | data[1] << (i % 5));
            if (!(bits & 1) || local.contains(r.item.id()))
                continue;
            const VaultHost mine = localOf(r.item, i, bits);
            localList.append(mine);
            local.insert(mine.id(), mine);
            // Unchanged here: the base holds the local copy without the edit bit's change.
            VaultHost::Fields synced = mine.fields();
            if (bits & 2)
                synced.title.chop(5);
            base.insert(mine.id(), SyncBase{SyncRecords::contentHash(VaultHost(synced)),
                                            bits & 32 ? r.updatedAt : QString()});
        }
        SyncPlan<VaultHost> plan = SyncRecords::planHosts(localList, hosts->records, base, 7);
        checkHosts(plan, local, false);
        // Refused or taken, the rules still hold.
        SyncPlan<VaultHost> kept = plan;
        SyncPlan<VaultHost> taken = plan;
        for (const HeldChange<VaultHost>& h : QList<HeldChange<VaultHost>>(plan.held)) {
            SyncRecords::resolveHeld(kept, h, false);
            SyncRecords::resolveHeld(taken, h, true);
        }
        require(kept.held.isEmpty() && taken.held.isEmpty());
        checkHosts(kept, local, false);
        checkHosts(taken, local, true);
    }

    if (keys) {
        QList<SshKey> localKeys;
        QSet<QString> ids;
        SyncBaseMap base;
        for (const PulledRecord<SshKey>& r : keys->records) {
            if (ids.contains(r.item.id()))
                continue;
            ids.insert(r.item.id());
            SshKey mine(SshKey::Fields{.id = r.item.id(),
                                       .name = r.item.name() + QStringLiteral(" here"),
                                       .privateKeyPem = kLocalSecret + QStringLiteral("key"),
                                       .passphrase = kLocalSecret + QStringLiteral("pass"),
                                       .publicKeyOpenSsh = r.item.publicKeyOpenSsh()});
            localKeys.append(mine);
            base.insert(mine.id(), SyncBase{QStringLiteral("old"), data[0] & 1 ? r.updatedAt : QString()});
        }
        const SyncPlan<SshKey> plan = SyncRecords::planKeys(localKeys, keys->records, base, 7);
        checkIds(plan);
        for (const SshKey& k : plan.merged) {
            if (!ids.contains(k.id())) {
                require(!k.privateKeyPem().startsWith(kLocalSecret));
                require(!k.passphrase().startsWith(kLocalSecret));
            }
        }
    }
    return 0;
}
