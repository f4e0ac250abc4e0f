#include "app/AppSessionKinds.h"

#include "files/FileSessionKinds.h"
#include "sessions/SessionKind.h"
#include "sessions/TabOnlySession.h"
#include "sessions/rdp/RdpSessionKind.h"
#include "sessions/terminal/TerminalSessionKinds.h"

namespace velkor {

namespace {

SessionKindRegistry makeRegistry()
{
    SessionKindRegistry kinds;
    addTerminalSessionKinds(kinds);
    kinds.add(ConnectionKind::Rdp, std::make_unique<RdpSessionKind>());
    // Kinds whose views are still to come show their tab only.
    kinds.add(ConnectionKind::Docker, std::make_unique<TabOnlySessionKind>(TabOnlySessionKind::Traits{}));
    addFileSessionKinds(kinds);
    return kinds;
}

} // namespace

const SessionKindRegistry& appSessionKinds()
{
    static const SessionKindRegistry kinds = makeRegistry();
    return kinds;
}

} // namespace velkor
