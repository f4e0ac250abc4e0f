#include "sessions/SessionConnect.h"

#include "sessions/TunnelGateStep.h"
#include "sessions/WorkspaceSession.h"
#include "sessions/WorkspaceState.h"

namespace velkor {

QCoro::Task<void> SessionConnect::run(Site site, Attempt attempt)
{
    WorkspaceState& workspace = site.workspace;
    if (!attempt.stillOpen)
        attempt.stillOpen = [&workspace, id = site.sessionId] {
            return workspace.sessionById(id) != nullptr;
        };
    if (!attempt.blocked)
        attempt.blocked = [&workspace, id = site.sessionId] {
            if (workspace.isLive())
                workspace.setSessionStatus(id, ConnectionStatus::Error);
        };
    if (!attempt.stillOpen())
        co_return;
    const quint64 generation = ++m_generation;
    if (attempt.starting)
        attempt.starting();

    // The step lives in its driver: after the wait `this` is only read once the owner is known
    // to be there.
    const QPointer<QObject> owner = site.owner;
    const std::function<bool()> stillOpen = attempt.stillOpen;
    QCoro::Task<bool> check =
        attempt.gate ? attempt.gate() : site.workspace.checkTunnelPolicy(site.host, site.sessionId);
    QCoro::Task<TunnelGateOutcome> gate =
        passTunnelGate(std::move(check), owner,
                       [this, generation, stillOpen] { return isCurrent(generation) && stillOpen(); });
    const TunnelGateOutcome outcome = co_await std::move(gate);
    if (outcome == TunnelGateOutcome::Gone)
        co_return;
    if (outcome == TunnelGateOutcome::Blocked) {
        attempt.blocked();
        co_return;
    }

    // A reconnect replaces the native session of this id: its old stream must not report the end.
    if (site.cancelStreams)
        site.cancelStreams();
    QCoro::Task<void> opening = attempt.open(generation);
    co_await std::move(opening);
}

} // namespace velkor
