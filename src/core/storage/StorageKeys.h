#pragma once

#include <QString>
#include <QStringList>

namespace velkor::keys {

// Vault lists in the preferences store, each a JSON array of its records.
inline QString vaultHosts()
{
    return QStringLiteral("vault_hosts_v1");
}
inline QStringList vaultHostsLegacy()
{
    return {QStringLiteral("vault_hosts"), QStringLiteral("vaultHosts")};
}
inline QString vaultGroups()
{
    return QStringLiteral("vault_groups_v1");
}
inline QStringList vaultGroupsLegacy()
{
    return {QStringLiteral("vault_groups"), QStringLiteral("vaultGroups")};
}
inline QString sshKeys()
{
    return QStringLiteral("keychain_ssh_keys_v1");
}
inline QString snippets()
{
    return QStringLiteral("snippets_v1");
}
inline QString macros()
{
    return QStringLiteral("macros_v1");
}
inline QString vpnTunnels()
{
    return QStringLiteral("vpn_tunnels_v1");
}
// How the app's own connections use the App Tunnel.
inline QString appTunnelRoutingMode()
{
    return QStringLiteral("app_tunnel_routing_mode_v1");
}
inline QString appTunnelKillSwitch()
{
    return QStringLiteral("app_tunnel_kill_switch_v1");
}

// Trusted host keys: a JSON object of host-key id to fingerprint.
inline QString knownHosts()
{
    return QStringLiteral("known_hosts_v1");
}

// The master key lives in the secure store; older versions kept it in the preferences.
inline QString masterKeySecure()
{
    return QStringLiteral("velkor.master_key_v1");
}
inline QString masterKeyLegacyPreference()
{
    return QStringLiteral("master_key_v1");
}
// The key being replaced, kept only while a master key change is under way (see MasterKeyChange).
inline QString previousMasterKeySecure()
{
    return QStringLiteral("velkor.master_key_previous_v1");
}

// Settings.
inline QString autocompleteAcceptKey()
{
    return QStringLiteral("smart_autocomplete_accept_key_v1");
}
inline QString autocompleteDelayMs()
{
    return QStringLiteral("smart_autocomplete_delay_ms_v1");
}
inline QString smartTerminalEnabled()
{
    return QStringLiteral("smart_terminal_enabled_v1");
}
inline QString terminalThemeId()
{
    return QStringLiteral("terminal_theme_v1");
}
inline QString terminalThemeJson()
{
    return QStringLiteral("terminal_theme_v2");
}
inline QString terminalFont()
{
    return QStringLiteral("terminal_font_v1");
}
inline QString terminalFontSize()
{
    return QStringLiteral("terminal_font_size_v1");
}
inline QString customFontPath()
{
    return QStringLiteral("custom_font_path_v1");
}
inline QString fontSize()
{
    return QStringLiteral("font_size_v1");
}
inline QString transferConcurrency()
{
    return QStringLiteral("transfer_concurrency_v1");
}
inline QString externalEditorPath()
{
    return QStringLiteral("external_editor_path_v1");
}
inline QString backendEndpoint()
{
    return QStringLiteral("backend_endpoint_v1");
}
inline QString jwtSessionDays()
{
    return QStringLiteral("jwt_session_days_v1");
}
inline QString sidebarCollapsed()
{
    return QStringLiteral("sidebar_collapsed_v1");
}
inline QString logVerbosity()
{
    return QStringLiteral("log_verbosity_v1");
}
inline QString appThemeStyle()
{
    return QStringLiteral("app_theme_style_v1");
}
inline QString appThemeScheme()
{
    return QStringLiteral("app_theme_scheme_v1");
}
inline QString customThemeDark()
{
    return QStringLiteral("custom_theme_dark_v1");
}
inline QString customThemeLight()
{
    return QStringLiteral("custom_theme_light_v1");
}

} // namespace velkor::keys
