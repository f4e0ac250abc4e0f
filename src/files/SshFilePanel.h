#pragma once

#include <memory>

#include <QPointer>

#include "sessions/SessionSidePanel.h"

namespace velkor {

class RemoteFilePane;
class SshFilePanelSession;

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
    SshFilePanelSession* panelSession() const { return m_session; }

    // The panel state of an SSH session, none for other sessions.
    static SshFilePanelSession* panelOf(const WorkspaceSession& session);

private:
    void attach(SshFilePanelSession* session);
    void redraw();
    void enterPath();

    QPointer<SshFilePanelSession> m_session;
    RemoteFilePane* m_pane;
};

} // namespace velkor
