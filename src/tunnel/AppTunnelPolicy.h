#pragma once

#include <optional>

#include <QString>
#include <qcorotask.h>

#include "core/Result.h"
#include "core/model/AppTunnelRoutingMode.h"
#include "core/model/VaultHost.h"
#include "tunnel/AppTunnelStatus.h"

namespace velkor {

class PreferencesStore;

// The global routing mode and the kill switch, read afresh before every connection.
struct AppTunnelPolicy
{
    AppTunnelRoutingMode defaultRoutingMode = AppTunnelRoutingMode::Prefer;
    bool killSwitchEnabled = false;
};

enum class AppTunnelBlockReason
{
    Ipv6NotSupportedOverTunnel,
    RequireButNotConnected,
    KillSwitchEnabledAndNotConnected,
};

// "ipv6NotSupportedOverTunnel", ...: shown to the user in log lines.
QString enumName(AppTunnelBlockReason reason);

struct AppTunnelBlock
{
    QString message;
    AppTunnelBlockReason reason;
};

// "app_tunnel_routing_mode_v1" (a name; anything else reads as prefer) and
// "app_tunnel_kill_switch_v1" (absent: off). A value of another kind fails.
QCoro::Task<Result<AppTunnelPolicy>> loadAppTunnelPolicy(PreferencesStore& preferences);
// The stored name trimmed and lower-cased when it names a mode, else "prefer".
QCoro::Task<Result<QString>> loadDefaultRoutingModeName(PreferencesStore& preferences);
QCoro::Task<Result<bool>> loadKillSwitchEnabled(PreferencesStore& preferences);
// Stores the trimmed, lower-cased name, or "prefer" for a name of no mode.
QCoro::Task<Result<void>> saveDefaultRoutingMode(PreferencesStore& preferences, QString modeName);
QCoro::Task<Result<void>> saveKillSwitchEnabled(PreferencesStore& preferences, bool enabled);

// A colon and no blank in the trimmed text; nothing else is examined.
bool looksLikeIpv6Host(const QString& host);

// Whether the host may connect now; the block with its message when it may not.
std::optional<AppTunnelBlock> checkAppTunnelPolicy(const VaultHost& host, const AppTunnelPolicy& policy,
                                                   const AppTunnelStatus& status);

} // namespace velkor
