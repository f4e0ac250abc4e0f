#include "sessions/WorkspaceView.h"

#include <QVBoxLayout>

#include "sessions/SessionTabStrip.h"
#include "core/theme/TerminalThemePreset.h"
#include "sessions/WorkspaceState.h"

namespace velkor {

WorkspaceView::WorkspaceView(WorkspaceState& state, QWidget* parent)
    : QWidget(parent), m_state(state), m_tabs(new SessionTabStrip), m_sessionView(new SessionView)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 24);
    column->setSpacing(14);
    column->addWidget(m_tabs);
    column->addWidget(m_sessionView, 1);

    m_tabs->setOnSelect([this](int index) { m_state.selectSessionTab(index); });
    m_tabs->setOnClose([this](int index) { m_state.closeSplitGroup(index); });
    m_tabs->setOnRename([this](const QString& groupId, const QString& text) { m_state.renameSplitGroup(groupId, text); });
    m_sessionView->setSessionKinds(&m_state.sessionKinds());
    // The split action adds panes once split groups exist.
    m_sessionView->setOnSplit([] {});

    connect(&m_state, &WorkspaceState::changed, this, &WorkspaceView::refresh);
    refresh();
}

void WorkspaceView::setLook(const SessionView::Look& look)
{
    m_look = look;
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

void WorkspaceView::setClock(Clock& clock) { m_sessionView->setClock(clock); }

void WorkspaceView::refresh()
{
    m_tabs->setInputs({m_state.sessions(), m_state.splitGroupLabels(), m_state.activeSessionIndex()});
    m_sessionView->setSession(m_state.activeSession(), m_look);
}

} // namespace velkor
