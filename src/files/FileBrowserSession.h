#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QString>
#include <qcorotask.h>

#include "core/Result.h"
#include "core/model/VaultHost.h"
#include "files/FileBrowserState.h"
#include "files/RemoteFileSystem.h"
#include "files/RemoteNavigation.h"
#include "files/TransferSite.h"
#include "native/WireCodec.h"
#include "sessions/SessionConnect.h"

namespace velkor {

class FileTransfers;
class WorkspaceEnvironment;
class WorkspaceState;

// The file browser of one SFTP or FTP session: its state and every step that changes it (the
// listings with the App Tunnel gate and the host-key retry, navigation, selection). The panes draw
// the state and call these steps; every step emits changed() once per state update. Results are
// filed under this session whichever session is shown when they arrive.
class FileBrowserSession final : public QObject, public TransferSite
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileBrowserSession)

public:
    FileBrowserSession(WorkspaceState& workspace, WorkspaceEnvironment& environment, QString sessionId,
                       VaultHost host, QObject* parent = nullptr);
    ~FileBrowserSession() override;

    const FileBrowserState& state() const { return m_state; }
    const QString& sessionId() const { return m_sessionId; }
    // The host as the vault holds it now (see currentHost), so edits reach the open session.
    VaultHost host() const;

    // ---- Listings; none of them fails
    // Lists remotePath; true when the listing ran and showed no error line. A listing that a newer
    // one overtook changes nothing and gives false.
    QCoro::Task<bool> listRemoteDirectory();
    QCoro::Task<void> listLocalDirectory();
    void ensureLocalPath();

    // ---- Navigation
    // The remote pane's folder steps (open, up, a typed path) and its selection.
    RemoteNavigation& navigation() { return m_navigation; }
    QCoro::Task<void> openLocalFolder(QString path);
    QCoro::Task<void> localUp();
    // A folder chosen in the picker; a blank answer changes nothing.
    QCoro::Task<void> pickedLocalFolder(QString answer);

    void saveScrollOffsets(int remote, int local);

    // Uploads, downloads, deletes, new files and folders of this session.
    FileTransfers& transfers() const { return *m_transfers; }

    // The session is closing: steps still running stop without touching the state.
    void close();

    WorkspaceState& transferWorkspace() const override;
    WorkspaceEnvironment& transferEnvironment() const override;
    QString transferSessionId() const override { return m_sessionId; }
    VaultHost transferHost() const override { return host(); }
    RemoteFileSystem& transferFileSystem() const override { return *m_fileSystem; }
    bool transferSiteAlive() const override { return alive(); }
    FileBrowserState& transferState() override { return m_state; }
    QCoro::Task<bool> refreshTransferListing() override;
    void transferStateChanged() override;

Q_SIGNALS:
    void changed();
    // A failure told to the user (an error toast of the window): a refused or failed listing.
    void notice(const QString& message);
    // A listing was shown: its entries, its failure or the refused host; `clean` when it showed no
    // error line.
    void remoteListed(bool clean);

private:
    template<typename Apply> void update(Apply&& apply)
    {
        apply();
        Q_EMIT changed();
    }
    bool alive() const;
    // The listing once the connect step let it through; `clean` is set when it shows no error line.
    QCoro::Task<void> listRemote(quint64 generation, bool& clean);

    WorkspaceState& m_workspace;
    WorkspaceEnvironment& m_env;
    const QString m_sessionId;
    const VaultHost m_host;
    const std::unique_ptr<RemoteFileSystem> m_fileSystem;
    FileBrowserState m_state;
    bool m_closed = false;
    // Each listing replaces the older ones: an answer that comes after a newer listing began is dropped.
    SessionConnect m_listing;
    FileTransfers* m_transfers;
    RemoteNavigation m_navigation{*this, *this, [this](const QString& message) { Q_EMIT notice(message); }};
};

} // namespace velkor
