/*
 * Awaits the policy's answer, then lets Gone win over either answer if the caller died or was
 * superseded meanwhile.
 */
#include "sessions/TunnelGateStep.h"

namespace velkor {

QCoro::Task<TunnelGateOutcome> passTunnelGate(QCoro::Task<bool> check, QPointer<QObject> caller,
                                              std::function<bool()> current)
{
    const bool allowed = co_await std::move(check);
    if (!caller || (current && !current()))
        co_return TunnelGateOutcome::Gone;
    co_return allowed ? TunnelGateOutcome::Open : TunnelGateOutcome::Blocked;
}

} // namespace velkor
