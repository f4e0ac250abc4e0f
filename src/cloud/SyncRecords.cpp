#include "cloud/SyncRecords.h"

#include <QCryptographicHash>
#include <QHash>
#include <QSet>

#include "cloud/SurrealText.h"

namespace velkor {

namespace {

// A secret leaves the machine only empty or sealed.
bool mayLeave(const QString& secret)
{
    return secret.isEmpty() || secret.startsWith(QStringLiteral("velkor-enc-v1|"));
}

QString keyOf(const QString& id, const QString& table)
{
    QString key = id.trimmed();
    const QString prefix = table + QLatin1Char(':');
    if (key.startsWith(prefix))
        key = key.mid(prefix.size());
    return key;
}

QString bool_(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString textOf(const BackendJson& row, const char* field)
{
    return rowText(row, field);
}

Result<bool> flagOf(const BackendJson& row, const char* field)
{
    const auto it = row.find(field);
    if (it == row.end() || it->is_null())
        return false;
    if (!it->is_boolean())
        return makeError(ErrorKind::Format,
                         QStringLiteral("A pulled host's %1 is not a boolean.").arg(QLatin1String(field)));
    return it->get<bool>();
}

// Records are keyed by their owner and the item's id: one account's ids never meet another's.
QString ownedRecord(const QString& table, const QString& key)
{
    return QStringLiteral("type::record(") + surrealString(table) + QStringLiteral(", [$auth, ") +
           surrealString(key) + QStringLiteral("])");
}

QList<BackendJson> objectRows(const QList<BackendJson>& rows)
{
    QList<BackendJson> objects;
    for (const BackendJson& r : rows) {
        if (r.is_object())
            objects.append(r);
    }
    return objects;
}

} // namespace

QList<BackendJson> SyncRecords::statementRows(const SqlReply& reply, qsizetype i)
{
    QList<BackendJson> rows;
    if (!reply.json || !reply.json->is_array() || i >= qsizetype(reply.json->size()))
        return rows;
    const BackendJson& statement = (*reply.json)[size_t(i)];
    if (!statement.is_object())
        return rows;
    const auto result = statement.find("result");
    if (result == statement.end() || !result->is_array())
        return rows;
    return objectRows(QList<BackendJson>(result->begin(), result->end()));
}

namespace {

bool ownerKeyed(const BackendJson& row)
{
    const auto key = row.find("record_key");
    return key != row.end() && key->is_array();
}

QString hashOf(const QString& statement)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(statement.toUtf8(), QCryptographicHash::Sha256).toHex());
}

template<typename T> struct Kind;

template<> struct Kind<VaultHost>
{
    static QString noun() { return QStringLiteral("Host"); }
    static QString name(const VaultHost& h) { return h.title(); }
    // The other side's synced fields over the local copy: what only this machine keeps (group,
    // popularity, SSH and FTP preferences not synced) stays, and so does a secret that never left.
    static VaultHost overlay(const VaultHost& local, const PulledRecord<VaultHost>& remote)
    {
        VaultHost::Fields f = remote.item.fields();
        const VaultHost::Fields& l = local.fields();
        f.groupId = l.groupId;
        f.os = l.os;
        f.popularity = l.popularity;
        f.sshLegacyCompat = l.sshLegacyCompat;
        f.sshPreferredKex = l.sshPreferredKex;
        f.sshPreferredCipher = l.sshPreferredCipher;
        f.ftpImplicitTls = l.ftpImplicitTls;
        f.enableSmartAutocomplete = l.enableSmartAutocomplete;
        f.appTunnelMode = l.appTunnelMode;
        if (!remote.row.contains("password_enc") || !mayLeave(l.password))
            f.password = l.password;
        return VaultHost(std::move(f));
    }
    static VaultHost copy(const VaultHost& h, const QString& id)
    {
        VaultHost::Fields f = h.fields();
        f.id = id;
        f.title += QStringLiteral(" (conflict copy)");
        return VaultHost(std::move(f));
    }
};

template<> struct Kind<SshKey>
{
    static QString noun() { return QStringLiteral("SSH key"); }
    static QString name(const SshKey& k) { return k.name(); }
    static SshKey overlay(const SshKey& local, const PulledRecord<SshKey>& remote)
    {
        SshKey::Fields f{.id = local.id(),
                         .name = remote.item.name(),
                         .privateKeyPem = local.privateKeyPem(),
                         .passphrase = local.passphrase(),
                         .publicKeyOpenSsh = remote.item.publicKeyOpenSsh()};
        if (remote.row.contains("private_key_pem_enc") && mayLeave(local.privateKeyPem()))
            f.privateKeyPem = remote.item.privateKeyPem();
        if (remote.row.contains("passphrase_enc") && mayLeave(local.passphrase()))
            f.passphrase = remote.item.passphrase();
        return SshKey(std::move(f));
    }
    static SshKey copy(const SshKey& k, const QString& id)
    {
        return SshKey(SshKey::Fields{.id = id,
                                     .name = k.name() + QStringLiteral(" (conflict copy)"),
                                     .privateKeyPem = k.privateKeyPem(),
                                     .passphrase = k.passphrase(),
                                     .publicKeyOpenSsh = k.publicKeyOpenSsh()});
    }
};

QString quoted(const QString& name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

template<typename T>
SyncPlan<T> planItems(const QList<T>& localList, const QList<PulledRecord<T>>& pulled,
                      const SyncBaseMap& base, qint64 copyStamp)
{
    using K = Kind<T>;
    SyncPlan<T> plan;
    plan.base = base;
    // A later local item with an id already seen replaces the earlier one in its place.
    QList<T> local;
    QHash<QString, qsizetype> localAt;
    for (const T& item : localList) {
        const auto found = localAt.constFind(item.id());
        if (found != localAt.cend()) {
            local[*found] = item;
        } else {
            localAt.insert(item.id(), local.size());
            local.append(item);
        }
    }
    QHash<QString, qsizetype> remoteAt;
    for (qsizetype i = 0; i < pulled.size(); ++i) {
        if (remoteAt.contains(pulled[i].item.id()))
            continue;
        remoteAt.insert(pulled[i].item.id(), i);
        if (!pulled[i].deleted)
            ++plan.pulled;
    }
    const auto taken = [&](const QString& id) { return localAt.contains(id) || remoteAt.contains(id); };
    QSet<QString> copies;

    for (const T& mine : std::as_const(local)) {
        const QString id = mine.id();
        const std::optional<SyncBase> last =
            base.contains(id) ? std::optional<SyncBase>(base.value(id)) : std::nullopt;
        const QString mineHash = SyncRecords::contentHash(mine);
        const bool changedHere = !last || last->hash != mineHash;
        const auto at = remoteAt.constFind(id);
        if (at == remoteAt.cend()) {
            plan.merged.append(mine);
            plan.push.append(mine);
            continue;
        }
        const PulledRecord<T>& theirs = pulled[*at];
        const bool changedThere = !last || last->remoteUpdatedAt != theirs.updatedAt;
        if (theirs.deleted) {
            if (!changedHere) {
                plan.base.remove(id);
                continue;
            }
            plan.merged.append(mine);
            plan.push.append(mine);
            plan.notices.append(K::noun() + QLatin1Char(' ') + quoted(K::name(mine)) +
                                QStringLiteral(" was deleted on another device after it was changed here; "
                                               "the copy here was kept."));
            continue;
        }
        const T over = K::overlay(mine, theirs);
        const QString overHash = SyncRecords::contentHash(over);
        if (overHash == mineHash) {
            plan.merged.append(mine);
            plan.base.insert(id, SyncBase{mineHash, theirs.updatedAt});
        } else if (!changedHere) {
            plan.merged.append(over);
            plan.base.insert(id, SyncBase{overHash, theirs.updatedAt});
        } else if (!changedThere) {
            plan.merged.append(mine);
            plan.push.append(mine);
        } else {
            QString copyId = id + QStringLiteral("-copy-") + QString::number(copyStamp);
            while (taken(copyId) || copies.contains(copyId))
                copyId += QStringLiteral("-1");
            copies.insert(copyId);
            const T copy = K::copy(over, copyId);
            plan.merged.append(mine);
            plan.merged.append(copy);
            plan.push.append(mine);
            plan.push.append(copy);
            plan.notices.append(K::noun() + QLatin1Char(' ') + quoted(K::name(mine)) +
                                QStringLiteral(" was changed here and on another device; both were kept, the "
                                               "other one as ") +
                                quoted(K::name(copy)) + QLatin1Char('.'));
        }
    }
    for (qsizetype i = 0; i < pulled.size(); ++i) {
        const PulledRecord<T>& theirs = pulled[i];
        const QString id = theirs.item.id();
        if (localAt.contains(id) || remoteAt.value(id) != i)
            continue;
        if (theirs.deleted) {
            plan.base.remove(id);
            continue;
        }
        if (!base.contains(id)) {
            plan.merged.append(theirs.item);
            plan.base.insert(id, SyncBase{SyncRecords::contentHash(theirs.item), theirs.updatedAt});
        } else if (base.value(id).remoteUpdatedAt != theirs.updatedAt) {
            plan.merged.append(theirs.item);
            plan.base.insert(id, SyncBase{SyncRecords::contentHash(theirs.item), theirs.updatedAt});
            plan.notices.append(K::noun() + QLatin1Char(' ') + quoted(K::name(theirs.item)) +
                                QStringLiteral(" was deleted here and changed on another device; the changed "
                                               "copy was kept."));
        } else {
            // Kept in the base until the backend has the deletion.
            plan.deletions.append(id);
        }
    }
    for (const QString& id : base.keys()) {
        if (!localAt.contains(id) && !remoteAt.contains(id))
            plan.base.remove(id);
    }
    return plan;
}

} // namespace

QString SyncRecords::recordKey(const QString& recordId)
{
    const qsizetype colon = recordId.indexOf(QLatin1Char(':'));
    QString key = colon < 0 ? recordId : recordId.mid(colon + 1);
    const auto unquote = [&key](QChar open, QChar close) {
        if (key.size() >= 2 && key.startsWith(open) && key.endsWith(close)) {
            const QString inner = key.mid(1, key.size() - 2);
            QString plain;
            for (qsizetype i = 0; i < inner.size(); ++i) {
                if (inner.at(i) == QLatin1Char('\\') && i + 1 < inner.size())
                    ++i;
                plain += inner.at(i);
            }
            key = plain;
        }
    };
    unquote(QChar(0x27E8), QChar(0x27E9));
    unquote(QLatin1Char('`'), QLatin1Char('`'));
    return key;
}

QString SyncRecords::hostStatement(const VaultHost& host, const QSet<QString>& deviceOnly)
{
    QStringList tags;
    for (const HostTag& tag : host.tags())
        tags.append(QStringLiteral("{ name: ") + surrealString(tag.name()) +
                    QStringLiteral(", colorValue: ") + QString::number(tag.colorValue()) +
                    QStringLiteral(" }"));
    QString s = QStringLiteral("UPSERT ") +
                ownedRecord(QStringLiteral("host"), keyOf(host.id(), QStringLiteral("host"))) +
                QStringLiteral(" SET owner = $auth, team = NONE, kind = ") +
                surrealString(enumName(host.kind())) + QStringLiteral(", title = ") +
                surrealString(host.title()) + QStringLiteral(", subtitle = ") +
                surrealString(host.subtitle()) + QStringLiteral(", host = ") + surrealString(host.host()) +
                QStringLiteral(", port = ") + QString::number(host.port()) + QStringLiteral(", username = ") +
                surrealString(host.username()) + QStringLiteral(", tags = [") +
                tags.join(QStringLiteral(", ")) + QStringLiteral("], ssh_key_id = ") +
                (host.sshKeyId() ? surrealString(*host.sshKeyId()) : QStringLiteral("NONE"));
    if (mayLeave(host.password()) && !deviceOnly.contains(host.password()))
        s += QStringLiteral(", password_enc = ") + surrealString(host.password());
    s += QStringLiteral(", ftp_use_explicit_tls = ") + bool_(host.ftpUseExplicitTls()) +
         QStringLiteral(", ftp_allow_insecure_tls = ") + bool_(host.ftpAllowInsecureTls()) +
         QStringLiteral(", ftp_data_mode = ") + surrealString(enumName(host.ftpDataMode())) +
         QStringLiteral(", ftp_passive_nat_workaround = ") + bool_(host.ftpPassiveNatWorkaround()) +
         QStringLiteral(", ftp_tls_domain = ") + surrealString(host.ftpTlsDomain()) +
         QStringLiteral(", deleted = false, updated_at = time::now() RETURN id, updated_at;");
    return s;
}

QString SyncRecords::keyStatement(const SshKey& key, const QSet<QString>& deviceOnly)
{
    QString s = QStringLiteral("UPSERT ") +
                ownedRecord(QStringLiteral("ssh_key"), keyOf(key.id(), QStringLiteral("ssh_key"))) +
                QStringLiteral(" SET owner = $auth, team = NONE, name = ") + surrealString(key.name());
    if (mayLeave(key.privateKeyPem()) && !deviceOnly.contains(key.privateKeyPem()))
        s += QStringLiteral(", private_key_pem_enc = ") + surrealString(key.privateKeyPem());
    if (mayLeave(key.passphrase()) && !deviceOnly.contains(key.passphrase()))
        s += QStringLiteral(", passphrase_enc = ") + surrealString(key.passphrase());
    s += QStringLiteral(", public_key_openssh = ") + surrealString(key.publicKeyOpenSsh()) +
         QStringLiteral(", deleted = false, updated_at = time::now() RETURN id, updated_at;");
    return s;
}

QString SyncRecords::deletionStatement(const QString& table, const QString& id)
{
    // Records written before they were keyed by owner are marked too.
    const QString key = keyOf(id, table);
    return QStringLiteral("UPDATE ") + ownedRecord(table, key) + QStringLiteral(", ") +
           surrealRecord(table, key) +
           QStringLiteral(" SET deleted = true, updated_at = time::now() WHERE owner = $auth RETURN id;");
}

QString SyncRecords::itemIdOfRow(const BackendJson& row)
{
    const auto key = row.find("record_key");
    if (key != row.end()) {
        if (key->is_array() && key->size() == 2 && (*key)[1].is_string())
            return QString::fromStdString((*key)[1].get<std::string>());
        if (key->is_string())
            return QString::fromStdString(key->get<std::string>());
    }
    const auto idValue = row.find("id");
    return recordKey(surrealRecordId(idValue == row.end() ? nullptr : &*idValue));
}

QString SyncRecords::contentHash(const VaultHost& host)
{
    return hashOf(hostStatement(host));
}

QString SyncRecords::contentHash(const SshKey& key)
{
    return hashOf(keyStatement(key));
}

namespace {

bool deletedFlag(const BackendJson& row)
{
    const auto it = row.find("deleted");
    return it != row.end() && it->is_boolean() && it->get<bool>();
}

// One record per item id: a record keyed by owner wins over one written before that.
template<typename T>
void addPulled(QList<PulledRecord<T>>& records, QHash<QString, qsizetype>& at, PulledRecord<T> record)
{
    const QString id = record.item.id();
    const auto found = at.constFind(id);
    if (found == at.cend()) {
        at.insert(id, records.size());
        records.append(std::move(record));
    } else if (ownerKeyed(record.row) && !ownerKeyed(records[*found].row)) {
        records[*found] = std::move(record);
    }
}

} // namespace

Result<QList<PulledRecord<VaultHost>>> SyncRecords::pulledHosts(const SqlReply& reply)
{
    QList<PulledRecord<VaultHost>> records;
    QHash<QString, qsizetype> at;
    for (const BackendJson& row : objectRows(surrealResultRows(reply))) {
        Result<VaultHost> host = hostFromRow(row);
        if (!host)
            return host.error();
        addPulled(records, at,
                  PulledRecord<VaultHost>{std::move(host).value(), deletedFlag(row),
                                          rowText(row, "updated_at"), row});
    }
    return records;
}

QList<PulledRecord<SshKey>> SyncRecords::pulledKeys(const SqlReply& reply)
{
    QList<PulledRecord<SshKey>> records;
    QHash<QString, qsizetype> at;
    for (const BackendJson& row : objectRows(surrealResultRows(reply)))
        addPulled(records, at,
                  PulledRecord<SshKey>{keyFromRow(row), deletedFlag(row), rowText(row, "updated_at"), row});
    return records;
}

SyncPlan<VaultHost> SyncRecords::planHosts(const QList<VaultHost>& local,
                                           const QList<PulledRecord<VaultHost>>& pulled,
                                           const SyncBaseMap& base, qint64 copyStamp)
{
    return planItems(local, pulled, base, copyStamp);
}

SyncPlan<SshKey> SyncRecords::planKeys(const QList<SshKey>& local, const QList<PulledRecord<SshKey>>& pulled,
                                       const SyncBaseMap& base, qint64 copyStamp)
{
    return planItems(local, pulled, base, copyStamp);
}

Result<VaultHost> SyncRecords::hostFromRow(const BackendJson& row)
{
    VaultHost::Fields f;
    f.id = itemIdOfRow(row);
    f.kind = parseConnectionKind(textOf(row, "kind"));
    f.os = parseHostOs(textOf(row, "os"));
    const auto tags = row.find("tags");
    if (tags != row.end() && tags->is_array()) {
        for (const BackendJson& t : *tags) {
            if (t.is_string()) {
                f.tags.append(HostTag(QString::fromStdString(t.get<std::string>())));
            } else if (t.is_object()) {
                Result<HostTag> tag = HostTag::fromJson(t);
                if (tag)
                    f.tags.append(std::move(tag).value());
            }
        }
    }
    const auto port = row.find("port");
    std::optional<qint64> portValue;
    if (port != row.end() && port->is_number_integer())
        portValue = port->get<qint64>();
    else if (bool ok = false; port != row.end()) {
        const qint64 n = textOf(row, "port").trimmed().toLongLong(&ok);
        if (ok)
            portValue = n;
    }
    f.port = portValue.value_or(defaultPort(f.kind));
    const QString keyId = textOf(row, "ssh_key_id");
    if (!keyId.trimmed().isEmpty())
        f.sshKeyId = keyId;
    f.ftpDataMode = parseFtpDataMode(textOf(row, "ftp_data_mode"));
    f.title = textOf(row, "title");
    f.subtitle = textOf(row, "subtitle");
    f.host = textOf(row, "host");
    f.username = textOf(row, "username");
    f.ftpTlsDomain = textOf(row, "ftp_tls_domain");
    f.password = textOf(row, "password_enc");
    for (auto [field, target] : {std::pair{"ftp_use_explicit_tls", &f.ftpUseExplicitTls},
                                 std::pair{"ftp_allow_insecure_tls", &f.ftpAllowInsecureTls},
                                 std::pair{"ftp_passive_nat_workaround", &f.ftpPassiveNatWorkaround}}) {
        const Result<bool> flag = flagOf(row, field);
        if (!flag)
            return flag.error();
        *target = flag.value();
    }
    return VaultHost(std::move(f));
}

SshKey SyncRecords::keyFromRow(const BackendJson& row)
{
    return SshKey(SshKey::Fields{.id = itemIdOfRow(row),
                                 .name = textOf(row, "name"),
                                 .privateKeyPem = textOf(row, "private_key_pem_enc"),
                                 .passphrase = textOf(row, "passphrase_enc"),
                                 .publicKeyOpenSsh = textOf(row, "public_key_openssh")});
}

} // namespace velkor
