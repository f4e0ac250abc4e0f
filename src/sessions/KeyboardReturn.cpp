#include "sessions/KeyboardReturn.h"

#include <utility>

#include <QAbstractSpinBox>
#include <QApplication>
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
}

void KeyboardReturn::focusWindowChanged(QWindow* focus)
{
    QWindow* own = m_owner->window()->windowHandle();
    if (!own)
        return;
    if (focus != own) {
        m_away = true;
        return;
    }
    if (!std::exchange(m_away, false))
        return;
    const QPointer<KeyboardReturn> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self && self->m_giveBack)
                self->m_giveBack();
        },
        Qt::QueuedConnection);
}

bool KeyboardReturn::mayTakeKeyboard(const QWidget* target)
{
    // Another dialog or popup may have opened meanwhile; it keeps the keyboard.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return false;
    const QWidget* current = target->window()->focusWidget();
    return !current || current == target ||
           !(qobject_cast<const QLineEdit*>(current) || qobject_cast<const QAbstractSpinBox*>(current) ||
             qobject_cast<const QTextEdit*>(current) || qobject_cast<const QPlainTextEdit*>(current));
}

} // namespace velkor
