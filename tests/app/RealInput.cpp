/*
 * Gives tests real mouse and keyboard input by running xdotool against an X display. start() joins
 * a given display or brings up Xvfb with openbox, and leaves its name in one shared record that
 * the input and screenshot functions read. It therefore has to run before them, and before the
 * QApplication, which picks its platform and display when it is built. The input functions wait a
 * moment after each action, so that the app has handled it when they return.
 */
#include "app/RealInput.h"

#include <memory>

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

#include "peers/PeerProcess.h"
#include "peers/XvfbDisplay.h"

namespace velkor::test::realInput {

namespace {

// Both processes stay null when a display was given from outside. A text in problem means that
// start() failed.
struct Display
{
    std::unique_ptr<XvfbDisplay> xvfb;
    std::unique_ptr<PeerProcess> windowManager;
    QString name;
    QString problem;
};

Display& display()
{
    static Display d;
    return d;
}

// Names the first program that cannot be found, or gives an empty string when all three are there.
QString missingProgram()
{
    for (const char* program : {"Xvfb", "openbox", "xdotool"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            return QStringLiteral("%1 is not installed").arg(QString::fromLatin1(program));
    }
    return {};
}

int xdotool(const QStringList& args)
{
    return runProgram(QStringLiteral("xdotool"), args, nullptr, {}, 30000,
                      {QStringLiteral("DISPLAY=") + display().name});
}

// Turns a point in the widget into screen coordinates, which xdotool needs. If either coordinate
// is negative, the centre is taken: (99, 49) for a widget of 200 by 100 pixels.
QPoint screenPoint(QWidget* widget, QPoint at)
{
    if (at.x() < 0 || at.y() < 0)
        at = widget->rect().center();
    return widget->mapToGlobal(at);
}

// What the window system sent is handled before the test looks.
void settle()
{
    // The input comes from another process by way of the X server, so it is not in Qt's queue yet
    // when xdotool ends.
    QTest::qWait(150);
    QCoreApplication::processEvents();
}

} // namespace

QString start()
{
    Display& d = display();
    if (const QString missing = missingProgram(); !missing.isEmpty()) {
        d.problem = missing;
        return d.problem;
    }
    const QString given = qEnvironmentVariable("VELKOR_TEST_DISPLAY");
    if (!given.isEmpty()) {
        d.name = given;
    } else {
        d.xvfb = std::make_unique<XvfbDisplay>(1600, 1000);
        if (const QString why = d.xvfb->start(); !why.isEmpty()) {
            d.problem = why;
            return why;
        }
        d.name = d.xvfb->name();
        d.windowManager = std::make_unique<PeerProcess>();
        if (!d.xvfb->run(*d.windowManager, QStringLiteral("openbox"), {}, QStringLiteral("openbox.log"))) {
            d.problem = QStringLiteral("openbox did not start");
            return d.problem;
        }
        // openbox manages the screen once it has set the root window's check property.
        for (int i = 0; i < 200; ++i) {
            QByteArray out;
            if (runProgram(QStringLiteral("xprop"),
                           {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")}, &out, {},
                           5000, d.xvfb->env()) == 0 &&
                out.contains("window id"))
                break;
            QTest::qSleep(50);
        }
    }
    qputenv("DISPLAY", d.name.toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
    return {};
}

void stop()
{
    Display& d = display();
    // The window manager is a client of the display, so it is stopped first. With a display given
    // from outside both are null and it is left running.
    if (d.windowManager)
        d.windowManager->stop();
    if (d.xvfb)
        d.xvfb->stop();
}

QString unavailable()
{
    return display().problem;
}

void click(QWidget* widget, QPoint at)
{
    const QPoint p = screenPoint(widget, at);
    // --sync holds back the click until the pointer has arrived; otherwise the press could land at
    // the old place.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(p.x()),
             QString::number(p.y()), QStringLiteral("click"), QStringLiteral("1")});
    settle();
}

void doubleClick(QWidget* widget, QPoint at)
{
    const QPoint p = screenPoint(widget, at);
    // The two clicks are 80 ms apart, close enough to count as a double click.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(p.x()),
             QString::number(p.y()), QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
             QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
    settle();
}

void type(const QString& text)
{
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    settle();
}

void key(const QString& keys)
{
    xdotool({QStringLiteral("key"), keys});
    settle();
}

void screenshot(const QString& name)
{
    const QString dir = qEnvironmentVariable("VELKOR_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    // Leaves time for pending painting, so that the picture shows the finished window.
    QTest::qWait(400);
    QDir().mkpath(dir);
    runProgram(QStringLiteral("import"),
               {QStringLiteral("-window"), QStringLiteral("root"),
                dir + QLatin1Char('/') + name + QStringLiteral(".png")},
               nullptr, {}, 30000, {QStringLiteral("DISPLAY=") + display().name});
}

} // namespace velkor::test::realInput
