/*
 * Loads and saves the global routing mode and the kill switch through a PreferencesStore, and
 * decides whether a connection may start. Mode names go through parseAppTunnelRoutingMode on the
 * way in and on the way out, so an unknown name is neither stored nor handed on. The decision
 * reads no storage and waits for nothing: the caller loads the policy first and passes it in with
 * the host and a tunnel status.
 */
#include "tunnel/AppTunnelPolicy.h"

#include "core/storage/StorageKeys.h"
#include "platform/PreferencesStore.h"

namespace velkor {

QString enumName(AppTunnelBlockReason reason)
{
    switch (reason) {
    case AppTunnelBlockReason::Ipv6NotSupportedOverTunnel:
        return QStringLiteral("ipv6NotSupportedOverTunnel");
    case AppTunnelBlockReason::RequireButNotConnected:
        return QStringLiteral("requireButNotConnected");
    case AppTunnelBlockReason::KillSwitchEnabledAndNotConnected:
        return QStringLiteral("killSwitchEnabledAndNotConnected");
    }
    // Reached only by a value that is none of the enumerators, which gives a null string.
    return {};
}

QCoro::Task<Result<QString>> loadDefaultRoutingModeName(PreferencesStore& preferences)
{
    auto read = preferences.readText(keys::appTunnelRoutingMode());
    Result<std::optional<QString>> mode = co_await std::move(read);
    if (!mode)
        co_return mode.error();
    co_return enumName(parseAppTunnelRoutingMode(mode->value_or(QString())));
}

QCoro::Task<Result<bool>> loadKillSwitchEnabled(PreferencesStore& preferences)
{
    auto read = preferences.readBool(keys::appTunnelKillSwitch());
    Result<std::optional<bool>> killSwitch = co_await std::move(read);
    // A failed read goes back as an error and does not count as off; only an absent value does.
    if (!killSwitch)
        co_return killSwitch.error();
    co_return killSwitch->value_or(false);
}

QCoro::Task<Result<AppTunnelPolicy>> loadAppTunnelPolicy(PreferencesStore& preferences)
{
    auto readMode = loadDefaultRoutingModeName(preferences);
    Result<QString> mode = co_await std::move(readMode);
    // The first failure ends the load, so a caller gets either both stored settings or an error,
    // not a policy partly made of defaults.
    if (!mode)
        co_return mode.error();
    auto readKillSwitch = loadKillSwitchEnabled(preferences);
    Result<bool> killSwitch = co_await std::move(readKillSwitch);
    if (!killSwitch)
        co_return killSwitch.error();
    co_return AppTunnelPolicy{.defaultRoutingMode = parseAppTunnelRoutingMode(*mode),
                              .killSwitchEnabled = *killSwitch};
}

QCoro::Task<Result<void>> saveDefaultRoutingMode(PreferencesStore& preferences, QString modeName)
{
    auto write =
        preferences.write(keys::appTunnelRoutingMode(), enumName(parseAppTunnelRoutingMode(modeName)));
    co_return co_await std::move(write);
}

QCoro::Task<Result<void>> saveKillSwitchEnabled(PreferencesStore& preferences, bool enabled)
{
    auto write = preferences.write(keys::appTunnelKillSwitch(), enabled);
    co_return co_await std::move(write);
}

bool looksLikeIpv6Host(const QString& host)
{
    const QString text = host.trimmed();
    return text.contains(QLatin1Char(':')) && !text.contains(QLatin1Char(' '));
}

std::optional<AppTunnelBlock> checkAppTunnelPolicy(const VaultHost& host, const AppTunnelPolicy& policy,
                                                   const AppTunnelStatus& status)
{
    // The host's own mode wins; the global default counts only for a host that has none.
    const AppTunnelRoutingMode mode = host.appTunnelMode().value_or(policy.defaultRoutingMode);
    // Leaves before the tunnel is looked at, so neither the kill switch nor the IPv6 rule holds
    // back such a host.
    if (mode == AppTunnelRoutingMode::System)
        return std::nullopt;
    // Connecting, Disconnecting and Error all count as not connected here.
    const bool connected = status.state == VpnRuntimeState::Connected;
    const bool selected = !status.tunnelId.trimmed().isEmpty();
    // Without a tunnel selected, a host that does not require one goes out directly: nothing below
    // concerns it (the IPv6 rule is about what the tunnel can carry).
    if (mode != AppTunnelRoutingMode::Require && !selected)
        return std::nullopt;
    // Asked before the connection state: for a host that requires the tunnel, bringing the tunnel
    // up would not help with an IPv6 address, so that message comes first.
    if (looksLikeIpv6Host(host.host())) {
        return AppTunnelBlock{
            QStringLiteral("App Tunnel is IPv4-only right now, and this host looks like an IPv6 "
                           "address.\nUse an IPv4 address/DNS name or set this host to “System "
                           "only”."),
            AppTunnelBlockReason::Ipv6NotSupportedOverTunnel};
    }
    if (mode == AppTunnelRoutingMode::Require && !connected) {
        return AppTunnelBlock{
            QStringLiteral("This connection is set to “Require App Tunnel”, but the App Tunnel "
                           "is not connected."),
            AppTunnelBlockReason::RequireButNotConnected};
    }
    // Require has been dealt with above, so this is for the other modes with a tunnel selected but
    // down. With mode Prefer, tunnel "t1" in Error and the kill switch on, the host is blocked;
    // with the switch off it falls through and may connect.
    if (policy.killSwitchEnabled && selected && !connected) {
        return AppTunnelBlock{
            QStringLiteral("App Tunnel kill switch is enabled (“block when disconnected”), but "
                           "the App Tunnel is not connected."),
            AppTunnelBlockReason::KillSwitchEnabledAndNotConnected};
    }
    return std::nullopt;
}

} // namespace velkor
