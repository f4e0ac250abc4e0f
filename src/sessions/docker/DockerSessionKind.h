#pragma once

#include "sessions/SessionKind.h"

namespace velkor {

class Clock;

// Docker hosts: a dashboard session per host, all shown in one dashboard pane.
class DockerSessionKind final : public SessionKind
{
public:
    // `clock` drives the 5-second refresh and outlives every driver.
    explicit DockerSessionKind(Clock& clock) : m_clock(clock) {}

    std::unique_ptr<SessionDriver> makeDriver(WorkspaceState& workspace, WorkspaceEnvironment& environment,
                                              const QString& sessionId, const VaultHost& host) const override;
    SessionPane* makePane(QWidget* parent) const override;

private:
    Clock& m_clock;
};

} // namespace velkor
