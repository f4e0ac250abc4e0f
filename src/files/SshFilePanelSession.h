#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>
#include <qcorotask.h>

#include "core/Result.h"
#include "core/model/VaultHost.h"
#include "files/FileBrowserState.h"
#include "files/RemoteNavigation.h"
#include "files/TransferSite.h"
#include "native/WireCodec.h"
#include "sessions/SessionConnect.h"

namespace velkor {

class FileTransfers;
class SftpFileSystem;
class WorkspaceEnvironment;
class WorkspaceState;

// The file side panel of one SSH terminal session: whether it is open, its folder (the user's home
// folder once the server named it), the listing and the selection, and every step that changes
// them. It lives as long as the session's driver. The listing fields are those of the browser's
// remote pane (`remotePath` is empty until the home folder is known).
class SshFilePanelSession final : public QObject, public TransferSite
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SshFilePanelSession)

public:
    SshFilePanelSession(WorkspaceState& workspace, WorkspaceEnvironment& environment, QString sessionId,
                        VaultHost host, QObject* parent = nullptr);
    ~SshFilePanelSession() override;

    const FileBrowserState& state() const { return m_state; }
    bool isOpen() const { return m_open; }
    bool backendMissing() const { return m_backendMissing; }
    bool homeKnown() const { return m_homeKnown; }
    const QString& sessionId() const { return m_sessionId; }
    // The host as the vault holds it now (see currentHost), so edits reach the open session.
    VaultHost host() const;
    WorkspaceEnvironment& environment() const { return m_env; }

    // Opens or closes the panel; an opening lists unless the panel was listed before and knows its
    // home folder. Completes after that listing.
    QCoro::Task<void> toggle();
    // The panel is shown again (its session came back to the front while it was open): a home
    // folder the server did not give last time is asked for again.
    QCoro::Task<void> shown();
    // Lists the panel's folder, looking up the home folder first while the path is empty; never
    // fails. True when this listing is the one shown and showed no error.
    QCoro::Task<bool> listDirectory();

    // The folder steps (open, up, a typed path) and the selection.
    RemoteNavigation& navigation() { return m_navigation; }

    // Uploads, downloads, deletes, new files and folders of the panel's folder, over SFTP with the
    // terminal's host; deletes are typed into the terminal.
    FileTransfers& transfers() const { return *m_transfers; }

    // The session is closing: steps still running stop without touching the state.
    void close();

    WorkspaceState& transferWorkspace() const override { return m_workspace; }
    WorkspaceEnvironment& transferEnvironment() const override { return m_env; }
    QString transferSessionId() const override { return m_sessionId; }
    VaultHost transferHost() const override { return host(); }
    RemoteFileSystem& transferFileSystem() const override;
    bool transfersBesideTerminal() const override { return true; }
    bool transferSiteAlive() const override { return alive(); }
    FileBrowserState& transferState() override { return m_state; }
    QCoro::Task<bool> refreshTransferListing() override;
    void transferStateChanged() override { Q_EMIT changed(); }

    // The fixed text when the server gives no home folder and says nothing about why.
    static QString backendMissingNotice();

Q_SIGNALS:
    void changed();
    void openChanged(bool open);
    // A failure told to the user (an error toast of the window): a refused or failed listing.
    void notice(const QString& message);

private:
    template<typename Apply> void update(Apply&& apply)
    {
        apply();
        Q_EMIT changed();
    }
    bool alive() const;
    QCoro::Task<void> listFolder(quint64 generation, bool& clean);
    QCoro::Task<void> resolveHome(quint64 generation);

    WorkspaceState& m_workspace;
    WorkspaceEnvironment& m_env;
    const QString m_sessionId;
    const VaultHost m_host;
    const std::unique_ptr<SftpFileSystem> m_fileSystem;
    FileBrowserState m_state;
    bool m_open = false;
    bool m_backendMissing = false;
    bool m_homeKnown = false;
    // The last failed home lookup or second listing of this session, cleared by their next success.
    std::optional<QString> m_lastFileBrowserError;
    bool m_closed = false;
    SessionConnect m_listing;
    FileTransfers* m_transfers;
    RemoteNavigation m_navigation{*this, *this, [this](const QString& message) { Q_EMIT notice(message); }};
};

} // namespace velkor
