/*
 * Derives a name to show and a usable backend address from account texts.
 */
#include "cloud/AccountSession.h"

namespace velkor {

QString displayNameOf(const AccountSession& session)
{
    const QString name = session.firstName.trimmed() + QLatin1Char(' ') + session.lastName.trimmed();
    // Drops the blank left by a missing part: "" and "Ann" give "Ann", and two empty names give
    // "".
    return name.trimmed();
}

QUrl defaultBackendUri()
{
    return QUrl(QStringLiteral("http://127.0.0.1:8000"));
}

QUrl resolveBackendUri(const QString& endpoint)
{
    QString text = endpoint.trimmed();
    if (text.isEmpty())
        return defaultBackendUri();
    if (!text.contains(QStringLiteral("://")))
        text.prepend(QStringLiteral("https://"));
    const QUrl uri(text, QUrl::StrictMode);
    // A scheme with no host after it also falls back to the default.
    if (!uri.isValid() || uri.host().isEmpty())
        return defaultBackendUri();
    return uri;
}

} // namespace velkor
