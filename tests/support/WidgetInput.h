#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>
#include <QWidget>

namespace velkor::test {

// One notch of a real mouse wheel over the middle of w (negative: towards the user, scrolling down),
// delivered the way the window system delivers it: to w first, marked spontaneous, so that Qt gives
// wheel focus and passes an ignored event to the parents before and after the application's filters.
inline void wheelOver(QWidget* w, int notches = -1)
{
    const QPointF local(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent event(local, w->mapToGlobal(local), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    QApplication::instance()->notify(w, &event);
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

// Drops local paths onto the middle of target as the desktop does, checking that the drop hint
// shows while the drag is over it and goes when the drop lands.
inline void dropLocalPaths(QWidget* target, QLabel* hint, const QStringList& paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), QStringLiteral("Drop files or folders to upload"));
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    EXPECT_FALSE(hint->isVisible());
}

} // namespace velkor::test
