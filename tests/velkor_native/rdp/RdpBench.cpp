#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include "RdpTrust.h"
#include "core/Runtime.h"
#include "native/NativeLib.h"
#include "peers/RdpPeer.h"
#include "rdp/RdpSession.h"

// Frames and bytes per second that reach the app while the remote desktop changes all the time
// (an xterm dumping random bytes over the whole screen), beside FreeRDP's own client on the same
// server in the same run. Each case measures a fixed span after its first frame.

namespace velkor::native {
void registerRdpOps(OpTable& table);
}

namespace velkor::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr auto measured = 8s;

double processCpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double childCpuSeconds(qint64 pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    // Fields after the command's closing parenthesis; utime and stime are the 12th and 13th of them.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 1; i <= 13 && rest >> field; ++i)
        if (i >= 12)
            ticks += std::stod(field);
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

// Nonstop output lets xterm jump-scroll, so the server's frame rate then follows the machine's load;
// VELKOR_RDP_BENCH_PACED=1 draws a new screenful about 30 times a second instead.
QString workload()
{
    if (qEnvironmentVariableIntValue("VELKOR_RDP_BENCH_PACED"))
        return QStringLiteral("while :; do od -A x -t x1z -N 4096 /dev/urandom; sleep 0.033; done");
    return QStringLiteral("while :; do od -A x -t x1z -N 65536 /dev/urandom; done");
}

// One shadow server for the whole run, with its display kept busy.
struct BusyServer
{
    RdpPeer peer;
    QString error;

    BusyServer()
    {
        error = peer.start();
        if (!error.isEmpty())
            return;
        if (!peer.launch(QStringLiteral("xterm"),
                         {QStringLiteral("-geometry"), QStringLiteral("170x48+0+0"), QStringLiteral("-e"),
                          QStringLiteral("sh"), QStringLiteral("-c"), workload()})
                 .running())
            error = QStringLiteral("xterm did not start");
        std::this_thread::sleep_for(1s);
    }
    static BusyServer& get()
    {
        static BusyServer server;
        return server;
    }
};

struct Counts
{
    std::atomic<std::int64_t> frames{0};
    std::atomic<std::int64_t> bytes{0};
};

void report(benchmark::State& state, std::int64_t frames, std::int64_t bytes, double seconds, double cpu)
{
    state.counters["fps"] = double(frames) / seconds;
    if (bytes >= 0)
        state.counters["MB_per_s"] = double(bytes) / seconds / 1e6;
    state.counters["cpu_ms_per_frame"] = frames ? cpu * 1000 / double(frames) : 0;
    state.counters["cpu_percent"] = cpu * 100 / seconds;
}

// Through the library's own operations: the frames as the app's post function receives them.
void BM_RdpFramesToTheApp(benchmark::State& state)
{
    BusyServer& server = BusyServer::get();
    if (!server.error.isEmpty()) {
        state.SkipWithError(server.error.toStdString().c_str());
        return;
    }
    QTemporaryDir data;
    qputenv("VELKOR_NATIVE_DATA_DIR", data.path().toUtf8());
    constexpr std::int64_t sink = 77;
    Counts counts;
    native::Runtime runtime(
        native::Runtime::Options{std::filesystem::path(data.path().toStdString()) / "panic", 8});
    runtime.setPost([&](std::int64_t port, const std::uint8_t*, std::size_t len) {
        if (port == sink && len > 64) {
            counts.frames++;
            counts.bytes += std::int64_t(len);
        }
        return true;
    });
    native::registerRdpOps(runtime.table());
    for (auto _ : state) {
        native::WireWriter w;
        w.putText("bench");
        w.putText("127.0.0.1");
        w.putU16(server.peer.port());
        w.putText(RdpPeer::userName().toStdString());
        w.putText(peerCredentialText(server.peer).toStdString());
        w.putU16(1024);
        w.putU16(576);
        w.putText(std::to_string(sink));
        const native::Bytes open = std::move(w).bytes();
        runtime.dispatch(native::op::rdpOpen::number, 1, open.data(), open.size());
        const auto deadline = Clock::now() + 20s;
        while (counts.frames == 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        const std::int64_t f0 = counts.frames, b0 = counts.bytes;
        const double cpu0 = processCpuSeconds();
        std::this_thread::sleep_for(measured);
        report(state, counts.frames - f0, counts.bytes - b0, std::chrono::duration<double>(measured).count(),
               processCpuSeconds() - cpu0);
        native::WireWriter c;
        c.putText("bench");
        const native::Bytes close = std::move(c).bytes();
        runtime.dispatch(native::op::rdpClose::number, 2, close.data(), close.size());
    }
    qunsetenv("VELKOR_NATIVE_DATA_DIR");
}
BENCHMARK(BM_RdpFramesToTheApp)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// What the app receives: through NativeLib, the generated NativeApi and the library loaded from
// the bench's folder, every frame decoded on the UI thread.
void BM_RdpFramesThroughTheAppBridge(benchmark::State& state)
{
    BusyServer& server = BusyServer::get();
    if (!server.error.isEmpty()) {
        state.SkipWithError(server.error.toStdString().c_str());
        return;
    }
    QTemporaryDir data;
    qputenv("VELKOR_NATIVE_DATA_DIR", data.path().toUtf8());
    static NativeLib lib; // one per process: the bridge refuses a second initialisation
    if (!lib.isInitialised()) {
        if (const auto r = lib.init(); !r) {
            state.SkipWithError(r.error().message.toStdString().c_str());
            return;
        }
    }
    const auto spin = [](auto pred, int ms) {
        QDeadlineTimer deadline(ms);
        while (!pred() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    for (auto _ : state) {
        std::int64_t frames = 0;
        std::int64_t bytes = 0;
        bool opened = false;
        NativeStreamPtr<wire::RdpFrameEvent> stream;
        // The lambdas outlive their tasks: a coroutine's captures live in the lambda object.
        const auto openTask = [&]() -> QCoro::Task<void> {
            auto r = co_await lib.api().rdpOpen(QStringLiteral("bridge-bench"), QStringLiteral("127.0.0.1"),
                                                server.peer.port(), RdpPeer::userName(),
                                                peerCredentialText(server.peer), 1024, 576);
            if (r) {
                stream = std::move(*r);
                stream->listen([&](const wire::RdpFrameEvent& f) {
                    if (f.width > 0) {
                        ++frames;
                        bytes += f.rgba.size();
                    }
                });
            }
            opened = true;
        };
        auto opening = openTask();
        spin([&] { return opened && (frames > 0 || !stream); }, 20000);
        const std::int64_t f0 = frames, b0 = bytes;
        const double cpu0 = processCpuSeconds();
        {
            // An idle event loop, not a polling one: its CPU time is the bridge's own.
            QEventLoop loop;
            QTimer::singleShot(std::chrono::milliseconds(measured), &loop, &QEventLoop::quit);
            loop.exec();
        }
        report(state, frames - f0, bytes - b0, std::chrono::duration<double>(measured).count(),
               processCpuSeconds() - cpu0);
        bool closed = false;
        const auto closeTask = [&]() -> QCoro::Task<void> {
            co_await lib.api().rdpClose(QStringLiteral("bridge-bench"));
            closed = true;
        };
        auto closing = closeTask();
        spin([&] { return closed; }, 10000);
    }
    qunsetenv("VELKOR_NATIVE_DATA_DIR");
}
BENCHMARK(BM_RdpFramesThroughTheAppBridge)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The engine alone, per graphics mode the server is asked for.
void BM_RdpEngine(benchmark::State& state)
{
    BusyServer& server = BusyServer::get();
    if (!server.error.isEmpty()) {
        state.SkipWithError(server.error.toStdString().c_str());
        return;
    }
    QTemporaryDir data;
    const auto mode = native::RdpGraphics(state.range(0));
    static const char* names[] = {"gfx", "gfx-h264", "remotefx", "bitmap"};
    state.SetLabel(names[state.range(0)]);
    for (auto _ : state) {
        Counts counts;
        native::RdpConnectParams p;
        p.host = "127.0.0.1";
        p.port = server.peer.port();
        p.username = RdpPeer::userName().toStdString();
        p.password = RdpPeer::userPassword().toStdString();
        p.trustedCertificates = {{"127.0.0.1:" + std::to_string(server.peer.port()),
                                  server.peer.certificateFingerprint().toStdString()}};
        p.configFolder = data.path().toStdString();
        p.graphics = mode;
        native::RdpSessionEvents events;
        events.frame = [&](std::uint16_t width, std::uint16_t, const std::uint8_t*, std::size_t size) {
            if (width) {
                counts.frames++;
                counts.bytes += std::int64_t(size);
            }
            return true;
        };
        events.end = [] {};
        auto session = native::RdpSession::create(p, events);
        session->start();
        const auto deadline = Clock::now() + 20s;
        while (counts.frames == 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        const std::int64_t f0 = counts.frames, b0 = counts.bytes;
        const double cpu0 = processCpuSeconds();
        std::this_thread::sleep_for(measured);
        report(state, counts.frames - f0, counts.bytes - b0, std::chrono::duration<double>(measured).count(),
               processCpuSeconds() - cpu0);
        session->close();
        session->waitFinished(10000);
    }
}
BENCHMARK(BM_RdpEngine)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// FreeRDP's own X11 client on a display of its own; it paints once per end of painting, which its
// trace log names, so those lines are its frames. Its CPU time comes from /proc.
void BM_XFreeRdp(benchmark::State& state)
{
    BusyServer& server = BusyServer::get();
    if (!server.error.isEmpty()) {
        state.SkipWithError(server.error.toStdString().c_str());
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xfreerdp")).isEmpty()) {
        state.SkipWithError("xfreerdp is not installed");
        return;
    }
    static const char* modes[] = {"", "/gfx", "/rfx"};
    static const char* names[] = {"default", "gfx", "rfx"};
    state.SetLabel(names[state.range(0)]);
    XvfbDisplay display(1024, 576);
    if (const QString why = display.start(); !why.isEmpty()) {
        state.SkipWithError(why.toStdString().c_str());
        return;
    }
    QTemporaryDir home;
    for (auto _ : state) {
        PeerProcess client;
        QStringList args{QStringLiteral("/v:127.0.0.1:%1").arg(server.peer.port()),
                         QStringLiteral("/u:") + RdpPeer::userName(),
                         QStringLiteral("/p:") + RdpPeer::userPassword(), QStringLiteral("/cert:ignore"),
                         QStringLiteral("/size:1024x576")};
        if (*modes[state.range(0)])
            args << QString::fromLatin1(modes[state.range(0)]);
        const QString log = home.filePath(QStringLiteral("xfreerdp.log"));
        QFile::remove(log);
        client.start(QStringLiteral("xfreerdp"), args, log,
                     display.env() + QStringList{QStringLiteral("HOME=") + home.path(),
                                                 QStringLiteral("WLOG_LEVEL=OFF"),
                                                 QStringLiteral("WLOG_FILTER=com.freerdp.client.x11:TRACE")});
        const auto paints = [&] { return client.output().count("xf_lock_x11_:\t[1] from xf_sw_end_paint"); };
        const auto deadline = Clock::now() + 20s;
        while (paints() == 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        const qsizetype f0 = paints();
        const double cpu0 = childCpuSeconds(client.pid());
        std::this_thread::sleep_for(measured);
        const qsizetype frames = paints() - f0;
        const double cpu = childCpuSeconds(client.pid()) - cpu0;
        // It copies only the changed part of each paint to its window: no byte count to compare.
        report(state, frames, -1, std::chrono::duration<double>(measured).count(), cpu);
        client.stop();
    }
}
BENCHMARK(BM_XFreeRdp)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace velkor::test
