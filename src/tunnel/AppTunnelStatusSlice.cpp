/*
 * Keeps the latest tunnel status and turns changes of it into log lines. take stores the new value
 * through the batch first, then compares it with the one before and picks the text by the new
 * state, so samples that bring only fresh byte counts update the status without filling the log.
 */
#include "tunnel/AppTunnelStatusSlice.h"

#include "core/logs/LogBook.h"

namespace velkor {

AppTunnelStatusSlice::AppTunnelStatusSlice(LogBook& log, Batch batch) : m_log(log), m_batch(std::move(batch))
{}

void AppTunnelStatusSlice::take(const AppTunnelStatus& status)
{
    // Copied before the change overwrites m_last. The change refers to this call's locals, so the
    // batch must run it before it returns.
    const std::optional<AppTunnelStatus> previous = m_last;
    m_batch([&] { m_last = status; });
    // The first status has nothing to be compared with, so it is stored without a log line.
    if (!previous || (previous->state == status.state && previous->tunnelId == status.tunnelId))
        return;
    const QString named = status.tunnelName.isEmpty() ? QString() : QStringLiteral(": ") + status.tunnelName;
    switch (status.state) {
    case VpnRuntimeState::Disconnected:
        if (status.dropReason.isEmpty())
            m_log.logInfo(LogKind::AppTunnelDisconnected, QStringLiteral("App Tunnel disconnected"));
        else
            m_log.logError(LogKind::AppTunnelDisconnected, QStringLiteral("App Tunnel disconnected") + named +
                                                               QStringLiteral(". ") + status.dropReason);
        break;
    case VpnRuntimeState::Connecting:
        m_log.logInfo(LogKind::SystemMaintenance,
                      QStringLiteral("App Tunnel connecting") + named + QStringLiteral("…"));
        break;
    case VpnRuntimeState::Connected:
        m_log.logInfo(LogKind::AppTunnelConnected, QStringLiteral("App Tunnel connected") + named);
        break;
    case VpnRuntimeState::Disconnecting:
        m_log.logInfo(LogKind::SystemMaintenance, QStringLiteral("App Tunnel disconnecting…"));
        break;
    case VpnRuntimeState::Error:
        m_log.logError(LogKind::AppTunnelError, QStringLiteral("App Tunnel error: ") + status.message);
        break;
    }
}

} // namespace velkor
