#pragma once

#include <functional>
#include <optional>

#include <qcorotask.h>

#include "tunnel/AppTunnelPolicy.h"

namespace velkor {

class PreferencesStore;

// The gate as every connection runs it, right before connecting: reads the policy afresh, then
// decides on the tunnel's status of that moment. It never fails. A policy value that cannot be read
// counts as its strictest value (require, kill switch on); when only that makes the connection
// blocked, the block says the policy could not be read. So a failure lets a connection through only
// where the policy could not have stopped it anyway.
QCoro::Task<std::optional<AppTunnelBlock>> runAppTunnelGate(PreferencesStore& preferences, VaultHost host,
                                                            std::function<AppTunnelStatus()> currentStatus);

// The gate's decision with the policy it decided on (a value that could not be read as its
// strictest) and the host's mode under it, which the native side's dials then check again.
struct AppTunnelGateDecision
{
    std::optional<AppTunnelBlock> block;
    AppTunnelPolicy policy;
    AppTunnelRoutingMode hostMode = AppTunnelRoutingMode::Prefer;
};
QCoro::Task<AppTunnelGateDecision> decideAppTunnelGate(PreferencesStore& preferences, VaultHost host,
                                                       std::function<AppTunnelStatus()> currentStatus);

} // namespace velkor
