/*
 * Loads and saves the tunnel list through the shared secret-list helpers, with one preferences key
 * for both directions.
 */
#include "core/storage/VpnTunnelStore.h"

#include "core/storage/StorageKeys.h"
#include "core/storage/VaultListIo.h"

namespace velkor {

// Only the address of preferences is kept, so that object must outlive this store.
VpnTunnelStore::VpnTunnelStore(PreferencesStore& preferences, SettingsStore settings)
    : m_preferences(&preferences), m_settings(settings)
{}

QCoro::Task<Result<QList<VpnTunnel>>> VpnTunnelStore::loadTunnels() const
{
    return loadSecretList<VpnTunnel>(m_preferences, m_settings, keys::vpnTunnels(), {}, true, true);
}

QCoro::Task<Result<QList<VpnTunnel>>> VpnTunnelStore::loadTunnelsRaw() const
{
    // Differs from loadTunnels only in the last argument, here false.
    return loadSecretList<VpnTunnel>(m_preferences, m_settings, keys::vpnTunnels(), {}, true, false);
}

QCoro::Task<Result<void>> VpnTunnelStore::saveTunnels(QList<VpnTunnel> tunnels) const
{
    return saveSecretList(m_preferences, m_settings, keys::vpnTunnels(), std::move(tunnels));
}

} // namespace velkor
