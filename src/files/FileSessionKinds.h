#pragma once

#include <memory>

namespace velkor {

class Clock;
class SessionKind;
class SessionKindRegistry;

// SFTP and FTP sessions: a file browser each. `clock` times the external editing's watch of its
// local copies.
void addFileSessionKinds(SessionKindRegistry& registry, Clock& clock);
// The SSH kind with the file side panel beside its terminal: each session gets its panel state.
std::unique_ptr<SessionKind> withSshFilePanel(std::unique_ptr<SessionKind> sshKind, Clock& clock);

} // namespace velkor
