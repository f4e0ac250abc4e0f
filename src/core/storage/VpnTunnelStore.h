#pragma once

#include <QList>
#include <qcorotask.h>

#include "core/Result.h"
#include "core/model/VpnTunnel.h"
#include "core/storage/SettingsStore.h"

namespace velkor {

class PreferencesStore;

// WireGuard tunnel configs ("vpn_tunnels_v1"). Tunnels with a blank id are dropped on load.
class VpnTunnelStore
{
public:
    VpnTunnelStore(PreferencesStore& preferences, SettingsStore settings);

    // Config texts decrypted; a config that no key opens keeps its stored, encrypted form.
    QCoro::Task<Result<QList<VpnTunnel>>> loadTunnels() const;
    QCoro::Task<Result<QList<VpnTunnel>>> loadTunnelsRaw() const;
    // With a master key set, non-empty config texts are encrypted first.
    QCoro::Task<Result<void>> saveTunnels(QList<VpnTunnel> tunnels) const;

private:
    PreferencesStore* m_preferences;
    SettingsStore m_settings;
};

} // namespace velkor
