// CPU per frame of the whole app process (native engine, bridge, session, view and drawing) with an
// RDP session in its pane, beside xfreerdp on its own display, on the same shadow server and the
// same busy remote screen. The two sides take turns run by run (the order alternates); at the end
// one line per mode gives both medians and minimums, the runs and the ratio of the medians
// (xfreerdp's over the app's: above 1, the app spends less per frame).
//
// Two modes: the graphics pipeline (xfreerdp's /gfx) and RemoteFX surface bits (xfreerdp's /rfx; the
// app's library is asked for the same through VELKOR_RDP_GRAPHICS).
//
// VELKOR_RDP_BENCH_RUNS: runs per side (default 5); VELKOR_RDP_BENCH_SECONDS: measured seconds per
// run (default 8); VELKOR_RDP_BENCH_MODES: "gfx", "rfx" or both (default); VELKOR_RDP_BENCH_PACED=1:
// the remote screen changes about 30 times a second instead of as fast as xterm can scroll, so that
// both clients get the same frame rate whatever the machine's load.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/AppSessionKinds.h"
#include "peers/RdpPeer.h"
#include "peers/XvfbDisplay.h"
#include "sessions/SessionKind.h"
#include "sessions/WorkspaceState.h"
#include "sessions/WorkspaceTestEnvironment.h"
#include "sessions/rdp/RdpSessionDriver.h"
#include "sessions/rdp/RdpView.h"

using namespace velkor;
using namespace velkor::test;

namespace {

double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// utime + stime of another process, from /proc.
double otherCpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

struct Run
{
    double cpuMsPerFrame = 0;
    double framesPerSecond = 0;
};

struct Summary
{
    double median = 0;
    double min = 0;
};

Summary summarise(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front()};
}

int measureMs()
{
    const int seconds = qEnvironmentVariableIntValue("VELKOR_RDP_BENCH_SECONDS");
    return (seconds > 0 ? seconds : 8) * 1000;
}

// The app's own event loop, which sleeps until something happens: QTest::qWait polls every 10 ms,
// which would add wake-ups of its own and hold each frame back until the next poll.
void idleFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The app's pane, as the window shows it: the session opened through the workspace, frames through
// the real library and bridge into the view, painted into a shown window.
class AppSide
{
public:
    explicit AppSide(RdpPeer& peer) : m_peer(peer)
    {
        m_ok = bool(m_lib.init());
        m_env.known.insert(QStringLiteral("127.0.0.1:%1").arg(peer.port()), peer.certificateFingerprint());
    }
    bool ok() const { return m_ok; }

    std::optional<Run> run()
    {
        WorkspaceState workspace{m_env, appSessionKinds()};
        std::unique_ptr<SessionPane> pane(appSessionKinds().kindFor(ConnectionKind::Rdp).makePane(nullptr));
        auto* view = qobject_cast<RdpView*>(pane.get());
        view->resize(1024, 576);
        view->show();
        if (!QTest::qWaitForWindowExposed(view))
            return std::nullopt;
        VaultHost::Fields f;
        f.title = QStringLiteral("Bench");
        f.kind = ConnectionKind::Rdp;
        f.host = QStringLiteral("127.0.0.1");
        f.port = m_peer.port();
        f.username = RdpPeer::userName();
        f.password = RdpPeer::userPassword();
        await(workspace.connectNewSession(VaultHost(f)));
        auto session = workspace.sessions().last();
        view->showSession(session);
        if (!waitUntil([&] { return view->showsDesktop(); }, 60000))
            return std::nullopt;
        int frames = 0;
        QObject::connect(qobject_cast<RdpSessionDriver*>(&session->driver()), &RdpSessionDriver::frameChanged,
                         view, [&] { ++frames; });
        idleFor(1000); // settle
        frames = 0;
        const double cpu0 = processCpuSeconds();
        QElapsedTimer t;
        t.start();
        idleFor(measureMs());
        const double seconds = t.elapsed() / 1000.0;
        const double cpu = processCpuSeconds() - cpu0;
        workspace.closeSplitGroup(0);
        QTest::qWait(500);
        if (frames == 0)
            return std::nullopt;
        return Run{cpu * 1000 / frames, frames / seconds};
    }

private:
    RdpPeer& m_peer;
    NativeLib m_lib;
    WorkspaceTestEnvironment m_env{m_lib};
    bool m_ok = false;
};

