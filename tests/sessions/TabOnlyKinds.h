#pragma once

#include "sessions/SessionKind.h"
#include "sessions/TabOnlySession.h"
#include "sessions/terminal/TerminalSessionKinds.h"

namespace velkor::test {

// The terminal kinds as the app has them, and every other kind as a tab only: the tests of the
// workspace's tabs and groups, which must not depend on what a file browser or a dashboard does.
inline const SessionKindRegistry& tabOnlyKinds()
{
    static const SessionKindRegistry kinds = [] {
        SessionKindRegistry r;
        addTerminalSessionKinds(r);
        r.add(ConnectionKind::Rdp, std::make_unique<TabOnlySessionKind>(TabOnlySessionKind::Traits{
                                       .joinsSplitGroups = true, .connectedAtOnce = false}));
        r.add(ConnectionKind::Docker, std::make_unique<TabOnlySessionKind>(TabOnlySessionKind::Traits{}));
        const TabOnlySessionKind::Traits files{.joinsSplitGroups = false, .connectedAtOnce = true};
        r.add(ConnectionKind::Sftp, std::make_unique<TabOnlySessionKind>(files));
        r.add(ConnectionKind::Ftp, std::make_unique<TabOnlySessionKind>(files));
        return r;
    }();
    return kinds;
}

} // namespace velkor::test
