#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcorotask.h>

#include "native/SshAuth.h"
#include "sessions/HostKeyPrompt.h"

namespace velkor {

class WorkspaceEnvironment;

// Asks whether to trust the key of a known-host marker; on yes stores the presented fingerprint
// under `hostKeyId` among the trusted keys as they are after the dialog (another session may
// have trusted one meanwhile). `stillWanted` says after each wait whether the asker is still
// there; nothing is stored for one that is gone. True when the key is now trusted.
QCoro::Task<bool> askToTrustHostKey(WorkspaceEnvironment& environment, KnownHostMarker marker,
                                    QString hostKeyId, std::function<bool()> stillWanted,
                                    HostKeyPrompt::Of of = HostKeyPrompt::Of::HostKey);

// The trust question of one session: one at a time, a second one while the first is open is
// refused without asking.
class HostKeyQuestion
{
public:
    bool inFlight() const { return m_inFlight; }

    // As askToTrustHostKey; none when it did not ask: another question is open, or the asker is
    // not wanted any more. `owner` holds this question: once it is gone nothing here is touched.
    QCoro::Task<std::optional<bool>> ask(WorkspaceEnvironment& environment, QPointer<QObject> owner,
                                         KnownHostMarker marker, QString hostKeyId,
                                         std::function<bool()> stillWanted,
                                         HostKeyPrompt::Of of = HostKeyPrompt::Of::HostKey);

private:
    bool m_inFlight = false;
};

} // namespace velkor
