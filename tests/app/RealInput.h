#pragma once

#include <QPoint>
#include <QString>

class QWidget;

namespace velkor::test {

// The real window system of the real-input suites: an X display with a window manager (openbox),
// on which the app's windows are shown and receive input from xdotool, as a user's mouse and
// keyboard give it. Their main starts it before the QApplication; VELKOR_TEST_DISPLAY names a
// display that already runs a window manager (for screenshots), else one is started for the run.
namespace realInput {

// Starts (or joins) the display and sets DISPLAY and the xcb platform; empty when it is up.
QString start();
void stop();
// Why the tests cannot run (nothing missing: empty).
QString unavailable();

// A press and release of the left button over the widget's point (its centre by default).
void click(QWidget* widget, QPoint at = QPoint(-1, -1));
void doubleClick(QWidget* widget, QPoint at = QPoint(-1, -1));
// Types the text as keystrokes into whatever window has the keyboard.
void type(const QString& text);
// Presses one key or a chord by X key name: "Return", "Escape", "space", "ctrl+k".
void key(const QString& keys);
// The whole screen as a PNG in VELKOR_SCREENSHOT_DIR (nothing when it is not set).
void screenshot(const QString& name);

} // namespace realInput
} // namespace velkor::test
