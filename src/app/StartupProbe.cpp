/*
 * Measures start-up by waiting for two events, the window's first paint and the end of the first
 * host load, and prints a line for each. watch() installs an application-wide event filter for the
 * first and connects to the home state for the second. They may come in either order; whichever is
 * last makes the application quit.
 */
#include "app/StartupProbe.h"

#include <chrono>
#include <cstdio>

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>

#include "app/HomePage.h"
#include "app/HomePageState.h"
#include "app/RootApp.h"

namespace velkor {
namespace {

QString peakMemoryKb()
{
    // This file exists on Linux; where it can't be opened the report shows "?" for the memory.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    for (const QByteArray& line : status.readAll().split('\n')) {
        // VmHWM is the peak resident size. A line such as "VmHWM:   51234 kB" loses its
        // 6-character name, is trimmed to "51234 kB" and yields "51234".
        if (line.startsWith("VmHWM:"))
            return QString::fromLatin1(line.mid(6).trimmed().split(' ').value(0));
    }
    return QStringLiteral("?");
}

qint64 wallClockUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

StartupProbe::StartupProbe() : m_enabled(qEnvironmentVariableIsSet("VELKOR_STARTUP_PROBE"))
{
    m_sinceStart.start();
}

void StartupProbe::watch(RootApp& root)
{
    if (!m_enabled)
        return;
    m_window = &root;
    // The filter sits on the application because paint events go to each widget by itself, and the
    // first may well be for a child of the window.
    QCoreApplication::instance()->installEventFilter(this);
    HomePageState& state = root.homeState();
    connect(&state, &HomePageState::hostsChanged, this, [this, &state] {
        // A failed load counts as finished too, or the benchmark would wait forever. Later changes
        // to the hosts are not reported.
        if (m_hostsReported || (!state.vault().hostsState().loaded && !state.vault().hostsState().error))
            return;
        m_hostsReported = true;
        report("hosts", QString::number(state.vault().hosts().size()));
        quitWhenDone();
    });
}

bool StartupProbe::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && !m_painted) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == m_window) {
            m_painted = true;
            report("first-paint");
            // The filter sees every event of the application, so it is removed as soon as it has
            // done its work.
            QCoreApplication::instance()->removeEventFilter(this);
            quitWhenDone();
        }
    }
    return QObject::eventFilter(watched, event);
}

void StartupProbe::quitWhenDone()
{
    // The quit goes through the event loop, so the paint event that is being filtered can finish
    // first.
    if (m_painted && m_hostsReported)
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
}

void StartupProbe::report(const char* what, const QString& detail)
{
    // The wall-clock time lets the caller measure from before the process was started.
    std::printf("%s %lld ms, peak %s kB, at %lld us%s%s\n", what,
                static_cast<long long>(m_sinceStart.elapsed()), peakMemoryKb().toLatin1().constData(),
                static_cast<long long>(wallClockUs()), detail.isEmpty() ? "" : ", ",
                detail.toLocal8Bit().constData());
    // Output to a pipe is buffered; flushing lets the reader have each line at once.
    std::fflush(stdout);
}

} // namespace velkor
