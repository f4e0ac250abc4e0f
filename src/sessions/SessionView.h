#pragma once

#include <functional>
#include <map>
#include <memory>

#include <QWidget>

#include "core/theme/TerminalThemePreset.h"
#include "platform/terminal/TerminalTextStyle.h"
#include "sessions/SessionToolbar.h"
#include "sessions/WorkspaceSession.h"
#include "sessions/smart/SmartTerminalSettings.h"

class QFrame;
class QHBoxLayout;
class QLabel;
class QStackedLayout;
class QWindow;

namespace velkor {

class AppCard;
class AutocompletePopup;
class Clock;
class IconButton;
class KeyboardReturn;
class SessionKindRegistry;
class SessionPane;
class SessionSidePanel;
class SessionToolbar;
class SmartTerminal;
class TerminalView;

// The active session of the workspace when it is shown alone: its terminal with the suggestion
// popup and the session toolbar under it, or a centred line for what it cannot show. The view keeps its own
// terminal view (selection and scroll position) and shows each new session in it in turn.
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
    // The smart terminal's settings and the clock of its suggestion delay (the system's until set).
    void setSmartTerminalSettings(const SmartTerminalSettings& settings);
    void setClock(Clock& clock);

    TerminalView* terminalView() const { return m_terminalView; }
    SmartTerminal* smartTerminal() const { return m_smart; }
    AutocompletePopup* autocompletePopup() const { return m_popup; }
    SessionToolbar* toolbar() const { return m_toolbar; }
    // The "Split" button floating over the pane of a kind that splits but has no toolbar.
    IconButton* paneSplitButton() const { return m_paneSplit; }
    AppCard* card() const { return m_card; }
    // The pane showing the active session, when its kind has one.
    SessionPane* currentPane() const;
    // The panel beside the terminal of the active session's kind, when it has one (shown or not).
    SessionSidePanel* currentSidePanel() const;
    // The centred text shown instead of a terminal; empty while a terminal shows.
    QString messageText() const;

    // A secondary click in the terminal: copies a selection that is not blank (and clears it),
    // else pastes the clipboard's text.
    void copyOrPasteInTerminal();
    // Gives the keyboard to the terminal when it is the view shown (nothing otherwise).
    void focusTerminal();
    // The same once the events being handled now are done.
    void returnKeyboard();
    QString selectedTerminalText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placePaneSplit();
    // The kind's pane, made on first use; none when the kind has no pane.
    SessionPane* paneFor(ConnectionKind kind);
    void showSuggestions();
    SessionSidePanel* sidePanelFor(ConnectionKind kind);
    // Shows the side panel of the session beside its terminal when it is open, and the toolbar.
    void showSidePanel(const SessionPtr& session, SessionToolbar::Inputs inputs);

    AppCard* m_card;
    QWidget* m_content;
    QStackedLayout* m_stack;
    QLabel* m_message;
    QWidget* m_terminalPage;
    TerminalView* m_terminalView;
    SessionToolbar* m_toolbar;
    SmartTerminal* m_smart;
    // Holds the popup's place while suggestions are on for the session, so that the terminal keeps
    // its size (and the remote side is not told of a new one) as the popup comes and goes.
    QWidget* m_popupSlot;
    AutocompletePopup* m_popup;
    QFrame* m_paneSplitBar;
    IconButton* m_paneSplit;
    std::function<void()> m_onSplit;
    KeyboardReturn* m_keyboardReturn = nullptr;
    SessionPtr m_session;
    Look m_look;
    bool m_lookApplied = false;
    const SessionKindRegistry* m_kinds = nullptr;
    std::map<ConnectionKind, SessionPane*> m_panes;
    QHBoxLayout* m_terminalRow;
    std::map<ConnectionKind, SessionSidePanel*> m_sidePanels;
    SessionToolbar::Inputs m_toolbarInputs;
};

} // namespace velkor
