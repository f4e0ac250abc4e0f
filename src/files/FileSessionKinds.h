#pragma once

namespace velkor {

class SessionKindRegistry;

// SFTP and FTP sessions: a file browser each.
void addFileSessionKinds(SessionKindRegistry& registry);

} // namespace velkor
