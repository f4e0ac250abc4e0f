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
// Without a master key, secrets are sealed under this random key, which only the secure store holds.
inline QString vaultKeySecure()
{
    return QStringLiteral("velkor.vault_key_v1");
}
// The key being replaced, kept only while a master key change is under way (see MasterKeyChange).
inline QString previousMasterKeySecure()
{
    return QStringLiteral("velkor.master_key_previous_v1");
}

// Settings, from their table.
#define VELKOR_SETTING(Name, keyName, storedKey, Kind, parameter)                                            \
    inline QString keyName()                                                                                 \
    {                                                                                                        \
        return QStringLiteral(storedKey);                                                                    \
    }
#include "core/storage/SettingsTable.def"
#undef VELKOR_SETTING

} // namespace velkor::keys
