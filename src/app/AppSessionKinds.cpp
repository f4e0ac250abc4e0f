#include "app/AppSessionKinds.h"

#include "core/Clock.h"
#include "files/FileSessionKinds.h"
#include "sessions/SessionKind.h"
#include "sessions/docker/DockerSessionKind.h"
#include "sessions/rdp/RdpSessionKind.h"
#include "sessions/terminal/TerminalSessionKinds.h"

namespace velkor {

namespace {

SessionKindRegistry makeRegistry()
{
    SessionKindRegistry kinds;
    addTerminalSessionKinds(kinds);
    kinds.add(ConnectionKind::Rdp, std::make_unique<RdpSessionKind>());
    // The dashboards' refresh and the watch of externally edited files run on the system's clock
    // for the life of the app.
    static SystemClock clock;
    kinds.add(ConnectionKind::Docker, std::make_unique<DockerSessionKind>(clock));
    addFileSessionKinds(kinds, clock);
    kinds.add(ConnectionKind::Ssh, withSshFilePanel(makeSshSessionKind(), clock));
    return kinds;
}

} // namespace

const SessionKindRegistry& appSessionKinds()
{
    static const SessionKindRegistry kinds = makeRegistry();
    return kinds;
}

} // namespace velkor
