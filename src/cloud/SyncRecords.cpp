/*
 * Turns hosts and SSH keys into backend statements, reads pulled rows back into items, and merges
 * both sides against the base of the last sync. Rows pass type and owner checks first, then the
 * planner compares each item's content hash and backend time with its base and sorts it into kept,
 * pushed, deleted, copied or held. A held host change waits in the plan until it is answered, and
 * that answer must be applied before the plan is used. The hash is taken over the statement text
 * itself, so what is sent and what counts as a change stay the same thing.
 */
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

// An id may come with its table in front: "host:abc" and "abc" both give "abc" for the table host,
// so they reach the same record. A prefix of another table stays part of the key.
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

// A row's field as the record reads it: absent and null are "not given"; any other type than the
// one named refuses the row.
Error wrongType(const char* field, const char* what)
{
    // The message is a clause, because refusal() puts it after its own words: Host record "abc"
    // from the backend was refused: its "port" is not a port number.
    return makeError(ErrorKind::Format,
                     QStringLiteral("its \"%1\" is not %2").arg(QLatin1String(field), QLatin1String(what)));
}

bool given(const BackendJson& row, const char* field)
{
    const auto it = row.find(field);
    return it != row.end() && !it->is_null();
}

std::optional<Error> checkText(const BackendJson& row, const char* field)
{
    if (given(row, field) && !row.find(field)->is_string())
        return wrongType(field, "text");
    return std::nullopt;
}

Result<bool> flagOf(const BackendJson& row, const char* field)
{
    // Absent and null read as false, but a number or a text such as "true" is an error rather than
    // a guess.
    if (!given(row, field))
        return false;
    const auto it = row.find(field);
    if (!it->is_boolean())
        return wrongType(field, "true or false");
    return it->get<bool>();
}

