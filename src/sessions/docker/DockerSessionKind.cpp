/*
 * Creates the driver and the pane for Docker hosts, handing each driver the shared clock by
 * reference.
 */
#include "sessions/docker/DockerSessionKind.h"

#include "sessions/docker/DockerDashboardPane.h"
#include "sessions/docker/DockerSessionDriver.h"

namespace velkor {

std::unique_ptr<SessionDriver> DockerSessionKind::makeDriver(WorkspaceState& workspace,
                                                             WorkspaceEnvironment& environment,
                                                             const QString& sessionId,
                                                             const VaultHost& host) const
{
    return std::make_unique<DockerSessionDriver>(workspace, environment, m_clock, sessionId, host);
}

// The pane is a raw pointer owned by its parent; with a null parent the caller must delete it.
SessionPane* DockerSessionKind::makePane(QWidget* parent) const
{
    return new DockerDashboardPane(parent);
}

} // namespace velkor
