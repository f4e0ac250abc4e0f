// Frames per second and client CPU per frame of an RDP session in the app's pane, beside xfreerdp
// on the same shadow server and the same busy remote screen, one after the other.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QPaintEvent>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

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

constexpr int measureMs = 10000;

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

class PaintCounter final : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

void BM_RdpWindowBesideXfreerdp(benchmark::State& state)
{
    RdpPeer peer;
    if (const QString why = peer.start(); !why.isEmpty()) {
        state.SkipWithError(why.toStdString().c_str());
        return;
    }
    // A screen that changes all the time: a terminal listing files over and over.
    peer.launch(QStringLiteral("xterm"), {QStringLiteral("-geometry"), QStringLiteral("160x45+0+0"),
                                          QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                                          QStringLiteral("while :; do ls -lR /usr/share; done")});
    QTemporaryDir data;
    qputenv("VELKOR_NATIVE_DATA_DIR", data.path().toUtf8());
    NativeLib lib;
    if (!lib.init()) {
        state.SkipWithError("no native library");
        return;
    }
    WorkspaceTestEnvironment env{lib};
    WorkspaceState workspace{env, appSessionKinds()};
    std::unique_ptr<SessionPane> pane(appSessionKinds().kindFor(ConnectionKind::Rdp).makePane(nullptr));
    auto* view = qobject_cast<RdpView*>(pane.get());
    view->resize(1024, 576);
    view->show();
    PaintCounter paints;
    view->installEventFilter(&paints);

    VaultHost::Fields f;
    f.title = QStringLiteral("Bench");
    f.kind = ConnectionKind::Rdp;
    f.host = QStringLiteral("127.0.0.1");
    f.port = peer.port();
    f.username = RdpPeer::userName();
    f.password = RdpPeer::userPassword();
    await(workspace.connectNewSession(VaultHost(f)));
    auto session = workspace.sessions().last();
    view->showSession(session);
    if (!waitUntil([&] { return view->showsDesktop(); }, 60000)) {
        state.SkipWithError("no desktop");
        return;
    }
    int frames = 0;
    QObject::connect(qobject_cast<RdpSessionDriver*>(&session->driver()), &RdpSessionDriver::frameChanged,
                     [&] { ++frames; });

    for (auto _ : state) {
        QTest::qWait(1000); // settle
        frames = 0;
        paints.paints = 0;
        const double cpu0 = processCpuSeconds();
        QElapsedTimer t;
        t.start();
        QTest::qWait(measureMs);
        const double seconds = t.elapsed() / 1000.0;
        const double cpu = processCpuSeconds() - cpu0;
        state.counters["app_frames_per_s"] = frames / seconds;
        state.counters["app_paints_per_s"] = paints.paints / seconds;
        state.counters["app_cpu_ms_per_s"] = cpu * 1000 / seconds;
        state.counters["app_cpu_ms_per_frame"] = frames ? cpu * 1000 / frames : 0;
        workspace.closeSplitGroup(0);
        QTest::qWait(1000);

        // xfreerdp on a display of its own, for the same time on the same screen.
        if (QStandardPaths::findExecutable(QStringLiteral("xfreerdp")).isEmpty())
            continue;
        XvfbDisplay display(1280, 800);
        if (!display.start().isEmpty())
            continue;
        PeerProcess client;
        display.run(client, QStringLiteral("xfreerdp"),
                    {QStringLiteral("/v:127.0.0.1:%1").arg(peer.port()),
                     QStringLiteral("/u:") + RdpPeer::userName(),
                     QStringLiteral("/p:") + RdpPeer::userPassword(), QStringLiteral("/cert:ignore"),
                     QStringLiteral("/size:1024x576"), QStringLiteral("/log-level:INFO")},
                    QStringLiteral("xfreerdp.log"));
        QTest::qWait(6000); // logon and first frames
        const qint64 pid = client.pid();
        const double c0 = otherCpuSeconds(pid);
        QElapsedTimer tx;
        tx.start();
        QTest::qWait(measureMs);
        const double xs = tx.elapsed() / 1000.0;
        const double xcpu = otherCpuSeconds(pid) - c0;
        state.counters["xfreerdp_cpu_ms_per_s"] = xcpu * 1000 / xs;
        // xfreerdp does not say how many frames it drew; at the server's rate seen by the app:
        state.counters["xfreerdp_cpu_ms_per_frame_at_app_rate"] =
            frames ? xcpu * 1000 / (frames / seconds * xs) : 0;
    }
}

} // namespace

BENCHMARK(BM_RdpWindowBesideXfreerdp)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
