#include "tunnel/AppTunnelGate.h"

#include <exception>

namespace velkor {
namespace {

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
    if (host.appTunnelMode() == AppTunnelRoutingMode::System)
        co_return std::nullopt;
    auto readMode = guarded(loadDefaultRoutingModeName(preferences));
    const Result<QString> mode = co_await std::move(readMode);
    auto readKillSwitch = guarded(loadKillSwitchEnabled(preferences));
    const Result<bool> killSwitch = co_await std::move(readKillSwitch);
    const AppTunnelStatus status = currentStatus();

    if (!host.appTunnelMode() && mode && parseAppTunnelRoutingMode(*mode) == AppTunnelRoutingMode::System)
        co_return std::nullopt;
    const AppTunnelPolicy strictest{.defaultRoutingMode = mode ? parseAppTunnelRoutingMode(*mode)
                                                               : AppTunnelRoutingMode::Require,
                                    .killSwitchEnabled = killSwitch ? *killSwitch : true};
    std::optional<AppTunnelBlock> block = checkAppTunnelPolicy(host, strictest, status);
    if (!block || (mode && killSwitch))
        co_return block;

    // Would the values that were read block it as well? Then that block stands as it is.
    const AppTunnelPolicy lenient{.defaultRoutingMode =
                                      mode ? parseAppTunnelRoutingMode(*mode) : AppTunnelRoutingMode::Prefer,
                                  .killSwitchEnabled = killSwitch ? *killSwitch : false};
    if (const std::optional<AppTunnelBlock> known = checkAppTunnelPolicy(host, lenient, status))
        co_return known;
    const QString error = !mode ? mode.error().message : killSwitch.error().message;
    block->message = QStringLiteral("The App Tunnel policy could not be read, and it may require the App "
                                    "Tunnel, which is not connected.\nError: ") +
                     error;
    co_return block;
}

} // namespace velkor
