#include "files/RemoteListingStep.h"

#include <QObject>
#include <QPointer>

#include "files/BrowserErrors.h"
#include "files/FileBrowserState.h"
#include "files/TransferSite.h"
#include "sessions/SessionConnect.h"
#include "sessions/WorkspaceState.h"

namespace velkor {

QCoro::Task<bool> listThroughConnectStep(RemoteListingStep step)
{
    const QPointer<QObject> owner(step.owner);
    TransferSite& site = step.site;
    WorkspaceState& workspace = site.transferWorkspace();
    const VaultHost host = site.transferHost();
    bool clean = false;
    // The gate's reason, for the pane as well as the notice.
    auto blockedBy = std::make_shared<QString>();
    QCoro::Task<void> running = step.connect.run(
        {.workspace = workspace, .host = host, .sessionId = site.transferSessionId(), .owner = owner},
        {
            .open = [&](quint64 generation) { return step.list(generation, clean); },
            .stillOpen = [&site] { return site.transferSiteAlive(); },
            .blocked =
                [&] {
                    FileBrowserState& state = site.transferState();
                    state.remoteLoading = false;
                    state.remoteError = blockedBy->isEmpty() ? QStringLiteral("Blocked by App Tunnel policy.")
                                                             : tunnelBlockMessage(*blockedBy);
                    // Told as it stands: the block's words already say what to do.
                    state.remoteErrorKind = ErrorKind::State;
                    site.transferStateChanged();
                    if (step.blocked)
                        step.blocked();
                },
            // A file session's gate tells a refusal as a notice, never in a terminal or a dialog.
            .gate =
                [&workspace, host, owner, blockedBy, notice = step.notice] {
                    return workspace.checkBrowserTunnelPolicy(
                        host, [owner, blockedBy, notice](const QString& message) {
                            *blockedBy = message;
                            if (owner)
                                notice(tunnelBlockMessage(message));
                        });
                },
        });
    co_await std::move(running);
    co_return clean;
}

} // namespace velkor
