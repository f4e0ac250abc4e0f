/*
 * Builds and reads the hosts export file and merges its content into the vault's lists. For a
 * plaintext export openPasswords() decrypts the hosts first and write() then serialises what it is
 * given. For an import read() yields a Content, merge() combines it with the current lists, and
 * Merge::message() words the counts for the user. merge() works on copies and saves nothing;
 * storing the result is up to the caller.
 */
#include "core/storage/HostsFile.h"

#include <nlohmann/json.hpp>

#include <QHash>
#include <QSet>

#include "core/model/ConnectionKind.h"
#include "core/storage/BackupFile.h"
#include "core/storage/RecordList.h"
#include "core/storage/VaultCrypto.h"

namespace velkor::HostsFile {

// Two hosts with equal keys count as the same connection, whatever their ids, names, groups or
// passwords. Host " Example.com " with port 22 and user "Root" gives the kind's name followed by
// "|example.com|22|root".
QString hostDuplicateKey(const VaultHost& host)
{
    return enumName(host.kind()) + QLatin1Char('|') + host.host().trimmed().toLower() + QLatin1Char('|') +
           QString::number(host.port()) + QLatin1Char('|') + host.username().trimmed().toLower();
}

namespace {

Error noKeyForEncryptedPasswords()
{
    return makeError(
        ErrorKind::Crypto,
        QStringLiteral("Cannot export plaintext: passwords are encrypted and no master key is set."));
}

} // namespace

// The arguments are taken by value because the coroutine can be suspended while decrypting;
// references could outlive what they refer to.
QCoro::Task<Result<OpenedPasswords>> openPasswords(QList<VaultHost> hosts, QStringList keys,
                                                   std::function<void(int done)> progress)
{
    OpenedPasswords opened;
    opened.hosts.reserve(hosts.size());
    int done = 0;
    for (const VaultHost& host : hosts) {
        if (!host.password().isEmpty() && VaultCrypto::isEncryptedSecret(host.password())) {
            // Stops the whole export at the first encrypted password. Without keys, a list of
            // plain or empty passwords still goes through.
            if (keys.isEmpty())
                co_return noKeyForEncryptedPasswords();
            // A named list: GCC 12 cannot keep an initializer list's array across a co_await.
            QStringList stored;
            stored.append(host.password());
            const QList<std::optional<QString>> plain = co_await VaultCrypto::decryptSecrets(keys, stored);
            // value(0) gives an empty optional also when the returned list is empty, so that
            // counts as a failed decryption too.
            if (!plain.value(0))
                ++opened.undecryptable;
            // A password that no key opens is left empty, not exported in encrypted form;
            // undecryptable tells the caller how many were lost this way.
            opened.hosts.append(host.copyWith({.password = plain.value(0).value_or(QString())}));
        } else {
            opened.hosts.append(host);
        }
        // Counts plain hosts as well, so progress reaches hosts.size() when the loop runs to its
        // end.
        ++done;
        if (progress)
            progress(done);
    }
    co_return opened;
}

QByteArray write(const QList<HostGroup>& groups, const QList<VaultHost>& hosts, qint64 exportedAtMs)
{
    Json json = Json::object();
    json["version"] = 1;
    json["exportedAtMs"] = exportedAtMs;
    json["groups"] = recordsToJsonArray(groups);
    json["hosts"] = recordsToJsonArray(hosts);
    return QByteArray::fromStdString(json.dump());
}

namespace {

Result<Content> readContent(const QByteArray& bytes)
{
    Result<Json> parsed = BackupFile::parseJson(bytes);
    if (!parsed)
        return parsed.error();
    const Json* root = &parsed.value();
    if (!root->is_object())
        return makeError(ErrorKind::Format, QStringLiteral("The file does not hold a hosts export."));
    // The lists may sit at the top or inside a "vault" object. When that object exists, only its
    // lists are read and those at the top are ignored. root points into parsed, which must stay
    // alive until the end.
    if (auto vault = root->find("vault"); vault != root->end() && vault->is_object())
        root = &*vault;
    const auto groups = root->find("groups");
    const auto hosts = root->find("hosts");
    const bool hasGroups = groups != root->end() && groups->is_array();
    const bool hasHosts = hosts != root->end() && hosts->is_array();
    // One list is enough and the other stays empty. A key whose value is not an array counts as
    // absent.
    if (!hasGroups && !hasHosts)
        return makeError(ErrorKind::Format, QStringLiteral("The file holds no hosts or groups."));
    Content content;
    if (hasGroups) {
        Result<QList<HostGroup>> read = recordsFromJsonArray<HostGroup>(*groups, QStringLiteral("groups"));
        if (!read)
            return read.error();
        content.groups = std::move(read).value();
    }
    if (hasHosts) {
        Result<QList<VaultHost>> read = recordsFromJsonArray<VaultHost>(*hosts, QStringLiteral("hosts"));
        if (!read)
            return read.error();
        content.hosts = std::move(read).value();
    }
    return content;
}

} // namespace

Result<Content> read(const QByteArray& bytes)
{
    return BackupFile::guardedRead([&] { return readContent(bytes); });
}

// Adds the file's groups and hosts to copies of the vault's lists. Existing entries are kept
// unchanged and in order, and new ones follow them. Groups have to be done first, since the hosts
// need the finished map of group ids.
Merge merge(const QList<HostGroup>& vaultGroups, const QList<VaultHost>& vaultHosts, const Content& file)
{
    Merge out;
    out.groups = vaultGroups;
    out.hosts = vaultHosts;

    QSet<QString> groupIds;
    QHash<QString, QString> groupByName;
    for (const HostGroup& group : vaultGroups) {
        groupIds.insert(group.id());
        const QString name = group.name().trimmed().toLower();
        // Of two vault groups with the same name the later one wins, as insert() replaces the
        // value.
        if (!name.isEmpty())
            groupByName.insert(name, group.id());
    }
    // From a group id in the file to the id that group has in the merged lists.
    QHash<QString, QString> groupMap;
    for (const HostGroup& group : file.groups) {
        // Such a group is neither added nor mapped, so a host in it loses its group unless the
        // vault has a group of that id.
        if (group.id().isEmpty() || group.name().isEmpty())
            continue;
        if (groupIds.contains(group.id())) {
            groupMap.insert(group.id(), group.id());
            continue;
        }
        // Not trimmed here: " Prod" is a group of its own beside "Prod".
        const QString name = group.name().toLower();
        // If the vault has "Prod" as g1 and the file has "prod" as g7, g7 is mapped to g1 and its
        // hosts land in the vault's group.
        if (auto it = groupByName.constFind(name); it != groupByName.cend()) {
            groupMap.insert(group.id(), *it);
            continue;
        }
        out.groups.append(group);
        // Registered at once, so that a later group in the same file with this id or name is
        // folded into it and not added again.
        groupIds.insert(group.id());
        groupByName.insert(name, group.id());
        groupMap.insert(group.id(), group.id());
        ++out.addedGroups;
    }

    QSet<QString> hostIds;
    QSet<QString> duplicateKeys;
    for (const VaultHost& host : vaultHosts) {
        hostIds.insert(host.id());
        duplicateKeys.insert(hostDuplicateKey(host));
    }
    for (const VaultHost& host : file.hosts) {
        const QString id = host.id().trimmed();
        // A host without an id is counted as skipped, together with those whose id is taken.
        if (id.isEmpty() || hostIds.contains(id)) {
            ++out.skipped;
            continue;
        }
        VaultHost::Fields fields = host.fields();
        if (fields.groupId) {
            // A group from the file takes its mapped id. An id missing from the map but known to
            // the vault stays, as with a file that holds hosts only. Any other id would point to
            // no group, so the host is imported without one.
            if (auto it = groupMap.constFind(*fields.groupId); it != groupMap.cend())
                fields.groupId = *it;
            else if (!groupIds.contains(*fields.groupId))
                fields.groupId.reset();
        }
        VaultHost copy(std::move(fields));
        const QString key = hostDuplicateKey(copy);
        // A new id does not help a host whose connection is already there: the existing entry
        // wins, with its own name and password.
        if (duplicateKeys.contains(key)) {
            ++out.skipped;
            continue;
        }
        out.hosts.append(copy);
        // Both sets grow with each import, so duplicates within the file itself are skipped too
        // and the first one is kept.
        hostIds.insert(id);
        duplicateKeys.insert(key);
        ++out.imported;
    }
    return out;
}

QString Merge::message(const QString& path) const
{
    // One import, two skipped and one new group read "Imported 1 host (skipped 2 duplicates),
    // added 1 group from " and the path. Zero takes the plural, as in "Imported 0 hosts", and the
    // group part is left out when none was added.
    QString text = QStringLiteral("Imported %1 host").arg(imported);
    if (imported != 1)
        text += QLatin1Char('s');
    text += QStringLiteral(" (");
    if (skipped > 0) {
        text += QStringLiteral("skipped %1 duplicate").arg(skipped);
        if (skipped != 1)
            text += QLatin1Char('s');
    } else {
        text += QStringLiteral("no duplicates");
    }
    text += QLatin1Char(')');
    if (addedGroups > 0) {
        text += QStringLiteral(", added %1 group").arg(addedGroups);
        if (addedGroups != 1)
            text += QLatin1Char('s');
    }
    return text + QStringLiteral(" from ") + path;
}

} // namespace velkor::HostsFile
