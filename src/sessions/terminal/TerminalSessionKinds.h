#pragma once

namespace velkor {

class SessionKindRegistry;

// Adds the SSH and Telnet kinds: sessions with a terminal.
void addTerminalSessionKinds(SessionKindRegistry& registry);

} // namespace velkor
