#pragma once

#include <functional>
#include <map>
#include <memory>

#include <QWidget>

#include "platform/terminal/TerminalTextStyle.h"
#include "core/theme/TerminalThemePreset.h"
#include "sessions/WorkspaceSession.h"

class QFrame;
class QLabel;
class QStackedLayout;
class QWindow;

namespace velkor {

class AppCard;
class IconButton;
class SessionKindRegistry;
class SessionPane;
class SessionToolbar;
class TerminalView;

// The active session of the workspace when it is shown alone: its terminal with the session
// toolbar under it, or a centred line for what it cannot show. The view keeps its own terminal
// view (selection and scroll position) and shows each new session in it in turn.
class SessionView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SessionView)

public:
    using SessionPtr = std::shared_ptr<WorkspaceSession>;
    struct Look
    {
        TerminalColorScheme colorScheme = terminalThemePresetById(std::nullopt).scheme;
        TerminalTextStyle textStyle;
        QString themePresetId = QStringLiteral("default");

        bool operator==(const Look&) const = default;
    };

    explicit SessionView(QWidget* parent = nullptr);
    ~SessionView() override;

    // Where the panes of kinds without a terminal come from; they show a line until it is set.
    void setSessionKinds(const SessionKindRegistry* kinds) { m_kinds = kinds; }
    // Rebuilds for the session (none: "No session selected") and the terminal look.
    void setSession(const SessionPtr& session, const Look& look);
    // The session shown, if any.
    const SessionPtr& session() const { return m_session; }
    // Shows no session; a kind's pane lets go of the one it showed (the split view shows it now).
    void letGo();
    void setOnSplit(std::function<void()> callback);
    void setOnSelectTerminalTheme(std::function<void(const QString&)> callback);

    TerminalView* terminalView() const { return m_terminalView; }
    SessionToolbar* toolbar() const { return m_toolbar; }
    // The "Split" button floating over the pane of a kind that splits but has no toolbar.
    IconButton* paneSplitButton() const { return m_paneSplit; }
    AppCard* card() const { return m_card; }
    // The pane showing the active session, when its kind has one.
    SessionPane* currentPane() const;
    // The centred text shown instead of a terminal; empty while a terminal shows.
    QString messageText() const;

    // A secondary click in the terminal: copies a selection that is not blank (and clears it),
    // else pastes the clipboard's text.
    void copyOrPasteInTerminal();
    // Gives the keyboard to the terminal when it is the view shown (nothing otherwise).
    void focusTerminal();
    QString selectedTerminalText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void focusWindowChanged(QWindow* focus);
    void placePaneSplit();
    // The kind's pane, made on first use; none when the kind has no pane.
    SessionPane* paneFor(ConnectionKind kind);

    AppCard* m_card;
    QWidget* m_content;
    QStackedLayout* m_stack;
    QLabel* m_message;
    QWidget* m_terminalPage;
    TerminalView* m_terminalView;
    SessionToolbar* m_toolbar;
    QFrame* m_paneSplitBar;
    IconButton* m_paneSplit;
    std::function<void()> m_onSplit;
    SessionPtr m_session;
    Look m_look;
    bool m_lookApplied = false;
    bool m_keyboardAway = false; // the keyboard left the window: a dialog, a menu, the palette
    const SessionKindRegistry* m_kinds = nullptr;
    std::map<ConnectionKind, SessionPane*> m_panes;
};

} // namespace velkor
