#pragma once

#include <functional>

#include <QPointer>
#include <QWidget>

#include "sessions/SessionView.h"

class QStackedLayout;

namespace velkor {

class SessionTabStrip;
class SplitGroupView;
class WorkspaceState;

// The "Workspace" page: the tab strip across the top and, under it, the active session's view, or
// every pane of its group when that is a split group. It redraws from the workspace state on
// every change and keeps nothing of its own.
class WorkspaceView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorkspaceView)

public:
    explicit WorkspaceView(WorkspaceState& state, QWidget* parent = nullptr);

    // The terminal colours, font and preset id that every terminal of the workspace uses.
    void setLook(const SessionView::Look& look);
    void setOnSelectTerminalTheme(std::function<void(const QString&)> callback);
    void setSmartTerminalSettings(const SmartTerminalSettings& settings);
    void setClock(Clock& clock);

    SessionTabStrip* tabStrip() const { return m_tabs; }
    SessionView* sessionView() const { return m_sessionView; }
    SplitGroupView* splitGroupView() const { return m_splitView; }
    // The split-group view is what shows under the tabs.
    bool showsSplitGroup() const;

private:
    void refresh();
    // Typing goes back to the session shown after a tab click or rename.
    void returnKeyboard();

    WorkspaceState& m_state;
    SessionTabStrip* m_tabs;
    SessionView* m_sessionView;
    SplitGroupView* m_splitView;
    QStackedLayout* m_content;
    SessionView::Look m_look;
};

} // namespace velkor
