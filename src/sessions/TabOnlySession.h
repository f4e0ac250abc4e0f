#pragma once

#include "sessions/SessionDriver.h"
#include "sessions/SessionKind.h"

namespace velkor {

// A session whose kind has no view yet: the tab shows and nothing connects.
class TabOnlySessionKind final : public SessionKind
{
public:
    struct Traits
    {
        bool joinsSplitGroups = false;
        // The tab counts as connected at once (there is nothing to wait for).
        bool connectedAtOnce = false;
    };

    explicit TabOnlySessionKind(Traits traits) : m_traits(traits) {}
    std::unique_ptr<SessionDriver> makeDriver(WorkspaceState& workspace, WorkspaceEnvironment& environment,
                                              const QString& sessionId, const VaultHost& host) const override;

private:
    Traits m_traits;
};

} // namespace velkor
