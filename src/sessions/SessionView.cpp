/*
 * Shows one session at a time in a card whose stack holds a message line, the terminal page and a
 * pane for each kind that supplies one. setSession is the centre: it applies the look, hands the
 * session to the smart terminal, then picks the page and, for a terminal, ends in showSidePanel.
 * Panes and side panels are made on first use and kept by kind, so going back to a kind finds the
 * same widget. The smart terminal drives the suggestion popup through its changed signal.
 */
#include "sessions/SessionView.h"

#include <utility>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedLayout>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWindow>

#include "core/Clock.h"
#include "platform/terminal/Terminal.h"
#include "platform/terminal/TerminalView.h"
#include "sessions/KeyboardReturn.h"
#include "sessions/SessionDriver.h"
#include "sessions/SessionKind.h"
#include "sessions/SessionPane.h"
#include "sessions/SessionSidePanel.h"
#include "sessions/SessionToolbar.h"
#include "sessions/TerminalSchemeColors.h"
#include "sessions/smart/AutocompletePopup.h"
#include "sessions/smart/SmartTerminal.h"
#include "widgets/AppCard.h"
#include "widgets/IconButton.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/ApplyAppTheme.h"

namespace velkor {

namespace {

Clock& systemClock()
{
    // Made on first use and alive until the program ends, so the reference given to the smart
    // terminal stays valid.
    static SystemClock clock;
    return clock;
}

} // namespace

SessionView::SessionView(QWidget* parent)
    : QWidget(parent), m_content(new QWidget), m_stack(new QStackedLayout), m_message(new QLabel),
      m_terminalPage(new QWidget), m_terminalView(new TerminalView), m_toolbar(new SessionToolbar),
      m_smart(new SmartTerminal(systemClock(), this)), m_popupSlot(new QWidget),
      m_paneSplitBar(new QFrame(m_content)),
      m_paneSplit(new IconButton(AppIcons::splitIcon, QStringLiteral("Split"), m_paneSplitBar)),
      m_terminalRow(new QHBoxLayout)
{
    m_smart->watch(m_terminalView);
    // The popup's callbacks could outlast the smart terminal while the view's children are being
    // destroyed, and the pointer turns null when it goes.
    const QPointer<SmartTerminal> smart(m_smart);
    m_popup = new AutocompletePopup(
        [smart](const QString& suggestion) {
            if (smart)
                smart->acceptSuggestion(suggestion);
        },
        [smart] {
            if (smart)
                smart->hideSuggestions();
        },
        m_popupSlot);
    m_popupSlot->setFixedHeight(AutocompletePopup::barHeight);
    auto* slotLayout = new QVBoxLayout(m_popupSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    slotLayout->addWidget(m_popup);
    m_popup->hide();
    m_popupSlot->hide();
    connect(m_smart, &SmartTerminal::changed, this, &SessionView::showSuggestions);

    m_paneSplitBar->setObjectName(QStringLiteral("paneSplitBar"));
    auto* bar = new QHBoxLayout(m_paneSplitBar);
    bar->setContentsMargins(2, 2, 2, 2);
    bar->addWidget(m_paneSplit);
    m_paneSplit->setFixedSize(30, 30);
    m_paneSplitBar->hide();
    connect(m_paneSplit, &QToolButton::clicked, this, [this] {
        if (m_onSplit)
            m_onSplit();
    });
    // The floating bar is in no layout, so the filter watches m_content's resizes to keep it in
    // its corner.
    m_content->installEventFilter(this);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setTextFormat(Qt::PlainText);
    setTextRole(m_message, TextRole::Muted);

    auto* column = new QVBoxLayout(m_terminalPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_terminalRow->setContentsMargins(0, 0, 0, 0);
    m_terminalRow->setSpacing(10);
    m_terminalRow->addWidget(m_terminalView, 1);
    column->addLayout(m_terminalRow, 1);
    column->addWidget(m_popupSlot);
    column->addWidget(m_toolbar);
    m_toolbar->setOnToggleFolder([this] {
        if (!m_session)
            return;
        if (SessionSidePanel* panel = sidePanelFor(m_session->kind()))
            panel->toggle(m_session);
    });

    m_stack->addWidget(m_message);
    m_stack->addWidget(m_terminalPage);
    m_content->setLayout(m_stack);
    m_card = new AppCard(m_content, {}, std::nullopt, this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_card);

    connect(m_terminalView, &TerminalView::secondaryClicked, this, [this] { copyOrPasteInTerminal(); });
    m_keyboardReturn = new KeyboardReturn(this, [this] { focusTerminal(); });
    // m_lookApplied is still false here, so the default look reaches the terminal view although it
    // equals m_look.
    setSession(nullptr, Look{});
}

void SessionView::focusTerminal()
{
    // Focus needs the view on screen, the terminal page in front and a terminal attached; behind a
    // pane or the message the keys would go nowhere visible.
    if (!isVisible() || m_stack->currentWidget() != m_terminalPage || !m_terminalView->terminal())
        return;
    if (!KeyboardReturn::mayTakeKeyboard(m_terminalView))
        return;
    m_terminalView->setFocus(Qt::OtherFocusReason);
}

void SessionView::returnKeyboard()
{
    m_keyboardReturn->giveBackSoon();
}

SessionView::~SessionView() = default;

void SessionView::setOnSplit(std::function<void()> callback)
{
    // Copied before the move: the floating button and the toolbar's Split both need the callback,
    // and only the last use may give it away.
    m_onSplit = callback;
    m_toolbar->setOnSplit(std::move(callback));
}

bool SessionView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_content && event->type() == QEvent::Resize)
        placePaneSplit();
    return QWidget::eventFilter(watched, event);
}

void SessionView::placePaneSplit()
{
    const QColor fill = AppTheme::of(this).colors.surfaceContainerHigh;
    // The 30 px button with 2 px margins makes the bar 34 px high, so a radius of 17 rounds its
    // ends fully.
    m_paneSplitBar->setStyleSheet(QStringLiteral("#paneSplitBar { background: %1; border-radius: 17px; }")
                                      .arg(fill.name(QColor::HexArgb)));
    m_paneSplitBar->adjustSize();
    // Measured after adjustSize: in content 800 px wide the 34 px bar starts at 756, leaving 10 px
    // on the right.
    m_paneSplitBar->move(m_content->width() - m_paneSplitBar->width() - 10, 10);
    m_paneSplitBar->raise();
}

void SessionView::setOnSelectTerminalTheme(std::function<void(const QString&)> callback)
{
    m_toolbar->setOnSelectTerminalTheme(std::move(callback));
}

void SessionView::setSmartTerminalSettings(const SmartTerminalSettings& settings)
{
    m_smart->setSettings(settings);
}

void SessionView::setClock(Clock& clock)
{
    m_smart->setClock(clock);
}

void SessionView::showSuggestions()
{
    // The slot follows whether suggestions are on for the session, the popup whether there is one
    // to show now, so the slot can stand empty.
    m_popupSlot->setVisible(m_smart->enabledForSession());
    if (m_smart->popupShown())
        m_popup->setInputs(m_smart->suggestions(), m_smart->line());
    m_popup->setVisible(m_smart->popupShown());
}

SessionPane* SessionView::paneFor(ConnectionKind kind)
{
    if (const auto it = m_panes.find(kind); it != m_panes.end())
        return it->second;
    SessionPane* pane = m_kinds ? m_kinds->kindFor(kind).makePane(m_content) : nullptr;
    if (pane)
        m_stack->addWidget(pane);
    // Kinds without a pane are remembered too, so they are asked once.
    m_panes[kind] = pane;
    return pane;
}

SessionSidePanel* SessionView::sidePanelFor(ConnectionKind kind)
{
    if (const auto it = m_sidePanels.find(kind); it != m_sidePanels.end())
        return it->second;
    SessionSidePanel* panel = m_kinds ? m_kinds->kindFor(kind).makeSidePanel(m_terminalPage) : nullptr;
    if (panel) {
        // Starts hidden; showSidePanel decides whether it is open for the session.
        panel->hide();
        m_terminalRow->addWidget(panel);
        connect(panel, &SessionSidePanel::openChanged, this, [this] {
            // The last toolbar inputs are used again, so opening or closing the panel keeps the
            // statistics and theme id and recomputes just the folder state.
            if (m_session && m_session->terminal())
                showSidePanel(m_session, m_toolbarInputs);
        });
    }
    m_sidePanels[kind] = panel;
    return panel;
}

SessionSidePanel* SessionView::currentSidePanel() const
{
    if (!m_session)
        return nullptr;
    // Only looks up and makes no panel, so asking has no side effect.
    const auto it = m_sidePanels.find(m_session->kind());
    return it == m_sidePanels.end() ? nullptr : it->second;
}

void SessionView::showSidePanel(const SessionPtr& session, SessionToolbar::Inputs inputs)
{
    SessionSidePanel* shown = sidePanelFor(session->kind());
    // Panels of other kinds share the row and would stay beside the terminal after a switch of
    // kind.
    for (const auto& [kind, panel] : m_sidePanels) {
        if (panel && panel != shown)
            panel->setVisible(false);
    }
    // The folder fields come from the panel, whatever the caller put in them.
    inputs.showFolder = shown != nullptr;
    inputs.folderOpen = shown && shown->isOpenFor(*session);
    m_toolbarInputs = inputs;
    m_toolbar->setInputs(inputs);
    if (!shown)
        return;
    shown->showSession(session);
    shown->setVisible(inputs.folderOpen);
}

SessionPane* SessionView::currentPane() const
{
    // The message and the terminal page are not panes, so the cast gives null for them.
    return qobject_cast<SessionPane*>(m_stack->currentWidget());
}

QString SessionView::messageText() const
{
    return m_stack->currentWidget() == m_message ? m_message->text() : QString();
}

void SessionView::setSession(const SessionPtr& session, const Look& look)
{
    // Taken before m_session is overwritten, and used below to tell a new session from a refresh
    // of the same one.
    const bool sessionChanged = session != m_session;
    m_session = session;
    if (!m_lookApplied || look != m_look) {
        m_look = look;
        m_lookApplied = true;
        m_terminalView->setColors(toTerminalColors(look.colorScheme));
        m_terminalView->setTextStyle(look.textStyle);
    }

    m_smart->setSession(session && session->terminal() ? session : nullptr);
    if (session && !session->terminal()) {
        if (SessionPane* pane = paneFor(session->kind())) {
            // Detached so that the terminal view does not keep the previous session's terminal
            // while a pane is in front.
            m_terminalView->setTerminal(nullptr);
            m_card->setColor(std::nullopt);
            m_stack->setCurrentWidget(pane);
            pane->showSession(session);
            // A remote desktop alone has no toolbar: its Split button floats over it.
            m_paneSplitBar->setVisible(session->joinsSplitGroups());
            if (m_paneSplitBar->isVisible())
                placePaneSplit();
            return;
        }
    }
    m_paneSplitBar->hide();
    if (!session || !session->terminal()) {
        m_message->setText(!session ? QStringLiteral("No session selected")
                                    : QStringLiteral("Session is not a terminal session"));
        m_stack->setCurrentWidget(m_message);
        m_terminalView->setTerminal(nullptr);
        m_card->setColor(std::nullopt);
        return;
    }

    const SessionDriver& driver = session->driver();
    const bool colored = driver.cardTakesTerminalColors();
    // A refresh of the same session and terminal skips this, so it does not pull the keyboard back
    // to the terminal. The terminal is compared too, in case the session got another one while it
    // stayed the same object.
    if (sessionChanged || m_terminalView->terminal() != session->terminal()) {
        m_terminalView->setTerminal(session->terminal());
        m_stack->setCurrentWidget(m_terminalPage);
        m_terminalView->setFocus(Qt::OtherFocusReason);
    }
    m_card->setColor(colored ? std::optional(QColor::fromRgba(look.colorScheme.background)) : std::nullopt);

    SessionToolbar::Inputs inputs;
    // Only a kind that reads the host's statistics has them.
    if (session->hostStats() && session->hostStats()->hasContent())
        inputs.hostStats = session->hostStats();
    inputs.terminalThemeId = look.themePresetId;
    if (colored)
        inputs.surface = QColor::fromRgba(look.colorScheme.background);
    inputs.showSplit = driver.joinsSplitGroups();
    showSidePanel(session, inputs);
}

void SessionView::letGo()
{
    // First, while the pane is still in front: setSession brings the message forward, after which
    // currentPane gives null.
    if (SessionPane* pane = currentPane())
        pane->showSession(nullptr);
    setSession(nullptr, m_look);
}

QString SessionView::selectedTerminalText() const
{
    return m_terminalView->selectedText();
}

void SessionView::copyOrPasteInTerminal()
{
    const QString selected = selectedTerminalText();
    // Trimming only decides: " ls " is copied with its spaces, while a selection of three spaces
    // counts as blank and leads to a paste.
    if (!selected.trimmed().isEmpty()) {
        QApplication::clipboard()->setText(selected);
        m_terminalView->clearSelection();
        return;
    }
    const QString text = QApplication::clipboard()->text();
    if (!text.isEmpty() && m_terminalView->terminal())
        m_terminalView->terminal()->paste(text);
}

} // namespace velkor
