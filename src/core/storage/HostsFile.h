#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <qcorotask.h>

#include "core/Result.h"
#include "core/model/HostGroup.h"
#include "core/model/VaultHost.h"

namespace velkor {

// The hosts file ("velkor-hosts-plaintext.json"): every group and every host with its password in
// plain text, and its import, which merges into the vault without touching what is there.
namespace HostsFile {

inline QString defaultFileName()
{
    return QStringLiteral("velkor-hosts-plaintext.json");
}

// kind|address trimmed, lower-cased|port|user trimmed, lower-cased: "ssh|10.0.0.5|22|admin".
QString hostDuplicateKey(const VaultHost& host);

// The hosts with their passwords opened for the export.
struct OpenedPasswords
{
    QList<VaultHost> hosts;
    // Encrypted passwords that no key opened; they are exported as "".
    int undecryptable = 0;
};

// Opens every encrypted password with the first of keys that fits, one host after the other,
// calling progress(done) after each. Fails, opening nothing, when an encrypted password is met and
// there is no key at all.
QCoro::Task<Result<OpenedPasswords>> openPasswords(QList<VaultHost> hosts, QStringList keys,
                                                   std::function<void(int done)> progress = {});

// The compact UTF-8 file: version 1, exportedAtMs, groups, hosts.
QByteArray write(const QList<HostGroup>& groups, const QList<VaultHost>& hosts, qint64 exportedAtMs);

// What an import file offers: its groups and hosts members (those that are arrays), from the top
// level or from a settings file's "vault" object.
struct Content
{
    QList<HostGroup> groups; // elements that are objects, as read
    QList<VaultHost> hosts;
};

// Fails with a message for a file that is not UTF-8 JSON, not an object, has neither a "groups"
// nor a "hosts" array, or holds a group or host with a value of the wrong type: nothing is
// imported from such a file.
Result<Content> read(const QByteArray& bytes);

struct Merge
{
    QList<HostGroup> groups;
    QList<VaultHost> hosts;
    int imported = 0;
    int skipped = 0;
    int addedGroups = 0;

    bool changed() const { return imported > 0 || addedGroups > 0; }
    // "Imported 2 hosts (skipped 1 duplicate), added 1 group from <path>"
    QString message(const QString& path) const;
};

// Appends the file's new groups and hosts to the vault's. A group whose id is known maps to
// itself; one whose name (lower-cased) names a vault group lands in that group; a host whose id
// or duplicate key is known is skipped; a host whose group is unknown gets none.
Merge merge(const QList<HostGroup>& vaultGroups, const QList<VaultHost>& vaultHosts, const Content& file);

} // namespace HostsFile

} // namespace velkor