// Records are keyed by their owner and the item's id: one account's ids never meet another's.
QString ownedRecord(const QString& table, const QString& key)
{
    // For table host and key abc this gives type::record("host", [$auth, "abc"]). $auth stays
    // outside the quotes so that the backend fills in the signed-in user.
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

// Gives an empty list for a missing statement, a result that is no array or a reply without JSON,
// so a caller cannot tell these from a statement that matched nothing. Entries that are no objects
// are dropped silently, whereas a pull goes through pullRows, which keeps them so that they can be
// reported.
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

// The hex digest is what the base stores as an item's content; it is compared for equality only.
QString hashOf(const QString& statement)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(statement.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// What planItems needs to know about an item type. There is no general definition, so planning a
// type without its own specialisation does not compile.
template<typename T> struct Kind;

// A secret came with the record: the row names it (an empty one too).
bool travelled(const BackendJson& row, const char* field)
{
    const auto it = row.find(field);
    // An empty text counts as sent, so a password cleared on another device can be cleared here;
    // null counts as not sent.
    return it != row.end() && it->is_string();
}

template<> struct Kind<VaultHost>
{
    static QString noun() { return QStringLiteral("Host"); }
    static QString name(const VaultHost& h) { return h.title(); }
    // The other side's synced fields over the local copy: what only this machine keeps (group,
    // popularity, SSH and FTP preferences not synced) stays. The password: the one that came with
    // the record where the local one may travel too or the record points elsewhere; else the local
    // one, but only while the record still points where it was typed for.
    static VaultHost overlay(const VaultHost& local, const PulledRecord<VaultHost>& remote)
    {
        // The fields restored from the local copy below are ones hostStatement does not send. A
        // new field that is not synced must be added to them, or each accepted pull would reset
        // it; a new synced field belongs in hostStatement and hostFromRow instead.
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
        VaultHost over(std::move(f));
        // Compared after the local fields are back, since ftpImplicitTls is part of the target and
        // is not synced.
        const bool same = SyncRecords::sameTarget(local, over);
        // Stays empty if neither case below applies. A local password that may not leave is kept
        // while the target is the same, even if the record brings one; if the record names another
        // server, its own password is used, or none when it brought none.
        QString password;
        if (travelled(remote.row, "password_enc") && (mayLeave(l.password) || !same))
            password = remote.item.password();
        else if (same)
            password = l.password;
        return over.copyWith({.password = password});
    }
    // The other side's copy beside the local one: only what came with the record.
    static VaultHost copy(const VaultHost& local, const PulledRecord<VaultHost>& remote, const QString& id)
    {
        VaultHost::Fields f = overlay(local, remote).fields();
        f.id = id;
        f.title += QStringLiteral(" (conflict copy)");
        // The overlay may have kept the local password, which must not end up in a copy of the
        // other side's settings, so the password is set again from the row alone.
        f.password = travelled(remote.row, "password_enc") ? remote.item.password() : QString();
        return VaultHost(std::move(f));
    }
    // How the pulled copy would connect when that is less secure than the local one.
    static std::optional<QString> lowers(const VaultHost& local, const VaultHost& over)
    {
        // Equal levels pass: a change from Telnet to FTP without TLS goes from 0 to 0 and is not
        // held, while one from SSH to Telnet goes from 2 to 0 and is.
        if (SyncRecords::transportLevel(over) >= SyncRecords::transportLevel(local))
            return std::nullopt;
        switch (over.kind()) {
        case ConnectionKind::Telnet:
            return QStringLiteral("over Telnet, which is not encrypted");
        case ConnectionKind::Ftp:
            // Level 2 has already returned above, so an FTP host is at 0 or 1 here.
            return SyncRecords::transportLevel(over) == 0
                       ? QStringLiteral("over FTP without TLS, which is not encrypted")
                       : QStringLiteral("over FTP with TLS that accepts any certificate");
        default:
            return QStringLiteral("less securely");
        }
    }
};

template<> struct Kind<SshKey>
{
    static QString noun() { return QStringLiteral("SSH key"); }
    static QString name(const SshKey& k) { return k.name(); }
    static SshKey overlay(const SshKey& local, const PulledRecord<SshKey>& remote)
    {
        // The name and public key come from the record, the two secrets from this machine. Each
        // secret is then replaced on its own, and only if the row brought it and the local one may
        // leave; a private key kept in plain form here is not overwritten by a pull.
        SshKey::Fields f{.id = local.id(),
                         .name = remote.item.name(),
                         .privateKeyPem = local.privateKeyPem(),
                         .passphrase = local.passphrase(),
                         .publicKeyOpenSsh = remote.item.publicKeyOpenSsh()};
        if (travelled(remote.row, "private_key_pem_enc") && mayLeave(local.privateKeyPem()))
            f.privateKeyPem = remote.item.privateKeyPem();
        if (travelled(remote.row, "passphrase_enc") && mayLeave(local.passphrase()))
            f.passphrase = remote.item.passphrase();
        return SshKey(std::move(f));
    }
    // Takes nothing from the local key: a secret the row did not bring is left empty, so the copy
    // does not pair one key's name with another key's private part.
    static SshKey copy(const SshKey&, const PulledRecord<SshKey>& remote, const QString& id)
    {
        const SshKey& k = remote.item;
        return SshKey(SshKey::Fields{
            .id = id,
            .name = k.name() + QStringLiteral(" (conflict copy)"),
            .privateKeyPem = travelled(remote.row, "private_key_pem_enc") ? k.privateKeyPem() : QString(),
            .passphrase = travelled(remote.row, "passphrase_enc") ? k.passphrase() : QString(),
            .publicKeyOpenSsh = k.publicKeyOpenSsh()});
    }
    // No key change is held back for a question.
    static std::optional<QString> lowers(const SshKey&, const SshKey&) { return std::nullopt; }
};

QString quoted(const QString& name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// Merges three states by id: the local items, the pulled records and the base of the last sync. A
// content hash that differs from the base means changed here, and a backend time that differs
// means changed there. Nothing is sent or stored; the plan only says what to do. The base entries
// of pushed items are left as they were, so while that base is kept, an item whose push failed
// still counts as changed in the next run.
template<typename T>
SyncPlan<T> planItems(const QList<T>& localList, const QList<PulledRecord<T>>& pulled,
                      const SyncBaseMap& base, qint64 copyStamp)
{
    using K = Kind<T>;
    SyncPlan<T> plan;
    plan.base = base;
    // A later local item with an id already seen replaces the earlier one in its place.
    QList<T> local;
    // Maps an id to its position in local: the items a, b and a newer a give the list newer a, b.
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
        // The first record of an id counts and later ones are ignored; the second loop below
        // applies the same rule through the stored position. Deleted records are not counted as
        // pulled.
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
        // Without a base entry the item counts as changed on both sides. On a first sync, equal
        // content then only gets a base entry, and different content becomes a conflict copy.
        const std::optional<SyncBase> last =
            base.contains(id) ? std::optional<SyncBase>(base.value(id)) : std::nullopt;
        // A secret that may not leave is not in the statement, so changing only such a secret does
        // not change the hash.
        const QString mineHash = SyncRecords::contentHash(mine);
        const bool changedHere = !last || last->hash != mineHash;
        const auto at = remoteAt.constFind(id);
        // A record missing from the pull is not taken as a deletion, even if the base knows it:
        // only the deleted flag removes a local item. The item is kept and sent again.
        if (at == remoteAt.cend()) {
            plan.merged.append(mine);
            plan.push.append(mine);
            continue;
        }
        const PulledRecord<T>& theirs = pulled[*at];
        // Times are compared as equal or not, never as earlier or later, so the clocks of the
        // devices do not matter.
        const bool changedThere = !last || last->remoteUpdatedAt != theirs.updatedAt;
        if (theirs.deleted) {
            // Unchanged here, so the deletion is taken: the item is left out of merged and
            // forgotten in the base.
            if (!changedHere) {
                plan.base.remove(id);
                continue;
            }
            plan.merged.append(mine);
            // The push writes deleted = false, which brings the record back for the other devices
            // as well.
            plan.push.append(mine);
            plan.notices.append(K::noun() + QLatin1Char(' ') + quoted(K::name(mine)) +
                                QStringLiteral(" was deleted on another device after it was changed here; "
                                               "the copy here was kept."));
            continue;
        }
        const T over = K::overlay(mine, theirs);
        const QString overHash = SyncRecords::contentHash(over);
        // This must come before the conflict cases: the same edit made on both devices would
        // otherwise produce a copy. The local item is kept, because the hash does not cover its
        // unsynced fields and plain secrets.
        if (overHash == mineHash) {
            plan.merged.append(mine);
            plan.base.insert(id, SyncBase{mineHash, theirs.updatedAt});
        } else if (!changedHere) {
            if (std::optional<QString> why = K::lowers(mine, over)) {
                // The local copy stays, its base too, until the user answers.
                plan.merged.append(mine);
                plan.held.append(HeldChange<T>{id, K::name(mine), *why, over, theirs.updatedAt});
                continue;
            }
            plan.merged.append(over);
            plan.base.insert(id, SyncBase{overHash, theirs.updatedAt});
        } else if (!changedThere) {
            plan.merged.append(mine);
            plan.push.append(mine);
        } else {
            // With id h1 and stamp 5 the copy is h1-copy-5, then h1-copy-5-1 if that is taken,
            // then h1-copy-5-1-1. The copies set is needed because ids given out earlier in this
            // loop are in neither of the two maps.
            QString copyId = id + QStringLiteral("-copy-") + QString::number(copyStamp);
            while (taken(copyId) || copies.contains(copyId))
                copyId += QStringLiteral("-1");
            copies.insert(copyId);
            const T copy = K::copy(mine, theirs, copyId);
            plan.merged.append(mine);
            plan.merged.append(copy);
            // The local version overwrites the shared record, and the other side's version goes up
            // under its new id, so both reach the other devices.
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
        // Items with a local counterpart were settled above, and a repeated id is handled only at
        // its first position.
        if (localAt.contains(id) || remoteAt.value(id) != i)
            continue;
        if (theirs.deleted) {
            plan.base.remove(id);
            continue;
        }
        // No local item and no base entry means the item is new from another device. With a base
        // entry it was here once and has been deleted since: if the base holds time t1 and the
        // record still says t1, the deletion goes out; if it says t2, the item was changed after
        // the last sync and comes back.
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
    // Walks the original base, since plan.base is changed in the loop. An entry that neither side
    // has any more would only grow the stored base, and would make a later record with that id
    // look like one deleted here.
    for (const QString& id : base.keys()) {
        if (!localAt.contains(id) && !remoteAt.contains(id))
            plan.base.remove(id);
    }
    return plan;
}

} // namespace

// Cuts at the first colon, so later colons stay in the key, then removes angle brackets or
// backticks around it: host:⟨web-1⟩ gives web-1. Text without a colon is taken as the key itself.
QString SyncRecords::recordKey(const QString& recordId)
{
    const qsizetype colon = recordId.indexOf(QLatin1Char(':'));
    QString key = colon < 0 ? recordId : recordId.mid(colon + 1);
    const auto unquote = [&key](QChar open, QChar close) {
        // The size check keeps a key that is one single backtick from counting as both its opening
        // and closing quote.
        if (key.size() >= 2 && key.startsWith(open) && key.endsWith(close)) {
            const QString inner = key.mid(1, key.size() - 2);
            QString plain;
            for (qsizetype i = 0; i < inner.size(); ++i) {
                // A backslash is dropped and the character after it taken as it is; one at the
                // very end has nothing to escape and stays.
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

// contentHash is taken over this text. A change to its fields, order or even spacing makes the
// stored hashes differ, so each host already in the base would count as changed here at the next
// sync. The update time is written as a call for the backend to evaluate, which keeps the text the
// same from one run to the next.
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
    // A secret that may not go is left out rather than sent empty, so the value the backend holds
    // is not overwritten. A truly empty password passes the test and is sent, which clears it
    // there.
    if (mayLeave(host.password()) && !deviceOnly.contains(host.password()))
        s += QStringLiteral(", password_enc = ") + surrealString(host.password());
    // deleted = false revives a record marked as deleted. The returned updated_at is the backend's
    // own time, the kind of value a base entry compares with.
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
    // The private key and the passphrase are judged separately: one can be sent while the other is
    // withheld, and the withheld one is not named in the statement.
    if (mayLeave(key.privateKeyPem()) && !deviceOnly.contains(key.privateKeyPem()))
        s += QStringLiteral(", private_key_pem_enc = ") + surrealString(key.privateKeyPem());
    if (mayLeave(key.passphrase()) && !deviceOnly.contains(key.passphrase()))
        s += QStringLiteral(", passphrase_enc = ") + surrealString(key.passphrase());
    s += QStringLiteral(", public_key_openssh = ") + surrealString(key.publicKeyOpenSsh()) +
         QStringLiteral(", deleted = false, updated_at = time::now() RETURN id, updated_at;");
    return s;
}

// Marks the record instead of removing it, so other devices still pull it and learn of the
// deletion. For h1 it names both type::record("host", [$auth, "h1"]) and type::record("host",
// "h1"); the second form carries no owner in its id, so the owner condition keeps another
// account's record from being marked.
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
        // An owner-keyed record has the pair of owner and item id as its key, and the second part
        // is the id the local item uses. A key of any other shape falls through to the id field.
        if (key->is_array() && key->size() == 2 && (*key)[1].is_string())
            return QString::fromStdString((*key)[1].get<std::string>());
        if (key->is_string())
            return QString::fromStdString(key->get<std::string>());
    }
    const auto idValue = row.find("id");
    return recordKey(surrealRecordId(idValue == row.end() ? nullptr : &*idValue));
}

// Calls the statement without deviceOnly, so the hash is the same whichever secrets a particular
// push withholds.
QString SyncRecords::contentHash(const VaultHost& host)
{
    return hashOf(hostStatement(host));
}

QString SyncRecords::contentHash(const SshKey& key)
{
    return hashOf(keyStatement(key));
}

namespace {

// One record per item id: a record keyed by owner wins over one written before that.
template<typename T>
void addPulled(QList<PulledRecord<T>>& records, QHash<QString, qsizetype>& at, PulledRecord<T> record)
{
    // Copied before the record is moved into the list. Between two records of the same form the
    // first stays, and the order of the two forms in the reply does not matter.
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

namespace {

// The rows of a pull: a reply that is no list of statement results is no answer.
Result<QList<BackendJson>> pullRows(const SqlReply& reply, const QString& what)
{
    // An error and not an empty list: planItems would read no rows as an account without records,
    // push each local item and drop base entries that only the backend could confirm.
    if (!reply.json || !reply.json->is_array())
        return makeError(
            ErrorKind::Protocol,
            QStringLiteral("The backend's answer to the pull of %1 is not a list of records.").arg(what));
    QList<BackendJson> rows;
    for (const BackendJson& statement : *reply.json) {
        const auto result = statement.is_object() ? statement.find("result") : statement.end();
        if (!statement.is_object() || result == statement.end() || !result->is_array())
            return makeError(
                ErrorKind::Protocol,
                QStringLiteral("The backend's answer to the pull of %1 is not a list of records.").arg(what));
        // The limit covers all statements of the reply together and is tested before copying. If
        // 10 were allowed and 7 rows were read, a result of 3 would fit and one of 4 would stop
        // the sync.
        if (qsizetype(result->size()) > SyncRecords::kMaxPulledRecords - rows.size())
            return makeError(ErrorKind::Protocol,
                             QStringLiteral("The backend sent more than %1 %2; the sync stopped.")
                                 .arg(SyncRecords::kMaxPulledRecords)
                                 .arg(what));
        for (const BackendJson& row : *result)
            rows.append(row);
    }
    return rows;
}

// Why a row's owner is not the signed-in user, if it is not: the owner field and the owner part
// of an owner-keyed record id.
std::optional<QString> foreignOwner(const BackendJson& row, const QString& owner)
{
    // A missing or non-text owner is refused like a foreign one.
    if (!given(row, "owner") || !row.find("owner")->is_string() || rowText(row, "owner") != owner)
        return QStringLiteral("it belongs to another account");
    const auto key = row.find("record_key");
    // Only an array key has an owner part to check; an older text key is judged by the owner field
    // alone.
    if (key != row.end() && key->is_array() &&
        (key->empty() || !(*key)[0].is_string() ||
         QString::fromStdString((*key)[0].get<std::string>()) != owner))
        return QStringLiteral("its id belongs to another account");
    return std::nullopt;
}

QString refusal(const QString& noun, const BackendJson& row, const QString& why)
{
    const QString id = row.is_object() ? SyncRecords::itemIdOfRow(row) : QString();
    // The id is cut to 80 characters so that a huge one cannot flood the message. A row that is no
    // object reads: Host record without an id from the backend was refused: it is not a record.
    return noun + QStringLiteral(" record ") +
           (id.isEmpty() ? QStringLiteral("without an id")
                         : QLatin1Char('"') + id.left(80) + QLatin1Char('"')) +
           QStringLiteral(" from the backend was refused: ") + why + QLatin1Char('.');
}

// Fails as a whole only if the reply itself is unusable. A bad row is skipped with a message in
// refused, and the remaining rows are still read.
template<typename T, typename Read>
Result<PulledRecords<T>> pulledOf(const SqlReply& reply, const QString& owner, const QString& what,
                                  const QString& noun, Read read)
{
    Result<QList<BackendJson>> rows = pullRows(reply, what);
    if (!rows)
        return rows.error();
    PulledRecords<T> pulled;
    QHash<QString, qsizetype> at;
    for (const BackendJson& row : std::as_const(*rows)) {
        if (!row.is_object()) {
            pulled.refused.append(refusal(noun, row, QStringLiteral("it is not a record")));
            continue;
        }
        // Tested before the row is read as an item, so a foreign row is reported as foreign
        // whatever its other fields hold.
        if (const std::optional<QString> foreign = foreignOwner(row, owner)) {
            pulled.refused.append(refusal(noun, row, *foreign));
            continue;
        }
        Result<T> item = read(row);
        if (!item) {
            pulled.refused.append(refusal(noun, row, item.error().message));
            continue;
        }
        if (const std::optional<Error> bad = checkText(row, "updated_at")) {
            pulled.refused.append(refusal(noun, row, bad->message));
            continue;
        }
        // A deleted flag of the wrong type refuses the row; read as false, it could bring a
        // deleted item back.
        const Result<bool> deleted = flagOf(row, "deleted");
        if (!deleted) {
            pulled.refused.append(refusal(noun, row, deleted.error().message));
            continue;
        }
        // The raw row stays with the record, because an item cannot show whether a secret was
        // absent or sent empty; travelled() and ownerKeyed() look at the row later.
        addPulled(pulled.records, at,
                  PulledRecord<T>{std::move(item).value(), *deleted, rowText(row, "updated_at"), row});
    }
    return pulled;
}

} // namespace

Result<PulledRecords<VaultHost>> SyncRecords::pulledHosts(const SqlReply& reply, const QString& owner)
{
    return pulledOf<VaultHost>(reply, owner, QStringLiteral("hosts"), QStringLiteral("Host"),
                               &SyncRecords::hostFromRow);
}

Result<PulledRecords<SshKey>> SyncRecords::pulledKeys(const SqlReply& reply, const QString& owner)
{
    return pulledOf<SshKey>(reply, owner, QStringLiteral("SSH keys"), QStringLiteral("SSH key"),
                            &SyncRecords::keyFromRow);
}

// Settles one held host. Taking the change puts the pulled version in merged and moves the base to
// it, with nothing to push. Declining pushes the local version over the backend's and leaves the
// base for that push. Either way the entry leaves plan.held.
void SyncRecords::resolveHeld(SyncPlan<VaultHost>& plan, const HeldChange<VaultHost>& held, bool take)
{
    for (qsizetype i = 0; i < plan.merged.size(); ++i) {
        if (plan.merged[i].id() != held.id)
            continue;
        if (take) {
            plan.merged[i] = held.pulled;
            plan.base.insert(held.id, SyncBase{contentHash(held.pulled), held.updatedAt});
        } else {
            plan.push.append(plan.merged[i]);
            plan.notices.append(QStringLiteral("Host ") + quoted(held.title) +
                                QStringLiteral(": another device's change to connect ") + held.reason +
                                QStringLiteral(" was not taken; this device's settings were synced back."));
        }
        break;
    }
    plan.held.removeIf([&](const HeldChange<VaultHost>& h) { return h.id == held.id; });
}

// A rank used only to compare two settings: 0 is unencrypted, 1 is TLS that accepts any
// certificate, 2 is everything else. FTP with explicit TLS and ftpAllowInsecureTls gives 1; with
// both TLS switches off it gives 0, whatever the certificate setting.
int SyncRecords::transportLevel(const VaultHost& host)
{
    switch (host.kind()) {
    case ConnectionKind::Telnet:
        return 0;
    case ConnectionKind::Ftp:
        if (!host.ftpUseExplicitTls() && !host.ftpImplicitTls())
            return 0;
        return host.ftpAllowInsecureTls() ? 1 : 2;
    default:
        return 2;
    }
}

// Decides whether a stored password may stay with a host. The TLS settings count too, since weaker
// ones would send the same password under less protection. Texts are compared exactly, so a host
// name that differs only in case is another target.
bool SyncRecords::sameTarget(const VaultHost& a, const VaultHost& b)
{
    return a.host() == b.host() && a.port() == b.port() && a.username() == b.username() &&
           a.kind() == b.kind() && a.ftpUseExplicitTls() == b.ftpUseExplicitTls() &&
           a.ftpImplicitTls() == b.ftpImplicitTls() && a.ftpAllowInsecureTls() == b.ftpAllowInsecureTls() &&
           a.ftpTlsDomain() == b.ftpTlsDomain();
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
    if (!row.is_object())
        return makeError(ErrorKind::Format, QStringLiteral("it is not a record"));
    // The types are checked before a value is used, so a number in a text field refuses the row
    // instead of being read as if it were absent.
    for (const char* field : {"kind", "os", "title", "subtitle", "host", "username", "ftp_tls_domain",
                              "password_enc", "ftp_data_mode", "ssh_key_id"}) {
        if (std::optional<Error> bad = checkText(row, field))
            return *bad;
    }
    VaultHost::Fields f;
    f.id = itemIdOfRow(row);
    if (f.id.trimmed().isEmpty())
        return makeError(ErrorKind::Format, QStringLiteral("it has no id"));
    f.title = textOf(row, "title");
    if (f.title.trimmed().isEmpty())
        return makeError(ErrorKind::Format, QStringLiteral("it has no title"));
    // The kind must be known before the port, whose default depends on it.
    f.kind = parseConnectionKind(textOf(row, "kind"));
    f.os = parseHostOs(textOf(row, "os"));
    if (given(row, "tags")) {
        const BackendJson& tags = *row.find("tags");
        if (!tags.is_array())
            return wrongType("tags", "a list");
        // A tag may be a plain name or an object. One that is neither, or an object that cannot be
        // read, is dropped without refusing the host.
        for (const BackendJson& t : tags) {
            if (t.is_string()) {
                f.tags.append(HostTag(QString::fromStdString(t.get<std::string>())));
            } else if (t.is_object()) {
                Result<HostTag> tag = HostTag::fromJson(t);
                if (tag)
                    f.tags.append(std::move(tag).value());
            }
        }
    }
    std::optional<qint64> portValue;
    if (given(row, "port")) {
        const BackendJson& port = *row.find("port");
        if (port.is_number_integer()) {
            // An unsigned value above 65535 becomes 0, which the range check below refuses; 70000
            // ends there, and a number too large for qint64 is not converted at all.
            portValue =
                port.is_number_unsigned() && port.get<std::uint64_t>() > 65535 ? 0 : port.get<qint64>();
        } else if (port.is_string()) {
            bool ok = false;
            // A text such as " 2222 " gives 2222. A text that is no number leaves the port unset
            // and so gets the default, while "70000" is read and then refused.
            const qint64 n = textOf(row, "port").trimmed().toLongLong(&ok);
            if (ok)
                portValue = n;
        } else {
            return wrongType("port", "a port number");
        }
        if (portValue && (*portValue < 1 || *portValue > 65535))
            return wrongType("port", "a port number");
    }
    f.port = portValue.value_or(defaultPort(f.kind));
    const QString keyId = textOf(row, "ssh_key_id");
    // A blank id means no key, which hostStatement writes as NONE.
    if (!keyId.trimmed().isEmpty())
        f.sshKeyId = keyId;
    f.ftpDataMode = parseFtpDataMode(textOf(row, "ftp_data_mode"));
    f.subtitle = textOf(row, "subtitle");
    f.host = textOf(row, "host");
    f.username = textOf(row, "username");
    f.ftpTlsDomain = textOf(row, "ftp_tls_domain");
    f.password = textOf(row, "password_enc");
    // Each pair holds a pointer into f, so the loop sets the fields in place. The first flag of a
    // wrong type refuses the whole row.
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

Result<SshKey> SyncRecords::keyFromRow(const BackendJson& row)
{
    if (!row.is_object())
        return makeError(ErrorKind::Format, QStringLiteral("it is not a record"));
    // Only the id and the name are required below. An absent secret or public key becomes an empty
    // text here, and the overlay checks the row before it lets an empty secret replace a local
    // one.
    for (const char* field : {"name", "private_key_pem_enc", "passphrase_enc", "public_key_openssh"}) {
        if (std::optional<Error> bad = checkText(row, field))
            return *bad;
    }
    SshKey::Fields f{.id = itemIdOfRow(row),
                     .name = textOf(row, "name"),
                     .privateKeyPem = textOf(row, "private_key_pem_enc"),
                     .passphrase = textOf(row, "passphrase_enc"),
                     .publicKeyOpenSsh = textOf(row, "public_key_openssh")};
    if (f.id.trimmed().isEmpty())
        return makeError(ErrorKind::Format, QStringLiteral("it has no id"));
    if (f.name.trimmed().isEmpty())
        return makeError(ErrorKind::Format, QStringLiteral("it has no name"));
    return SshKey(std::move(f));
}

} // namespace velkor
