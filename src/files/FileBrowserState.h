#pragma once

#include <optional>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "core/Result.h"
#include "files/LocalEntry.h"
#include "files/RemoteEntry.h"

namespace velkor {

// The browser fields of one SFTP or FTP session: what its panes show, kept with the session so
// each comes back as it was when the user returns to it or the view is built again.
struct FileBrowserState
{
    QString remotePath = QStringLiteral(".");
    bool remoteLoading = false;
    std::optional<QString> remoteError;
    // The kind of the failure in remoteError, for what the user is told of it.
    ErrorKind remoteErrorKind = ErrorKind::Protocol;
    QList<RemoteEntry> remoteEntries;
    bool remoteListed = false; // the remote pane was listed at least once
    QStringList connectionLog;
    QSet<QString> remoteSelection;

    QString localPath; // empty until resolved
    bool localLoading = false;
    std::optional<QString> localError;
    QList<LocalEntry> localEntries;
    bool localListed = false;

    // Scroll positions saved when the session was last shown; none = never shown.
    std::optional<int> remoteScrollOffset;
    std::optional<int> localScrollOffset;

    // This session's last failed native call, cleared by its next success. It belongs to the
    // session, so one session's failure never shows in another's listing.
    std::optional<Error> lastTransferError;
    // Host key ids whose trust dialog this session has open.
    QSet<QString> hostKeyPromptsPending;
};

} // namespace velkor
