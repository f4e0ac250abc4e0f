/*
 * Watches for the moments when a session should get the keyboard back, then runs the owner's
 * callback. There are three triggers: the owner is shown, a dialog inside its window is hidden, or
 * focus returns to the window after leaving it. Triggers that come close together share one queued
 * call. The callback is run without consulting mayTakeKeyboard(), so that check belongs to whoever
 * takes the focus.
 */
#include "sessions/KeyboardReturn.h"

#include <utility>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QWidget>
#include <QWindow>

namespace velkor {

KeyboardReturn::KeyboardReturn(QWidget* owner, std::function<void()> giveBack)
    : QObject(owner), m_owner(owner), m_giveBack(std::move(giveBack))
{
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &KeyboardReturn::focusWindowChanged);
    // The application-wide filter below sees the owner's events too, so one Show can arrive twice;
    // m_pending folds the two.
    owner->installEventFilter(this);
    // Layers drawn inside the window (the command palette) close without the window changing.
    qApp->installEventFilter(this);
}

bool KeyboardReturn::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched == m_owner) {
        giveBackSoon();
    } else if (event->type() == QEvent::Hide && watched != m_owner && watched->isWidgetType()) {
        const auto* dialog = qobject_cast<const QDialog*>(watched);
        // Only a dialog embedded in the owner's window counts here; one that is a window of its
        // own shows up as a focus window change.
        if (dialog && !dialog->isWindow() && m_owner->isVisible() && dialog->window() == m_owner->window())
            giveBackSoon();
    }
    return false;
}

void KeyboardReturn::giveBackSoon()
{
    if (std::exchange(m_pending, true))
        return;
    const QPointer<KeyboardReturn> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            // Cleared before the callback, so a request made from inside it is queued again rather
            // than lost.
            self->m_pending = false;
            if (self->m_giveBack)
                self->m_giveBack();
        },
        Qt::QueuedConnection);
}

void KeyboardReturn::focusWindowChanged(QWindow* focus)
{
    // The native window does not exist until the widget's window has been created, so there may be
    // nothing to compare with.
    QWindow* own = m_owner->window()->windowHandle();
    if (!own)
        return;
    // A null focus window, when the whole application loses focus, counts as away too.
    if (focus != own) {
        m_away = true;
        return;
    }
    if (!std::exchange(m_away, false))
        return;
    giveBackSoon();
}

bool KeyboardReturn::mayTakeKeyboard(const QWidget* target)
{
    // Another dialog or popup may have opened meanwhile; it keeps the keyboard.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return false;
    // A window remembers its focus widget while inactive, so a field the user was typing in is
    // found even then.
    const QWidget* current = target->window()->focusWidget();
    return !current || current == target ||
           !(qobject_cast<const QLineEdit*>(current) || qobject_cast<const QAbstractSpinBox*>(current) ||
             qobject_cast<const QTextEdit*>(current) || qobject_cast<const QPlainTextEdit*>(current));
}

} // namespace velkor
