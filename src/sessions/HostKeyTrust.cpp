#include "sessions/HostKeyTrust.h"

#include <QMap>

#include "sessions/HostKeyPrompt.h"
#include "sessions/WorkspaceEnvironment.h"
#include "widgets/ConfirmDialog.h"

namespace velkor {

QCoro::Task<bool> askToTrustHostKey(WorkspaceEnvironment& environment, KnownHostMarker marker,
                                    QString hostKeyId, std::function<bool()> stillWanted)
{
    const HostKeyPrompt prompt = HostKeyPrompt::forMarker(marker);
    QCoro::Task<bool> question =
        confirmAction(environment.dialogParent(), prompt.title, prompt.message, prompt.acceptLabel,
                      ConfirmLook{prompt.fingerprints, prompt.changed});
    const bool trusted = co_await std::move(question);
    if (!trusted || !stillWanted())
        co_return false;
    QMap<QString, QString> known = environment.knownHosts();
    known.insert(hostKeyId, marker.presented);
    co_await environment.saveKnownHosts(known);
    co_return stillWanted();
}

} // namespace velkor
