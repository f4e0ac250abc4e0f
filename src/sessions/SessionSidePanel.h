#pragma once

#include <memory>

#include <QWidget>

namespace velkor {

class WorkspaceSession;

// A panel beside a session's terminal that the session toolbar's "Folder" button opens and closes.
// The session view makes one per kind and shows each session of that kind in it in turn; whether
// it is open belongs to the session.
class SessionSidePanel : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SessionSidePanel)

public:
    explicit SessionSidePanel(QWidget* parent = nullptr) : QWidget(parent) {}
    ~SessionSidePanel() override = default;

    // Shows the session's panel (none: nothing); called again on every change of the workspace.
    virtual void showSession(const std::shared_ptr<WorkspaceSession>& session) = 0;
    virtual bool isOpenFor(const WorkspaceSession& session) const = 0;
    // The "Folder" button of the session.
    virtual void toggle(const std::shared_ptr<WorkspaceSession>& session) = 0;

Q_SIGNALS:
    // Whether the shown session's panel is open has changed.
    void openChanged();
};

} // namespace velkor
