#include "app/AppSessionKinds.h"

#include "core/Clock.h"
#include "sessions/SessionKind.h"
#include "sessions/TabOnlySession.h"
#include "sessions/docker/DockerSessionKind.h"
#include "sessions/terminal/TerminalSessionKinds.h"

namespace velkor {

namespace {

SessionKindRegistry makeRegistry()
{
    SessionKindRegistry kinds;
    addTerminalSessionKinds(kinds);
    // Kinds whose views are still to come show their tab only.
    kinds.add(ConnectionKind::Rdp, std::make_unique<TabOnlySessionKind>(TabOnlySessionKind::Traits{
                                       .joinsSplitGroups = true, .connectedAtOnce = false}));
    // The dashboards' refresh runs on the system's clock for the life of the app.
    static SystemClock dockerClock;
    kinds.add(ConnectionKind::Docker, std::make_unique<DockerSessionKind>(dockerClock));
    const TabOnlySessionKind::Traits files{.joinsSplitGroups = false, .connectedAtOnce = true};
    kinds.add(ConnectionKind::Sftp, std::make_unique<TabOnlySessionKind>(files));
    kinds.add(ConnectionKind::Ftp, std::make_unique<TabOnlySessionKind>(files));
    return kinds;
}

} // namespace

const SessionKindRegistry& appSessionKinds()
{
    static const SessionKindRegistry kinds = makeRegistry();
    return kinds;
}

} // namespace velkor
