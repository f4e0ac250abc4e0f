#include "sessions/ConnectingSessionDriver.h"

namespace velkor {

ConnectingSessionDriver::ConnectingSessionDriver(WorkspaceState& workspace, WorkspaceEnvironment& environment,
                                                 QString sessionId, VaultHost host)
    : m_workspace(workspace), m_env(environment), m_sessionId(std::move(sessionId)), m_host(std::move(host))
{}

ConnectingSessionDriver::~ConnectingSessionDriver() = default;

QCoro::Task<void> ConnectingSessionDriver::connectThrough(SessionConnect::Attempt attempt)
{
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

} // namespace velkor
