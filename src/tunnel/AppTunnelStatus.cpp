/*
 * Turns a run state into its lower-case word and derives one status value from another. withState
 * edits a copy and returns it, so the status it is called on stays as it was.
 */
#include "tunnel/AppTunnelStatus.h"

namespace velkor {

QString enumName(VpnRuntimeState state)
{
    switch (state) {
    case VpnRuntimeState::Disconnected:
        return QStringLiteral("disconnected");
    case VpnRuntimeState::Connecting:
        return QStringLiteral("connecting");
    case VpnRuntimeState::Connected:
        return QStringLiteral("connected");
    case VpnRuntimeState::Disconnecting:
        return QStringLiteral("disconnecting");
    case VpnRuntimeState::Error:
        return QStringLiteral("error");
    }
    // Reached only by a value outside the enum. With no default case, a compiler can warn when a
    // new state has no word yet.
    return {};
}

AppTunnelStatus AppTunnelStatus::withState(VpnRuntimeState newState, QString newMessage,
                                           std::optional<qint64> rx, std::optional<qint64> tx,
                                           std::optional<qint64> handshakeAgeSecs) const
{
    AppTunnelStatus next = *this;
    next.state = newState;
    next.message = std::move(newMessage);
    next.dropReason.clear();
    if (rx)
        next.rxBytes = *rx;
    if (tx)
        next.txBytes = *tx;
    if (handshakeAgeSecs)
        next.lastHandshakeAgeSecs = handshakeAgeSecs;
    return next;
}

} // namespace velkor
