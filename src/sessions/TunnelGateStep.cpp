#include "sessions/TunnelGateStep.h"

#include "sessions/WorkspaceState.h"

namespace velkor {

QCoro::Task<TunnelGateOutcome> passTunnelGate(WorkspaceState& workspace, VaultHost host, QString sessionId,
                                              QPointer<QObject> caller, std::function<bool()> current)
{
    QCoro::Task<bool> gate = workspace.checkTunnelPolicy(std::move(host), std::move(sessionId));
    const bool allowed = co_await std::move(gate);
    if (!caller || (current && !current()))
        co_return TunnelGateOutcome::Gone;
    co_return allowed ? TunnelGateOutcome::Open : TunnelGateOutcome::Blocked;
}

} // namespace velkor
