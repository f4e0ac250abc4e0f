#pragma once

#include <functional>

#include <QString>
#include <qcorotask.h>

#include "native/SshAuth.h"

namespace velkor {

class WorkspaceEnvironment;

// Asks whether to trust the key of a known-host marker; on yes stores the presented fingerprint
// under `hostKeyId` among the trusted keys as they are after the dialog (another session may
// have trusted one meanwhile). `stillWanted` says after each wait whether the asker is still
// there; nothing is stored for one that is gone. True when the key is now trusted.
QCoro::Task<bool> askToTrustHostKey(WorkspaceEnvironment& environment, KnownHostMarker marker,
                                    QString hostKeyId, std::function<bool()> stillWanted);

} // namespace velkor
