#pragma once

#include <memory>

#include <QPointer>
#include <QStringList>

class QLabel;

#include "files/RemoteEntry.h"
#include "sessions/SessionSidePanel.h"

namespace velkor {

class RemoteFilePane;
class SshFilePanelSession;
class TransferStrip;
class UploadDropTarget;

// The file side panel of SSH sessions, 360 px wide beside the terminal: a remote file pane over
// the panel state of the session shown.
class SshFilePanel final : public SessionSidePanel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SshFilePanel)

public:
    static constexpr int panelWidth = 360;

    explicit SshFilePanel(QWidget* parent = nullptr);
    ~SshFilePanel() override;

    void showSession(const std::shared_ptr<WorkspaceSession>& session) override;
    bool isOpenFor(const WorkspaceSession& session) const override;
    void toggle(const std::shared_ptr<WorkspaceSession>& session) override;

    RemoteFilePane* pane() const { return m_pane; }
    TransferStrip* transferStrip() const { return m_strip; }
    QLabel* dropHint() const;
    // Uploads local files and folders into the panel's folder, as a drop does.
    void uploadPaths(const QStringList& paths);
    SshFilePanelSession* panelSession() const { return m_session; }

    // The panel state of an SSH session, none for other sessions.
    static SshFilePanelSession* panelOf(const WorkspaceSession& session);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void attach(SshFilePanelSession* session);
    void redraw();
    void redrawTransfers();
    void enterPath();
    void pickUpload();
    // The panel's folder, "." while the home folder is not known.
    QString targetFolder() const;

    QPointer<SshFilePanelSession> m_session;
    RemoteFilePane* m_pane;
    TransferStrip* m_strip;
    UploadDropTarget* m_drop = nullptr;
    bool m_transfersPending = false;
};

} // namespace velkor
