#pragma once

#include <memory>

#include <QWidget>

namespace velkor {

class WorkspaceSession;

// The view of the sessions of one kind that has no terminal (a remote desktop, a dashboard, a file
// browser). The session view makes one per kind and shows each session of that kind in it in turn.
class SessionPane : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SessionPane)

public:
    explicit SessionPane(QWidget* parent = nullptr) : QWidget(parent) {}
    ~SessionPane() override = default;

    // Shows the session, or nothing; called again on every change of the workspace.
    virtual void showSession(const std::shared_ptr<WorkspaceSession>& session) = 0;
};

} // namespace velkor
