#pragma once

#include <memory>

#include <QPointer>

#include "sessions/SessionPane.h"

class QLabel;

namespace velkor {

class ConnectionLogPanel;
class FileBrowserSession;
class LocalFilePane;
class RemoteFilePane;
class TransfersPanel;
class UploadDropTarget;

// The file browser of SFTP and FTP sessions: the local pane and the remote pane side by side, the
// connection log below. It draws the browser of the session shown and keeps each session's scroll
// positions with that session, so switching back (or building the view again) resumes there.
class FileBrowserPane final : public SessionPane
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileBrowserPane)

public:
    explicit FileBrowserPane(QWidget* parent = nullptr);
    ~FileBrowserPane() override;

    void showSession(const std::shared_ptr<WorkspaceSession>& session) override;

    FileBrowserSession* browser() const;
    RemoteFilePane* remotePane() const { return m_remote; }
    LocalFilePane* localPane() const { return m_local; }
    ConnectionLogPanel* connectionLog() const { return m_log; }
    TransfersPanel* transfersPanel() const { return m_transfers; }
    QLabel* dropHint() const;

private:
    void attach(FileBrowserSession* browser);
    void saveScroll();
    void restoreScroll();
    void redraw();
    void enterPath();
    void browseLocal();
    void redrawTransfers();
    void upload(const QStringList& paths);
    void pickUpload();

    QPointer<FileBrowserSession> m_browser;
    LocalFilePane* m_local;
    RemoteFilePane* m_remote;
    ConnectionLogPanel* m_log;
    TransfersPanel* m_transfers;
    QWidget* m_paneRow;
    UploadDropTarget* m_drop = nullptr;
    bool m_transfersPending = false;
};

} // namespace velkor
