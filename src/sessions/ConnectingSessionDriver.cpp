/*
 * Runs a session's connect attempts and refreshes its host from the vault. Each attempt goes to
 * the shared connect step together with this driver as owner, so the step can tell after a wait
 * whether the driver still exists. The refresh replaces the held host only once its password is
 * readable.
 */
#include "sessions/ConnectingSessionDriver.h"

#include <QPointer>

#include "core/storage/VaultCrypto.h"
#include "sessions/WorkspaceEnvironment.h"

namespace velkor {

ConnectingSessionDriver::ConnectingSessionDriver(WorkspaceState& workspace, WorkspaceEnvironment& environment,
                                                 QString sessionId, VaultHost host)
    : m_workspace(workspace), m_env(environment), m_sessionId(std::move(sessionId)), m_host(std::move(host))
{}

ConnectingSessionDriver::~ConnectingSessionDriver() = default;

QCoro::Task<void> ConnectingSessionDriver::connectThrough(SessionConnect::Attempt attempt)
{
    // A named local rather than a temporary in the wait, which GCC 12 mishandles.
    QCoro::Task<void> step = m_connect.run(
        {
            .workspace = m_workspace,
            .host = m_host,
            .sessionId = m_sessionId,
            .owner = this,
            .cancelStreams = [this] { cancelStreams(); },
        },
        std::move(attempt));
    co_await std::move(step);
}

QCoro::Task<bool> ConnectingSessionDriver::takeHostFromVault()
{
    // The wait below can outlive the driver; members may be touched after it only while this
    // pointer is set.
    const QPointer<ConnectingSessionDriver> self(this);
    std::optional<VaultHost> now = m_env.vaultHost(m_host.id());
    if (!now)
        co_return true;
    // A password that is not encrypted skips the master key and is taken as it stands.
    if (VaultCrypto::isEncryptedSecret(now->password())) {
        const std::optional<QString> opened = co_await m_env.openStoredSecret(now->password());
        if (!self)
            co_return false;
        if (!opened)
            co_return false;
        now = now->copyWith({.password = *opened});
    }
    m_host = *now;
    co_return true;
}

} // namespace velkor
