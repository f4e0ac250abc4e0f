/*
 * Decides whether a connection may go ahead, checking the policy a second time when a part of it
 * could not be read: first with the strictest value in the gap, then with the most lenient. Only a
 * block that the first check alone gives gets the message about the unreadable policy.
 * runAppTunnelGate is the short form that keeps just the block.
 */
#include "tunnel/AppTunnelGate.h"

#include <exception>

namespace velkor {
namespace {

// A task that threw rethrows at co_await, so the exception is caught here and becomes an Error.
// Both reads then fail in one way only, as a Result without a value.
template<typename T> QCoro::Task<Result<T>> guarded(QCoro::Task<Result<T>> task)
{
    try {
        co_return co_await std::move(task);
    } catch (const std::exception& e) {
        co_return Error{ErrorKind::State, QString::fromUtf8(e.what())};
    } catch (...) {
        co_return Error{ErrorKind::State, QStringLiteral("unexpected failure")};
    }
}

} // namespace

QCoro::Task<std::optional<AppTunnelBlock>> runAppTunnelGate(PreferencesStore& preferences, VaultHost host,
                                                            std::function<AppTunnelStatus()> currentStatus)
{
    auto decide = decideAppTunnelGate(preferences, std::move(host), std::move(currentStatus));
    co_return (co_await std::move(decide)).block;
}

QCoro::Task<AppTunnelGateDecision> decideAppTunnelGate(PreferencesStore& preferences, VaultHost host,
                                                       std::function<AppTunnelStatus()> currentStatus)
{
    auto readMode = guarded(loadDefaultRoutingModeName(preferences));
    const Result<QString> mode = co_await std::move(readMode);
    auto readKillSwitch = guarded(loadKillSwitchEnabled(preferences));
    const Result<bool> killSwitch = co_await std::move(readKillSwitch);
    // Asked after both reads, since the tunnel may change state while they are awaited.
    const AppTunnelStatus status = currentStatus();

    const AppTunnelPolicy strictest{.defaultRoutingMode = mode ? parseAppTunnelRoutingMode(*mode)
                                                               : AppTunnelRoutingMode::Require,
                                    .killSwitchEnabled = killSwitch ? *killSwitch : true};
    AppTunnelGateDecision decision{.block = std::nullopt,
                                   .policy = strictest,
                                   .hostMode = host.appTunnelMode().value_or(strictest.defaultRoutingMode)};
    if (decision.hostMode == AppTunnelRoutingMode::System)
        co_return decision;
    std::optional<AppTunnelBlock>& block = decision.block;
    block = checkAppTunnelPolicy(host, strictest, status);
    if (!block || (mode && killSwitch))
        co_return decision;

    // Would the values that were read block it as well? Then that block stands as it is.
    const AppTunnelPolicy lenient{.defaultRoutingMode =
                                      mode ? parseAppTunnelRoutingMode(*mode) : AppTunnelRoutingMode::Prefer,
                                  .killSwitchEnabled = killSwitch ? *killSwitch : false};
    if (std::optional<AppTunnelBlock> known = checkAppTunnelPolicy(host, lenient, status)) {
        block = std::move(known);
        co_return decision;
    }
    // If both reads failed, the mode's error is the one shown. With a mode, the kill switch must
    // be the one that failed, because the case of two good values has returned above.
    const QString error = !mode ? mode.error().message : killSwitch.error().message;
    block->message = QStringLiteral("The App Tunnel policy could not be read, and it may require the App "
                                    "Tunnel, which is not connected.\nError: ") +
                     error;
    co_return decision;
}

} // namespace velkor
