#pragma once

#include <memory>

namespace velkor {

class SessionKind;
class SessionKindRegistry;

// SFTP and FTP sessions: a file browser each.
void addFileSessionKinds(SessionKindRegistry& registry);
// The SSH kind with the file side panel beside its terminal: each session gets its panel state.
std::unique_ptr<SessionKind> withSshFilePanel(std::unique_ptr<SessionKind> sshKind);

} // namespace velkor
