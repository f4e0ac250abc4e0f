/*
 * Makes the two halves of an RDP session: a driver that the caller owns and a view that belongs to
 * its Qt parent.
 */
#include "sessions/rdp/RdpSessionKind.h"

#include "platform/LocalRdpTextureChannel.h"
#include "sessions/rdp/RdpSessionDriver.h"
#include "sessions/rdp/RdpView.h"

namespace velkor {

// The shared channel is asked for just when none is passed. Each pane keeps this reference and
// disposes its texture through it on destruction, so the channel has to outlive the panes too.
RdpSessionKind::RdpSessionKind(RdpTextureChannel* textures)
    : m_textures(textures ? *textures : LocalRdpTextureChannel::shared())
{}

std::unique_ptr<SessionDriver> RdpSessionKind::makeDriver(WorkspaceState& workspace,
                                                          WorkspaceEnvironment& environment,
                                                          const QString& sessionId,
                                                          const VaultHost& host) const
{
    return std::make_unique<RdpSessionDriver>(workspace, environment, sessionId, host);
}

SessionPane* RdpSessionKind::makePane(QWidget* parent) const
{
    return new RdpView(m_textures, parent);
}

} // namespace velkor
