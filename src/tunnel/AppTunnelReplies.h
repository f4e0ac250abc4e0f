#pragma once

#include <optional>

#include <QMap>
#include <QString>

namespace velkor {

// The answer of a tunnel validate, connect or disconnect.
struct AppTunnelResult
{
    bool ok = false;
    QString message; // empty when the native side sent none

    bool operator==(const AppTunnelResult&) const = default;
};

// One traffic sample of a running tunnel.
struct AppTunnelStats
{
    bool ok = false;
    QString message; // trimmed
    qint64 rxBytes = 0;
    qint64 txBytes = 0;
    std::optional<qint64> lastHandshakeAgeSecs;

    bool operator==(const AppTunnelStats&) const = default;
};

// "ok" is "1" or "true" in any case; "message" as sent.
AppTunnelResult parseAppTunnelResult(const QMap<QString, QString>& reply);
// "ok" only for "1"; counters 0 and the age absent where they are no decimal integer.
AppTunnelStats parseAppTunnelStats(const QMap<QString, QString>& reply);
// A decimal integer with an optional sign and blanks around it; none for anything else.
std::optional<qint64> parseTunnelInteger(const QString& text);

// What every wrapper answers when the native side cannot be reached or fails the call.
QString appTunnelBackendUnavailable(const QString& error);

} // namespace velkor
