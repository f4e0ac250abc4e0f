#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include <QHash>
#include <QList>
#include <QString>

#include "core/model/HostGroup.h"
#include "core/model/Snippet.h"
#include "core/model/SshKey.h"
#include "core/model/VaultHost.h"
#include "vault/DeleteGroupDialog.h"
#include "vault/HostEditorResult.h"

// The list changes of the vault's operations, as functions of the lists: each returns a new list
// (the old one is a snapshot others may hold), appending new items and keeping replaced ones in
// their place, plus the log lines the operations write.
namespace velkor::vaultEdits {

// The first of "<title> (1)", "<title> (2)", ... (title trimmed) that no host has as its trimmed title.
QString duplicateTitle(const QList<VaultHost>& hosts, const QString& title);

// A copy of the host under a free title, with a new id and popularity 0; every other field (the
// stored password too, encrypted or not) as it is.
VaultHost duplicateOf(const QList<VaultHost>& hosts, const VaultHost& host, const QString& newId);

// The host with the given id replaced by one built from the editor's answer, keeping its id and
// popularity; others stay as they are.
QList<VaultHost> withHostEdited(const QList<VaultHost>& hosts, const QString& id,
                                const HostEditorResult& result);

template<typename T> QList<T> withoutId(const QList<T>& items, const QString& id)
{
    QList<T> kept;
    kept.reserve(items.size());
    for (const T& item : items) {
        if (item.id() != id)
            kept.append(item);
    }
    return kept;
}

template<typename T> QList<T> withReplaced(const QList<T>& items, const T& replacement)
{
    QList<T> out = items;
    for (T& item : out) {
        if (item.id() == replacement.id())
            item = replacement;
    }
    return out;
}

template<typename T> QList<T> withAppended(const QList<T>& items, const T& item)
{
    QList<T> out = items;
    out.append(item);
    return out;
}

// The list once a change that could not be saved is taken back. `before` and `after` are the list
// as the change found it and as it left it; `now` is the list as it is, maybe changed since by
// something else. An item the change added or altered goes back to how it was (or goes, when
// the change added it) while it is still as the change left it; an item the change removed comes
// back at its old place; whatever changed since stays as it is.
template<typename T> QList<T> undone(const QList<T>& now, const QList<T>& before, const QList<T>& after)
{
    auto indexOf = [](const QList<T>& list) {
        QHash<QString, qsizetype> at;
        for (qsizetype i = list.size() - 1; i >= 0; --i)
            at.insert(list[i].id(), i); // from the back, so the first of an id stays
        return at;
    };
    const QHash<QString, qsizetype> beforeAt = indexOf(before);
    const QHash<QString, qsizetype> afterAt = indexOf(after);
    const QHash<QString, qsizetype> nowAt = indexOf(now);
    QList<T> out;
    out.reserve(qMax(now.size(), before.size()));
    for (const T& item : now) {
        const auto a = afterAt.constFind(item.id());
        const auto b = beforeAt.constFind(item.id());
        const bool madeByChange =
            a != afterAt.cend() && (b == beforeAt.cend() || before[*b].toJson() != after[*a].toJson());
        if (!madeByChange || item.toJson() != after[*a].toJson()) {
            out.append(item);
            continue;
        }
        if (b != beforeAt.cend())
            out.append(before[*b]);
    }
    for (qsizetype i = 0; i < before.size(); ++i) {
        const QString& id = before[i].id();
        if (!afterAt.contains(id) && !nowAt.contains(id))
            out.insert(qMin(i, out.size()), before[i]);
    }
    return out;
}

// The hosts after their group was deleted: with keepHosts the group's hosts lose their group,
// with deleteHosts they go; hosts of other groups are untouched.
QList<VaultHost> hostsAfterGroupDeleted(const QList<VaultHost>& hosts, const QString& groupId,
                                        DeleteGroupHostsDecision decision);

// Every host that used the key loses it; nothing else about any host changes.
QList<VaultHost> hostsWithoutKey(const QList<VaultHost>& hosts, const QString& keyId);

QString createdHostMessage(const VaultHost& host);
QString editedHostMessage(const QString& oldTitle);
QString duplicatedHostMessage(const QString& title, const QString& newTitle);
QString deletedHostMessage(const QString& title);
QString createdGroupMessage(const QString& name);
QString renamedGroupMessage(const QString& oldName, const QString& newName);
QString deletedGroupMessage(const QString& name);
QString createdSnippetMessage(const QString& name);
QString editedSnippetMessage(const QString& oldName);
QString deletedSnippetMessage(const QString& name);

} // namespace velkor::vaultEdits
