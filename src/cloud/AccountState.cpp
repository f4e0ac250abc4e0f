/*
 * Derives the administrator flag and the two display labels from the held account fields.
 */
#include "cloud/AccountState.h"

namespace velkor {

bool AccountState::isAdmin() const
{
    // The comparison is exact, so "Admin" does not count.
    return (accountSession ? accountSession->role : QStringLiteral("user")) == QStringLiteral("admin");
}

QString AccountState::accountLabel() const
{
    if (accountSession) {
        const QString name = displayNameOf(*accountSession).trimmed();
        if (!name.isEmpty())
            return name;
    }
    return accountEmail.value_or(QString());
}

QString AccountState::serverLabel() const
{
    // Blanks count as unset, in line with the fallback in resolveBackendUri.
    if (backendEndpoint.trimmed().isEmpty())
        return QStringLiteral("Default server");
    return resolveBackendUri(backendEndpoint).toString();
}

} // namespace velkor
