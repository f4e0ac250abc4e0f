/*
 * Follows the keys pressed in a terminal view to keep its own copy of the word being typed, and
 * offers command names for it. Each edit of that word restarts a delay; when it ends, the lookup
 * runs and changed() tells listeners to read the new state. Keys pass on to the view except the
 * one that accepts a suggestion, which is swallowed while the missing rest of the name is sent to
 * the session's terminal.
 */
#include "sessions/smart/SmartTerminal.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

#include "core/Clock.h"
#include "platform/terminal/Terminal.h"
#include "sessions/WorkspaceSession.h"
#include "sessions/smart/SmartCommands.h"

namespace velkor {

SmartTerminal::SmartTerminal(Clock& clock, QObject* parent) : QObject(parent), m_clock(&clock) {}

SmartTerminal::~SmartTerminal() = default;

void SmartTerminal::watch(QWidget* view)
{
    if (m_view)
        m_view->removeEventFilter(this);
    m_view = view;
    if (view)
        view->installEventFilter(this);
}

void SmartTerminal::setClock(Clock& clock)
{
    // The pending timer came from the old clock, so it is dropped before the clock is replaced.
    m_timer.reset();
    m_clock = &clock;
}

void SmartTerminal::setSettings(const SmartTerminalSettings& settings)
{
    if (settings == m_settings)
        return;
    m_settings = settings;
    Q_EMIT changed();
}

void SmartTerminal::setSession(std::shared_ptr<WorkspaceSession> session)
{
    if (session == m_session)
        return;
    // Each session has its own line: a tab shown again takes up where its typing stopped.
    if (m_session)
        m_lines.insert(m_session->id(), m_line);
    // This must follow the saving of the old line, which it clears. The restored line brings no
    // suggestions with it; they return after the next edit.
    resetSmartLine();
    m_session = std::move(session);
    if (m_session)
        m_line = m_lines.take(m_session->id());
    Q_EMIT changed();
}

bool SmartTerminal::enabledForSession() const
{
    if (!m_session || !m_session->terminal())
        return false;
    // A value set on the host wins over the general setting, whether it turns suggestions on or
    // off.
    return m_session->host().enableSmartAutocomplete().value_or(m_settings.enabled);
}

int SmartTerminal::acceptKeyFor(const QString& name)
{
    const QString key = name.toLower();
    if (key == QLatin1String("tab"))
        return Qt::Key_Tab;
    if (key == QLatin1String("enter"))
        return Qt::Key_Return;
    if (key == QLatin1String("space"))
        return Qt::Key_Space;
    // Unknown names fall back to the Right key.
    return Qt::Key_Right;
}

bool SmartTerminal::isAcceptKey(const QKeyEvent& event) const
{
    // Ctrl+Right and the like mean something else to the shell; only the bare key (Shift aside) accepts.
    const Qt::KeyboardModifiers held =
        event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return !event.isAutoRepeat() && held == Qt::NoModifier &&
           event.key() == acceptKeyFor(m_settings.acceptKey);
}

bool SmartTerminal::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_view || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    return onSmartTerminalKey(static_cast<const QKeyEvent&>(*event));
}

bool SmartTerminal::onSmartTerminalKey(const QKeyEvent& event)
{
    // Acceptance is tried before the key is tracked, since Enter and Space would otherwise reset
    // the line. If it is refused, the key takes its ordinary course and still reaches the
    // terminal.
    if (popupShown() && isAcceptKey(event) && acceptSuggestion(m_suggestions.first()))
        return true;
    handleSmartTerminalKey(event);
    return false;
}

void SmartTerminal::handleSmartTerminalKey(const QKeyEvent& event)
{
    if (!m_session)
        return;
    if (!enabledForSession()) {
        if (m_visible) {
            m_visible = false;
            m_suggestions.clear();
            Q_EMIT changed();
        }
        return;
    }
    const int key = event.key();
    const bool control = event.modifiers() & Qt::ControlModifier;
    // A space also starts the line over, so the next word is matched as a command name: after
    // "sudo ap" the line holds "ap".
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape ||
        (control && (key == Qt::Key_C || key == Qt::Key_D)) || key == Qt::Key_Space) {
        resetSmartLine();
        Q_EMIT changed();
        return;
    }
    if (key == Qt::Key_Backspace) {
        if (m_line.isEmpty())
            return;
        m_line.chop(1);
        scheduleSuggestions();
        return;
    }
    const QString text = event.text();
    // Lets through a single UTF-16 unit that is not a control character. Arrow keys carry no text
    // and Tab is 9, so neither changes the line.
    if (text.size() != 1 || text.at(0).unicode() < 32 || text.at(0).unicode() == 127)
        return;
    m_line.append(text);
    scheduleSuggestions();
}

void SmartTerminal::scheduleSuggestions()
{
    const QPointer<SmartTerminal> self(this);
    // Assigning the new timer replaces the pending one, so fast typing leads to one lookup after
    // the last key. The guarded pointer covers a callback that outlives this object.
    m_timer = m_clock->startTimer(m_settings.delayMs, [self] {
        if (self)
            self->refreshSuggestions();
    });
}

void SmartTerminal::refreshSuggestions()
{
    m_timer.reset();
    if (!m_view || !m_view->isVisible())
        return;
    m_suggestions = suggestCommands(m_line);
    m_visible = !m_suggestions.isEmpty();
    Q_EMIT changed();
}

void SmartTerminal::resetSmartLine()
{
    m_line.clear();
    m_suggestions.clear();
    m_visible = false;
    m_timer.reset();
}

bool SmartTerminal::acceptSuggestion(const QString& suggestion)
{
    // The popup can lag behind the line by the delay: with "gix" typed, a "git" still on show is
    // refused. The comparison heeds case because only the missing end is sent.
    if (!suggestion.startsWith(m_line))
        return false;
    const QString tail = suggestion.mid(m_line.size());
    // A name already typed in full is refused, so with Enter as the accept key, "ls" and Enter
    // still reaches the shell.
    if (tail.isEmpty() || !m_session || !m_session->terminal())
        return false;
    // Through the terminal's input, as typed keys go: a macro being recorded holds it too.
    m_session->terminal()->sendSequence(tail.toUtf8());
    m_line.append(tail);
    m_visible = false;
    // The suggestion may be a reference into this list, so it must not be read after the clear.
    m_suggestions.clear();
    // A lookup still pending would offer the completed name again.
    m_timer.reset();
    Q_EMIT changed();
    return true;
}

void SmartTerminal::hideSuggestions()
{
    if (!m_visible)
        return;
    // The line and any pending lookup stay, so further typing can bring the popup back.
    m_visible = false;
    Q_EMIT changed();
}

} // namespace velkor
