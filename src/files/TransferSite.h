#pragma once

#include <QString>
#include <qcorotask.h>

#include "core/model/VaultHost.h"
#include "files/FileBrowserState.h"

namespace velkor {

class RemoteFileSystem;
class WorkspaceEnvironment;
class WorkspaceState;

// Where the transfers of one session run: the SFTP/FTP browser or the file side panel of an SSH
// terminal. The panel's transfers go over SFTP with the terminal's host, refresh after every
// finished file and never hold the panel busy; nothing of theirs is typed into the terminal.
class TransferSite
{
public:
    virtual ~TransferSite() = default;

    virtual WorkspaceState& transferWorkspace() const = 0;
    virtual WorkspaceEnvironment& transferEnvironment() const = 0;
    virtual QString transferSessionId() const = 0;
    virtual VaultHost transferHost() const = 0;
    // The remote side of the session, chosen when it opened.
    virtual RemoteFileSystem& transferFileSystem() const = 0;
    virtual bool transfersBesideTerminal() const { return false; }
    virtual bool transferSiteAlive() const = 0;
    virtual FileBrowserState& transferState() = 0;
    // Lists the folder shown again; true when it showed no error.
    virtual QCoro::Task<bool> refreshTransferListing() = 0;
    // The state changed outside a listing (the selection).
    virtual void transferStateChanged() = 0;
};

} // namespace velkor
