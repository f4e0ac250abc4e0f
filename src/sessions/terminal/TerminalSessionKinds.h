#pragma once

#include <memory>

namespace velkor {

class SessionKind;
class SessionKindRegistry;

// Adds the SSH and Telnet kinds: sessions with a terminal.
void addTerminalSessionKinds(SessionKindRegistry& registry);
// The SSH kind alone, for the composition root to add what sits beside its terminal.
std::unique_ptr<SessionKind> makeSshSessionKind();

} // namespace velkor
