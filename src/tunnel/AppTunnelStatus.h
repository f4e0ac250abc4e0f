#pragma once

#include <QString>

namespace velkor {

// The App Tunnel's run state.
enum class VpnRuntimeState
{
    Disconnected,
    Connecting,
    Connected,
    Disconnecting,
    Error,
};

// What the App Tunnel service publishes: its state, the tunnel it is about and the byte counts it
// last reported. The names are never absent; they are empty when there is no tunnel.
struct AppTunnelStatus
{
    VpnRuntimeState state = VpnRuntimeState::Disconnected;
    QString tunnelId;
    QString tunnelName;
    // The error text in the error state.
    QString message = QStringLiteral("Disconnected");
    qint64 rxBytes = 0;
    qint64 txBytes = 0;

    bool operator==(const AppTunnelStatus&) const = default;
};

} // namespace velkor
