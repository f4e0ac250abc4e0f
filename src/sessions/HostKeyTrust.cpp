/*
 * Puts the trust question to the user and stores an accepted fingerprint, one question at a time
 * for each HostKeyQuestion. The guard flag is set before the first wait and cleared after the last
 * one, unless the owner has gone. The dialog and the save can both outlast the asker, so it is
 * checked after each.
 */
#include "sessions/HostKeyTrust.h"

#include <QMap>

#include "sessions/HostKeyPrompt.h"
#include "sessions/WorkspaceEnvironment.h"
#include "widgets/ConfirmDialog.h"

namespace velkor {

QCoro::Task<bool> askToTrustHostKey(WorkspaceEnvironment& environment, KnownHostMarker marker,
                                    QString hostKeyId, std::function<bool()> stillWanted,
                                    HostKeyPrompt::Of of)
{
    const HostKeyPrompt prompt = HostKeyPrompt::forMarker(marker, of);
    QCoro::Task<bool> question =
        confirmAction(environment.dialogParent(), prompt.title, prompt.message, prompt.acceptLabel,
                      ConfirmLook{prompt.fingerprints, prompt.changed});
    const bool trusted = co_await std::move(question);
    if (!trusted || !stillWanted())
        co_return false;
    QMap<QString, QString> known = environment.knownHosts();
    // Replaces a fingerprint already held under this id, which is how a changed key gets updated.
    known.insert(hostKeyId, marker.presented);
    co_await environment.saveKnownHosts(known);
    // The key is stored by now even if the asker left during the save; false then only tells the
    // caller not to go on.
    co_return stillWanted();
}

QCoro::Task<std::optional<bool>> HostKeyQuestion::ask(WorkspaceEnvironment& environment,
                                                      QPointer<QObject> owner, KnownHostMarker marker,
                                                      QString hostKeyId, std::function<bool()> stillWanted,
                                                      HostKeyPrompt::Of of)
{
    if (m_inFlight || !stillWanted())
        co_return std::nullopt;
    m_inFlight = true;
    bool trusted = false;
    try {
        // Made before the wait: GCC 12 mishandles temporaries inside a co_await expression.
        QCoro::Task<bool> asked = askToTrustHostKey(environment, std::move(marker), std::move(hostKeyId),
                                                    std::move(stillWanted), of);
        trusted = co_await std::move(asked);
    } catch (...) {
        // With the owner gone the flag is gone too. With the owner still there, a flag left set by
        // the exception would refuse every later question.
        if (owner)
            m_inFlight = false;
        throw;
    }
    if (!owner)
        co_return false;
    m_inFlight = false;
    co_return trusted;
}

} // namespace velkor
