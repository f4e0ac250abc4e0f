#pragma once

#include <optional>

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

// "disconnected", "connecting", ...
QString enumName(VpnRuntimeState state);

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
    std::optional<qint64> lastHandshakeAgeSecs;
    // Why the tunnel went down on its own ("the peer at ... stopped answering."), while it is
    // disconnected and still selected; empty otherwise.
    QString dropReason;

    // The status the service starts with and returns to when the user disconnects.
    static AppTunnelStatus idle() { return {}; }
    bool isIdle() const { return *this == idle(); }

    // A copy with a new state and message; the tunnel stays, and counters or age not given keep
    // their values (an absent age keeps the old one too). The drop reason is cleared.
    AppTunnelStatus withState(VpnRuntimeState newState, QString newMessage,
                              std::optional<qint64> rx = std::nullopt,
                              std::optional<qint64> tx = std::nullopt,
                              std::optional<qint64> handshakeAgeSecs = std::nullopt) const;

    bool operator==(const AppTunnelStatus&) const = default;
};

} // namespace velkor
