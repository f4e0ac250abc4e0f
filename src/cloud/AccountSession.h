#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace velkor {

// The signed-in account as the account store keeps it.
struct AccountSession
{
    QString accessToken;
    QString refreshToken;
    QString email;
    QString displayName;
    QString firstName;
    QString lastName;
    QStringList phoneNumbers;
    // "admin" makes the user an administrator.
    QString role = QStringLiteral("user");

    bool operator==(const AccountSession&) const = default;
};

// The trimmed first name, a blank and the trimmed last name, the whole trimmed.
QString displayNameOf(const AccountSession& session);

// The backend used when no endpoint is set.
QUrl defaultBackendUri();

// The endpoint text trimmed, with "https://" put in front when it names no scheme (plain http only
// when the user writes it); a blank or
// unparsable text gives the default backend.
QUrl resolveBackendUri(const QString& endpoint);

} // namespace velkor