// xfreerdp on a display of its own. It paints once per end of painting, which its trace log names,
// so those lines are its frames; its CPU time comes from /proc.
std::optional<Run> xfreerdpRun(RdpPeer& peer, const QString& mode)
{
    XvfbDisplay display(1024, 576);
    if (!display.start().isEmpty())
        return std::nullopt;
    QTemporaryDir home;
    PeerProcess client;
    QStringList args{QStringLiteral("/v:127.0.0.1:%1").arg(peer.port()),
                     QStringLiteral("/u:") + RdpPeer::userName(),
                     QStringLiteral("/p:") + RdpPeer::userPassword(),
                     QStringLiteral("/cert:ignore"),
                     QStringLiteral("/size:1024x576"),
                     mode};
    client.start(QStringLiteral("xfreerdp"), args, home.filePath(QStringLiteral("xfreerdp.log")),
                 display.env() + QStringList{QStringLiteral("HOME=") + home.path(),
                                             QStringLiteral("WLOG_LEVEL=OFF"),
                                             QStringLiteral("WLOG_FILTER=com.freerdp.client.x11:TRACE")});
    const auto paints = [&] { return client.output().count("xf_lock_x11_:\t[1] from xf_sw_end_paint"); };
    if (!waitUntil([&] { return paints() > 0; }, 20000))
        return std::nullopt;
    QTest::qWait(1000); // settle
    const qsizetype f0 = paints();
    const double c0 = otherCpuSeconds(client.pid());
    QElapsedTimer t;
    t.start();
    QTest::qWait(measureMs());
    const double seconds = t.elapsed() / 1000.0;
    const qsizetype frames = paints() - f0;
    const double cpu = otherCpuSeconds(client.pid()) - c0;
    client.stop();
    if (frames == 0)
        return std::nullopt;
    return Run{cpu * 1000 / double(frames), double(frames) / seconds};
}

void BM_RdpWindowBesideXfreerdp(benchmark::State& state)
{
    RdpPeer peer;
    if (const QString why = peer.start(); !why.isEmpty()) {
        state.SkipWithError(why.toStdString().c_str());
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xfreerdp")).isEmpty()) {
        state.SkipWithError("xfreerdp is not installed");
        return;
    }
    // A screen that changes all the time: a terminal listing files over and over, or a new screenful
    // about 30 times a second.
    const QString workload =
        qEnvironmentVariableIntValue("VELKOR_RDP_BENCH_PACED")
            ? QStringLiteral("while :; do od -A x -t x1z -N 1024 /dev/urandom; sleep 0.033; done")
            : QStringLiteral("while :; do ls -lR /usr/share; done");
    peer.launch(QStringLiteral("xterm"),
                {QStringLiteral("-geometry"), QStringLiteral("160x45+0+0"), QStringLiteral("-e"),
                 QStringLiteral("sh"), QStringLiteral("-c"), workload});
    QTemporaryDir data;
    qputenv("VELKOR_NATIVE_DATA_DIR", data.path().toUtf8());
    AppSide app(peer);
    if (!app.ok()) {
        state.SkipWithError("no native library");
        return;
    }
    const int givenRuns = qEnvironmentVariableIntValue("VELKOR_RDP_BENCH_RUNS");
    const int runs = std::max(1, givenRuns != 0 ? givenRuns : 5);
    const QString modes = qEnvironmentVariable("VELKOR_RDP_BENCH_MODES", QStringLiteral("gfx,rfx"));
    // The app's library asks for the mode xfreerdp's flag names: the graphics pipeline, or RemoteFX.
    const struct
    {
        const char* name;
        QString xfreerdpFlag;
        const char* appGraphics;
    } cases[] = {{"gfx", QStringLiteral("/gfx"), "gfx"}, {"rfx", QStringLiteral("/rfx"), "remotefx"}};
    for (auto _ : state) {
        for (const auto& c : cases) {
            if (!modes.contains(QLatin1String(c.name)))
                continue;
            qputenv("VELKOR_RDP_GRAPHICS", c.appGraphics);
            std::vector<double> appMs, appFps, xfMs, xfFps;
            for (int i = 0; i < runs; ++i) {
                for (int side = 0; side < 2; ++side) {
                    if ((side == 0) == (i % 2 == 0)) {
                        if (const auto r = app.run()) {
                            appMs.push_back(r->cpuMsPerFrame);
                            appFps.push_back(r->framesPerSecond);
                        }
                    } else if (const auto r = xfreerdpRun(peer, c.xfreerdpFlag)) {
                        xfMs.push_back(r->cpuMsPerFrame);
                        xfFps.push_back(r->framesPerSecond);
                    }
                }
            }
            qunsetenv("VELKOR_RDP_GRAPHICS");
            const Summary a = summarise(appMs), x = summarise(xfMs);
            const Summary af = summarise(appFps), xf = summarise(xfFps);
            state.counters[std::string("app_cpu_ms_per_frame_") + c.name] = a.median;
            state.counters[std::string("xfreerdp_cpu_ms_per_frame_") + c.name] = x.median;
            std::printf(
                "rdp-window-cpu-per-frame %s%s: velkor median %.2f min %.2f ms (%.1f fps) | xfreerdp %s "
                "median %.2f min %.2f ms (%.1f fps) | runs %zu/%zu | ratio %.2f\n",
                c.name, qEnvironmentVariableIntValue("VELKOR_RDP_BENCH_PACED") ? " paced" : "", a.median,
                a.min, af.median, qPrintable(c.xfreerdpFlag), x.median, x.min, xf.median, appMs.size(),
                xfMs.size(), a.median > 0 ? x.median / a.median : 0.0);
            std::fflush(stdout);
        }
    }
}

} // namespace

BENCHMARK(BM_RdpWindowBesideXfreerdp)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
