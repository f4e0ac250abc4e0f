#pragma once

#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

namespace velkor::test {

// One notch of a real mouse wheel over the middle of w (negative: towards the user, scrolling down),
// delivered the way the window system delivers it: to w first, through the application's filters.
inline void wheelOver(QWidget* w, int notches = -1)
{
    const QPointF local(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent event(local, w->mapToGlobal(local), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

// Makes w's window the active one and gives w keyboard focus, as a click or Tab would.
inline bool focusOn(QWidget* w)
{
    QWidget* window = w->window();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        return false;
    w->setFocus(Qt::OtherFocusReason);
    return w->hasFocus();
}

} // namespace velkor::test
