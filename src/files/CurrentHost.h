#pragma once

#include "core/model/VaultHost.h"

namespace velkor {

class WorkspaceEnvironment;

// The host a session's file steps use now: its vault copy as edited since the session opened
// (address, port, user, key, FTP options), with the session's own opened password unless that is
// empty, and the session's kind, which an open session cannot change. A host deleted from the vault
// is the session's own.
VaultHost currentHost(const WorkspaceEnvironment& environment, const VaultHost& sessionHost);

} // namespace velkor
