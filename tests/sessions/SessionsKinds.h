#pragma once

#include <memory>

#include "sessions/SessionKind.h"
#include "sessions/rdp/RdpSessionKind.h"
#include "sessions/terminal/TerminalSessionKinds.h"

namespace velkor::test {

// The kinds of this folder as the app registers them, for the tests of their drivers: SSH without
// the file browser's side panel, which src/files adds above the sessions.
inline const SessionKindRegistry& sessionsKinds()
{
    static const SessionKindRegistry kinds = [] {
        SessionKindRegistry r;
        addTerminalSessionKinds(r);
        r.add(ConnectionKind::Rdp, std::make_unique<RdpSessionKind>());
        return r;
    }();
    return kinds;
}

} // namespace velkor::test
