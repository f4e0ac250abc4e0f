/*
 * Shows the open sessions as a tab strip above a stack that holds either the single-session view
 * or the split-group view. User actions go from these widgets to WorkspaceState, and its changed()
 * signal brings refresh() back to read the state again and pick the view, so the callbacks do not
 * update the widgets' contents themselves.
 */
#include "sessions/WorkspaceView.h"

#include <QStackedLayout>
#include <QVBoxLayout>

#include "core/theme/TerminalThemePreset.h"
#include "sessions/SessionTabStrip.h"
#include "sessions/SplitGroupView.h"
#include "sessions/WorkspaceState.h"

namespace velkor {

WorkspaceView::WorkspaceView(WorkspaceState& state, QWidget* parent)
    : QWidget(parent), m_state(state), m_tabs(new SessionTabStrip), m_sessionView(new SessionView),
      m_splitView(new SplitGroupView), m_content(new QStackedLayout)
{
    m_content->addWidget(m_sessionView);
    m_content->addWidget(m_splitView);
    // The child widgets were made without a parent; installing this layout on the view makes them
    // its children, which then owns them.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 24);
    column->setSpacing(14);
    column->addWidget(m_tabs);
    column->addLayout(m_content, 1);

    m_tabs->setOnSelect([this](int index) {
        // The selection comes first: its changed() signal runs refresh() before the call returns,
        // so returnKeyboard() already sees the view that belongs to the new tab.
        m_state.selectSessionTab(index);
        returnKeyboard();
    });
    m_tabs->setOnClose([this](int index) { m_state.askToCloseSplitGroup(index); });
    m_tabs->setOnRename(
        [this](const QString& groupId, const QString& text) { m_state.renameSplitGroup(groupId, text); });
    m_tabs->setOnRenameEnded([this] { returnKeyboard(); });
    m_sessionView->setSessionKinds(&m_state.sessionKinds());
    m_sessionView->setOnSplit([this] { m_state.splitActiveSession(); });
    m_splitView->setSessionKinds(&m_state.sessionKinds());
    m_splitView->onSplit = [this] { m_state.splitActiveSession(); };
    m_splitView->onToggleSelectAll = [this] { m_state.toggleSplitGroupSelectAll(); };
    m_splitView->onFocus = [this](const QString& id) { m_state.setSplitGroupFocus(id); };
    m_splitView->onClosePane = [this](const QString& id) { m_state.closeSessionPane(id); };
    m_splitView->onCloseGroup = [this] { m_state.askToCloseActiveSplitGroup(); };

    connect(&m_state, &WorkspaceState::changed, this, &WorkspaceView::refresh);
    // Sessions may be open before this view exists, and no signal would report them.
    refresh();
}

void WorkspaceView::setLook(const SessionView::Look& look)
{
    m_look = look;
    // The id is replaced by that of the preset the lookup returns, so both views receive the
    // resolved one.
    m_look.themePresetId = terminalThemePresetById(look.themePresetId).idText();
    refresh();
}

void WorkspaceView::setOnSelectTerminalTheme(std::function<void(const QString&)> callback)
{
    m_sessionView->setOnSelectTerminalTheme(std::move(callback));
}

void WorkspaceView::setSmartTerminalSettings(const SmartTerminalSettings& settings)
{
    m_sessionView->setSmartTerminalSettings(settings);
}

void WorkspaceView::setClock(Clock& clock)
{
    m_sessionView->setClock(clock);
}

void WorkspaceView::returnKeyboard()
{
    if (showsSplitGroup())
        m_splitView->returnKeyboard();
    else
        m_sessionView->returnKeyboard();
}

bool WorkspaceView::showsSplitGroup() const
{
    return m_content->currentWidget() == m_splitView;
}

void WorkspaceView::refresh()
{
    m_tabs->setInputs({m_state.sessions(), m_state.splitGroupLabels(), m_state.activeSessionIndex()});
    const WorkspaceState::SessionPtr active = m_state.activeSession();
    const QList<WorkspaceState::SessionPtr> group =
        active ? m_state.sessionsInGroup(active->groupId()) : QList<WorkspaceState::SessionPtr>();
    // A session shows in one view at a time: the one it leaves lets go of it first.
    if (active && group.size() >= 2 && active->joinsSplitGroups()) {
        // The single view is emptied before the split view gets the group. letGo() serves a
        // session that is about to appear as a pane, setSession(nullptr) any other case, including
        // an already empty view.
        if (group.contains(m_sessionView->session()))
            m_sessionView->letGo();
        else
            m_sessionView->setSession(nullptr, m_look);
        SplitGroupView::Inputs inputs;
        inputs.sessions = group;
        inputs.look = m_look;
        inputs.selectAll = m_state.splitGroupSelectAll(active->groupId());
        inputs.focusedSessionId = m_state.splitGroupFocus(active->groupId());
        m_splitView->setInputs(inputs);
        m_content->setCurrentWidget(m_splitView);
        return;
    }
    // Empty inputs clear the split view first. After one of two panes closes, the remaining
    // session comes through here; with no session at all, `active` is null and the single view is
    // set to none.
    m_splitView->setInputs({});
    m_sessionView->setSession(active, m_look);
    m_content->setCurrentWidget(m_sessionView);
}

} // namespace velkor
