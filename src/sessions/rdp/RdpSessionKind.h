#pragma once

#include "sessions/SessionKind.h"

namespace velkor {

class RdpTextureChannel;

// RDP sessions: their driver and the remote-desktop pane.
class RdpSessionKind final : public SessionKind
{
public:
    // `textures` outlives the kind; the app's own in-process channel when none is given.
    explicit RdpSessionKind(RdpTextureChannel* textures = nullptr);

    std::unique_ptr<SessionDriver> makeDriver(WorkspaceState& workspace, WorkspaceEnvironment& environment,
                                              const QString& sessionId, const VaultHost& host) const override;
    SessionPane* makePane(QWidget* parent) const override;

private:
    RdpTextureChannel& m_textures;
};

} // namespace velkor
