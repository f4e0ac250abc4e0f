// The sync's readers of pulled rows over any reply a backend could send, then the plan of a run
// over what they read against local lists and a base made from it. The plan never loses an item:
// ids stay unique, everything pushed is kept here, nothing deleted is kept.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QSet>
#include <QString>

#include "cloud/BackendReply.h"
#include "cloud/SyncRecords.h"

namespace {

using namespace velkor;

template<typename T> void checkPlan(const SyncPlan<T>& plan)
{
    QSet<QString> kept;
    for (const T& item : plan.merged) {
        if (kept.contains(item.id()))
            __builtin_trap();
        kept.insert(item.id());
    }
    for (const T& item : plan.push) {
        if (!kept.contains(item.id()))
            __builtin_trap();
    }
    for (const QString& id : plan.deletions) {
        if (kept.contains(id) || !plan.base.contains(id))
            __builtin_trap();
    }
}

// Local lists and a base from the pulled items: the selector byte decides which items exist here,
// which are changed here, and which the last run knew.
template<typename T, typename Changed>
void planOver(const QList<PulledRecord<T>>& pulled, std::uint8_t selector, Changed changed,
              SyncPlan<T> (*plan)(const QList<T>&, const QList<PulledRecord<T>>&, const SyncBaseMap&, qint64))
{
    QList<T> local;
    SyncBaseMap base;
    for (qsizetype i = 0; i < pulled.size(); ++i) {
        const int bits = (selector >> (i % 4) * 2) & 3;
        const T& item = pulled[i].item;
        if (bits & 1)
            local.append(bits & 2 ? changed(item) : item);
        if (bits != 2)
            base.insert(item.id(),
                        SyncBase{SyncRecords::contentHash(item), i % 3 ? pulled[i].updatedAt : QString()});
    }
    checkPlan(plan(local, pulled, base, 7));
    checkPlan(plan(local + local, pulled + pulled, base, 7));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray body(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const SqlReply reply = parseSqlReply(QString::fromUtf8(body));
    (void)SyncRecords::statementRows(reply, 0);
    (void)SyncRecords::statementRows(reply, 1);
    // The owner of the corpus's rows; others are refused.
    const QString owner = QStringLiteral("user:u");
    const Result<PulledRecords<VaultHost>> hosts = SyncRecords::pulledHosts(reply, owner);
    if (hosts) {
        for (const PulledRecord<VaultHost>& r : hosts->records)
            (void)SyncRecords::hostStatement(r.item);
        planOver<VaultHost>(
            hosts->records, data[0],
            [](const VaultHost& h) {
                VaultHost::Fields f = h.fields();
                f.title += QStringLiteral(" edited");
                return VaultHost(std::move(f));
            },
            &SyncRecords::planHosts);
    }
    const Result<PulledRecords<SshKey>> pulledKeys = SyncRecords::pulledKeys(reply, owner);
    const QList<PulledRecord<SshKey>> keys = pulledKeys ? pulledKeys->records : QList<PulledRecord<SshKey>>();
    for (const PulledRecord<SshKey>& r : keys)
        (void)SyncRecords::keyStatement(r.item);
    planOver<SshKey>(
        keys, data[0],
        [](const SshKey& k) {
            return SshKey(SshKey::Fields{.id = k.id(),
                                         .name = k.name() + QStringLiteral(" edited"),
                                         .privateKeyPem = k.privateKeyPem(),
                                         .passphrase = k.passphrase(),
                                         .publicKeyOpenSsh = k.publicKeyOpenSsh()});
        },
        &SyncRecords::planKeys);
    return 0;
}
