/*
 * Supplies a driver that opens no connection: makeDriver passes the kind's traits to it, start at
 * most marks the session connected, and close and cancelStreams have nothing to undo.
 */
#include "sessions/TabOnlySession.h"

#include "sessions/WorkspaceState.h"

namespace velkor {

namespace {

class TabOnlySessionDriver final : public SessionDriver
{
public:
    TabOnlySessionDriver(WorkspaceState& workspace, QString sessionId, TabOnlySessionKind::Traits traits)
        : m_workspace(workspace), m_sessionId(std::move(sessionId)), m_traits(traits)
    {}

    void start(bool) override
    {
        // Without this trait the session stays at Connecting, the status a new WorkspaceSession
        // starts with.
        if (m_traits.connectedAtOnce)
            m_workspace.setSessionStatus(m_sessionId, ConnectionStatus::Connected);
    }
    void close() override {}
    void cancelStreams() override {}
    bool joinsSplitGroups() const override { return m_traits.joinsSplitGroups; }

private:
    // Held by reference, so the workspace must outlive the driver.
    WorkspaceState& m_workspace;
    QString m_sessionId;
    TabOnlySessionKind::Traits m_traits;
};

} // namespace

std::unique_ptr<SessionDriver> TabOnlySessionKind::makeDriver(WorkspaceState& workspace,
                                                              WorkspaceEnvironment&, const QString& sessionId,
                                                              const VaultHost&) const
{
    return std::make_unique<TabOnlySessionDriver>(workspace, sessionId, m_traits);
}

} // namespace velkor
