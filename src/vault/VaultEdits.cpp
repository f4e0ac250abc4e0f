#include "vault/VaultEdits.h"

#include <QSet>

namespace velkor::vaultEdits {

QString duplicateTitle(const QList<VaultHost>& hosts, const QString& title)
{
    QSet<QString> taken;
    for (const VaultHost& host : hosts)
        taken.insert(host.title().trimmed());
    const QString base = title.trimmed();
    for (qint64 n = 1;; ++n) {
        const QString candidate = base + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')');
        if (!taken.contains(candidate))
            return candidate;
    }
}

VaultHost duplicateOf(const QList<VaultHost>& hosts, const VaultHost& host, const QString& newId)
{
    VaultHost::Fields fields = host.fields();
    fields.id = newId;
    fields.title = duplicateTitle(hosts, host.title());
    fields.popularity = 0;
    return VaultHost(std::move(fields));
}

QList<VaultHost> withHostEdited(const QList<VaultHost>& hosts, const QString& id,
                                const HostEditorResult& result)
{
    QList<VaultHost> out = hosts;
    for (VaultHost& host : out) {
        if (host.id() == id)
            host = result.toHost(id, host.popularity());
    }
    return out;
}

QList<VaultHost> hostsAfterGroupDeleted(const QList<VaultHost>& hosts, const QString& groupId,
                                        DeleteGroupHostsDecision decision)
{
    QList<VaultHost> out;
    out.reserve(hosts.size());
    for (const VaultHost& host : hosts) {
        if (host.groupId() != groupId) {
            out.append(host);
        } else if (decision == DeleteGroupHostsDecision::KeepHosts) {
            VaultHost::Fields fields = host.fields();
            fields.groupId.reset();
            out.append(VaultHost(std::move(fields)));
        }
    }
    return out;
}

QList<VaultHost> hostsWithoutKey(const QList<VaultHost>& hosts, const QString& keyId)
{
    QList<VaultHost> out = hosts;
    for (VaultHost& host : out) {
        if (host.sshKeyId() == keyId) {
            VaultHost::Fields fields = host.fields();
            fields.sshKeyId.reset();
            host = VaultHost(std::move(fields));
        }
    }
    return out;
}

QString createdHostMessage(const VaultHost& host)
{
    return QStringLiteral("Created host: ") + host.title() + QStringLiteral(" (") + enumLabel(host.kind()) +
           QLatin1Char(' ') + host.username() + QLatin1Char('@') + hostPortText(host.host(), host.port()) +
           QStringLiteral(").");
}

QString editedHostMessage(const QString& oldTitle)
{
    return QStringLiteral("Edited host: ") + oldTitle + QLatin1Char('.');
}

QString duplicatedHostMessage(const QString& title, const QString& newTitle)
{
    return QStringLiteral("Duplicated host: ") + title + QStringLiteral(" -> ") + newTitle + QLatin1Char('.');
}

QString deletedHostMessage(const QString& title)
{
    return QStringLiteral("Deleted host: ") + title + QLatin1Char('.');
}

QString createdGroupMessage(const QString& name)
{
    return QStringLiteral("Created group: ") + name + QLatin1Char('.');
}

QString renamedGroupMessage(const QString& oldName, const QString& newName)
{
    return QStringLiteral("Edited group: ") + oldName + QStringLiteral(" \u2192 ") + newName +
           QLatin1Char('.');
}

QString deletedGroupMessage(const QString& name)
{
    return QStringLiteral("Deleted group: ") + name + QLatin1Char('.');
}

QString createdSnippetMessage(const QString& name)
{
    return QStringLiteral("Created snippet: ") + name + QLatin1Char('.');
}

QString editedSnippetMessage(const QString& oldName)
{
    return QStringLiteral("Edited snippet: ") + oldName + QLatin1Char('.');
}

QString deletedSnippetMessage(const QString& name)
{
    return QStringLiteral("Deleted snippet: ") + name + QLatin1Char('.');
}

} // namespace velkor::vaultEdits
