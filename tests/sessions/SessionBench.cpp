#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <malloc.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include "app/AppSessionKinds.h"
#include "app/HomePage.h"
#include "app/RootApp.h"
#include "core/storage/HostStore.h"
#include "peers/SshdPeer.h"
#include "platform/terminal/Terminal.h"
#include "platform/terminal/TerminalView.h"
#include "sessions/AppWorld.h"
#include "sessions/WorkspaceState.h"
#include "sessions/WorkspaceTestEnvironment.h"
#include "sessions/WorkspaceView.h"
#include "sessions/smart/AutocompletePopup.h"
#include "sessions/terminal/TerminalSessionDriver.h"

// The whole app's path for SSH sessions against the loopback sshd: a key typed into the terminal,
// through the workspace and the native library to the remote pty and back into the terminal (from
// the workspace's terminal, and from a key event on the real window's terminal view); and what one
// open session with a full scrollback costs; and a split group of nine panes streaming at once.

namespace velkor::test {
namespace {

struct BenchSetup
{
    SshdPeer sshd;
    NativeLib lib;
    WorkspaceTestEnvironment env{lib};
    WorkspaceState state{env, appSessionKinds()};
    QString failure;

    BenchSetup()
    {
        failure = sshd.start();
        if (!failure.isEmpty())
            return;
        if (auto r = lib.init(); !r) {
            failure = r.error().message;
            return;
        }
        env.known.insert(sshd.hostKeyId(), sshd.hostKeyFingerprint());
    }

    WorkspaceState::SessionPtr open()
    {
        VaultHost::Fields f;
        f.title = QStringLiteral("bench");
        f.kind = ConnectionKind::Ssh;
        f.host = QStringLiteral("127.0.0.1");
        f.port = sshd.port();
        f.username = SshdPeer::userName();
        f.password = SshdPeer::userPassword();
        await(state.connectNewSession(VaultHost(f)));
        auto s = state.sessions().last();
        waitUntil([&] { return s->status() == ConnectionStatus::Connected; }, 20000);
        return s;
    }
};

void type(Terminal& t, const QString& line)
{
    for (const QChar c : line)
        t.sendCharacter(c.unicode());
    t.sendKey(VTERM_KEY_ENTER);
}

qint64 residentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLongLong() * 4096 : 0;
}

void BM_KeystrokeToEcho(benchmark::State& state)
{
    BenchSetup setup;
    if (!setup.failure.isEmpty()) {
        state.SkipWithError(setup.failure.toStdString().c_str());
        return;
    }
    auto s = setup.open();
    Terminal& t = *s->terminal();
    // The pty echoes what cat reads; nothing else writes to the screen.
    type(t, QStringLiteral("stty -icanon; cat > /dev/null"));
    QTest::qWait(500);
    const int keys = static_cast<int>(state.range(0));
    std::vector<double> latenciesUs;
    for (auto _ : state) {
        latenciesUs.clear();
        for (int i = 0; i < keys; ++i) {
            const TerminalPos before = t.cursor();
            QElapsedTimer timer;
            timer.start();
            t.sendCharacter(U'k');
            while (t.cursor() == before && timer.elapsed() < 2000)
                QCoreApplication::processEvents(QEventLoop::AllEvents);
            latenciesUs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1000.0);
            if (t.cursor().column >= t.columns() - 2) {
                t.sendKey(VTERM_KEY_ENTER);
                const TerminalPos at = t.cursor();
                waitUntil([&] { return t.cursor() != at; }, 2000);
            }
        }
    }
    std::sort(latenciesUs.begin(), latenciesUs.end());
    state.counters["median_us"] = latenciesUs[latenciesUs.size() / 2];
    state.counters["p99_us"] = latenciesUs[std::min(latenciesUs.size() - 1, latenciesUs.size() * 99 / 100)];
    state.counters["max_us"] = latenciesUs.back();
}
BENCHMARK(BM_KeystrokeToEcho)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A key pressed on the terminal view of the real window (home page, home state, stores on disk),
// until its echo is in the terminal.
void BM_KeystrokeToEchoThroughTheWindow(benchmark::State& state)
{
    SshdPeer sshd;
    AppWorld world;
    if (const QString why = sshd.start(); !why.isEmpty()) {
        state.SkipWithError(why.toStdString().c_str());
        return;
    }
    if (auto r = world.native.init(); !r) {
        state.SkipWithError(r.error().message.toStdString().c_str());
        return;
    }
    VaultHost::Fields f;
    f.id = QStringLiteral("bench");
    f.title = QStringLiteral("bench");
    f.kind = ConnectionKind::Ssh;
    f.host = QStringLiteral("127.0.0.1");
    f.port = sshd.port();
    f.username = SshdPeer::userName();
    f.password = SshdPeer::userPassword();
    const SettingsStore settings = world.settingsStore();
    for (const Result<void>& saved :
         {await(settings.saveKnownHosts({{sshd.hostKeyId(), sshd.hostKeyFingerprint()}})),
          await(HostStore(world.preferences, settings).saveHosts({VaultHost(f)}))}) {
        if (!saved) {
            state.SkipWithError(saved.error().message.toStdString().c_str());
            return;
        }
    }
    RootApp root(world.dependencies());
    root.resize(1400, 900);
    root.start();
    root.show();
    waitUntil([&] { return root.homeState().vault().hostsState().loaded; });
    root.homeState().workspaceSlice().openSession(root.homeState().vault().hosts().first());
    WorkspaceState& workspace = root.homeState().workspaceSlice().workspace();
    waitUntil([&] { return !workspace.sessions().isEmpty(); });
    auto s = workspace.sessions().first();
    waitUntil([&] { return s->status() == ConnectionStatus::Connected; }, 20000);
    TerminalView* view =
        qobject_cast<WorkspaceView*>(root.homePage()->workspaceView())->sessionView()->terminalView();
    Terminal& t = *s->terminal();
    QTest::keyClicks(view, QStringLiteral("stty -icanon; cat > /dev/null"));
    QTest::keyClick(view, Qt::Key_Return);
    QTest::qWait(500);
    const int keys = static_cast<int>(state.range(0));
    std::vector<double> latenciesUs;
    for (auto _ : state) {
        latenciesUs.clear();
        for (int i = 0; i < keys; ++i) {
            const TerminalPos before = t.cursor();
            QElapsedTimer timer;
            timer.start();
            QTest::keyClick(view, Qt::Key_K);
            while (t.cursor() == before && timer.elapsed() < 2000)
                QCoreApplication::processEvents(QEventLoop::AllEvents);
            latenciesUs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1000.0);
            if (t.cursor().column >= t.columns() - 2) {
                QTest::keyClick(view, Qt::Key_Return);
                const TerminalPos at = t.cursor();
                waitUntil([&] { return t.cursor() != at; }, 2000);
            }
        }
    }
    std::sort(latenciesUs.begin(), latenciesUs.end());
    state.counters["median_us"] = latenciesUs[latenciesUs.size() / 2];
    state.counters["p90_us"] = latenciesUs[latenciesUs.size() * 90 / 100];
    state.counters["p99_us"] = latenciesUs[std::min(latenciesUs.size() - 1, latenciesUs.size() * 99 / 100)];
    state.counters["max_us"] = latenciesUs.back();
    state.counters["over_100ms"] = static_cast<double>(
        std::count_if(latenciesUs.begin(), latenciesUs.end(), [](double us) { return us > 100000.0; }));
}
BENCHMARK(BM_KeystrokeToEchoThroughTheWindow)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same path with the smart terminal on (its popup showing, so every key passes the accept
// check and restarts the suggestion timer) beside it off, in blocks that take turns in one session.
void BM_KeystrokeToEchoWithSuggestionsOnAndOff(benchmark::State& state)
{
    SshdPeer sshd;
    AppWorld world;
    if (const QString why = sshd.start(); !why.isEmpty()) {
        state.SkipWithError(why.toStdString().c_str());
        return;
    }
    if (auto r = world.native.init(); !r) {
        state.SkipWithError(r.error().message.toStdString().c_str());
        return;
    }
    VaultHost::Fields f;
    f.id = QStringLiteral("bench");
    f.title = QStringLiteral("bench");
    f.kind = ConnectionKind::Ssh;
    f.host = QStringLiteral("127.0.0.1");
    f.port = sshd.port();
    f.username = SshdPeer::userName();
    f.password = SshdPeer::userPassword();
    const SettingsStore settings = world.settingsStore();
    (void)await(settings.saveKnownHosts({{sshd.hostKeyId(), sshd.hostKeyFingerprint()}}));
    (void)await(HostStore(world.preferences, settings).saveHosts({VaultHost(f)}));
    RootApp root(world.dependencies());
    root.resize(1400, 900);
    root.start();
    root.show();
    waitUntil([&] {
        return root.homeState().vault().hostsState().loaded && root.homeState().settingsSlice().restored();
    });
    root.homeState().workspaceSlice().openSession(root.homeState().vault().hosts().first());
    WorkspaceState& workspace = root.homeState().workspaceSlice().workspace();
    waitUntil([&] { return !workspace.sessions().isEmpty(); });
    auto s = workspace.sessions().first();
    waitUntil([&] { return s->status() == ConnectionStatus::Connected; }, 20000);
    SessionView* sessionView = qobject_cast<WorkspaceView*>(root.homePage()->workspaceView())->sessionView();
    TerminalView* view = sessionView->terminalView();
    Terminal& t = *s->terminal();
    QTest::keyClicks(view, QStringLiteral("stty -icanon; cat > /dev/null"));
    QTest::keyClick(view, Qt::Key_Return);
    QTest::qWait(500);

    const int blocks = static_cast<int>(state.range(0));
    const int keysPerBlock = 100;
    std::vector<double> on;
    std::vector<double> off;
    for (auto _ : state) {
        for (int block = 0; block < 2 * blocks; ++block) {
            const bool smart = block % 2 == 0;
            root.homeState().settingsSlice().updateSettings(
                [smart](HomeSettings& v) { v.smartTerminalEnabled = smart; });
            QTest::keyClick(view, Qt::Key_Return);
            if (smart) {
                QTest::keyClick(view, Qt::Key_D);
                waitUntil([&] { return sessionView->autocompletePopup()->isVisible(); }, 2000);
            }
            std::vector<double>& out = smart ? on : off;
            for (int i = 0; i < keysPerBlock; ++i) {
                const TerminalPos before = t.cursor();
                QElapsedTimer timer;
                timer.start();
                QTest::keyClick(view, Qt::Key_K);
                while (t.cursor() == before && timer.elapsed() < 2000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents);
                out.push_back(static_cast<double>(timer.nsecsElapsed()) / 1000.0);
                if (t.cursor().column >= t.columns() - 2) {
                    QTest::keyClick(view, Qt::Key_Return);
                    const TerminalPos at = t.cursor();
                    waitUntil([&] { return t.cursor() != at; }, 2000);
                }
            }
        }
    }
    std::sort(on.begin(), on.end());
    std::sort(off.begin(), off.end());
    state.counters["on_min_us"] = on.front();
    state.counters["on_median_us"] = on[on.size() / 2];
    state.counters["off_min_us"] = off.front();
    state.counters["off_median_us"] = off[off.size() / 2];
    state.counters["median_ratio_on_off"] = on[on.size() / 2] / off[off.size() / 2];
}
BENCHMARK(BM_KeystrokeToEchoWithSuggestionsOnAndOff)
    ->Arg(10)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// OpenSSH's client in a pty of its own against the same sshd: a byte written to the pty until
// its echo comes back out of it. Empty when it could not be started.
class SshInPty
{
public:
    QString start(const SshdPeer& sshd)
    {
        const QByteArray key = sshd.clientKeyPath().toLocal8Bit();
        const QByteArray port = QByteArray::number(sshd.port());
        const QByteArray target = SshdPeer::userName().toLocal8Bit() + "@127.0.0.1";
        m_pid = ::forkpty(&m_master, nullptr, nullptr, nullptr);
        if (m_pid < 0)
            return QStringLiteral("forkpty failed");
        if (m_pid == 0) {
            ::execlp("ssh", "ssh", "-tt", "-i", key.constData(), "-p", port.constData(), "-o",
                     "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes",
                     "-o", "LogLevel=ERROR", target.constData(),
                     "stty -icanon; echo rea''dy; exec cat > /dev/null", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        QByteArray seen;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!seen.contains("ready") && std::chrono::steady_clock::now() < deadline) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 200) > 0) {
                char buf[256];
                const ssize_t n = ::read(m_master, buf, sizeof buf);
                if (n <= 0)
                    break;
                seen.append(buf, n);
            }
        }
        return seen.contains("ready") ? QString()
                                      : QStringLiteral("ssh gave no shell: ") + QString::fromUtf8(seen);
    }
    ~SshInPty()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_master >= 0)
            ::close(m_master);
    }
    // Microseconds from the write to the echo; negative when none came within 2 s.
    double keystroke()
    {
        QElapsedTimer timer;
        timer.start();
        if (::write(m_master, "k", 1) != 1)
            return -1;
        while (timer.elapsed() < 2000) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char c = 0;
                if (::read(m_master, &c, 1) == 1 && c == 'k')
                    return static_cast<double>(timer.nsecsElapsed()) / 1000.0;
            }
        }
        return -1;
    }

private:
    pid_t m_pid = -1;
    int m_master = -1;
};

double percentile(std::vector<double> v, int p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * p / 100)];
}

double medianOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The same keystroke through the workspace beside OpenSSH's client in a pty, against one sshd, in
// blocks that take turns. With VELKOR_HOP_TRACE set, the times of our keys and echoes go to
// "<prefix>.bench" beside the library's own marks (scripts/hop_trace.py joins them).
void BM_KeystrokeToEchoBesideSsh(benchmark::State& state)
{
    BenchSetup setup;
    if (!setup.failure.isEmpty()) {
        state.SkipWithError(setup.failure.toStdString().c_str());
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("ssh")).isEmpty()) {
        state.SkipWithError("ssh is not installed");
        return;
    }
    SshInPty ssh;
    if (const QString why = ssh.start(setup.sshd); !why.isEmpty()) {
        state.SkipWithError(why.toStdString().c_str());
        return;
    }
    auto s = setup.open();
    Terminal& t = *s->terminal();
    type(t, QStringLiteral("stty -icanon; cat > /dev/null"));
    QTest::qWait(500);
    std::FILE* trace = nullptr;
    if (const char* prefix = std::getenv("VELKOR_HOP_TRACE"); prefix && *prefix)
        trace = std::fopen((std::string(prefix) + ".bench").c_str(), "w");
    const auto now = [] {
        return static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
    };
    const int blocks = static_cast<int>(state.range(0));
    const bool spin = state.range(1) != 0;
    state.SetLabel(spin ? "spinning UI thread" : "UI thread waits in its event loop");
    // Wakes a waiting event loop at least this often, so that a lost echo still ends its wait.
    QTimer tick;
    tick.start(100);
    const int keysPerBlock = 200;
    std::vector<double> ours;
    std::vector<double> theirs;
    std::vector<double> oursP99;
    std::vector<double> theirsP99;
    for (auto _ : state) {
        for (int block = 0; block < 2 * blocks; ++block) {
            std::vector<double> latencies;
            // Who goes first changes from round to round.
            if ((block % 2 == 0) == ((block / 2) % 2 == 0)) {
                for (int i = 0; i < keysPerBlock; ++i) {
                    const TerminalPos before = t.cursor();
                    QElapsedTimer timer;
                    if (trace)
                        std::fprintf(trace, "key %lld\n", now());
                    timer.start();
                    t.sendCharacter(U'k');
                    // Blocking in the event loop as the app's UI thread does, or spinning through it:
                    // a spinning UI thread keeps the core the library's worker is woken on.
                    while (t.cursor() == before && timer.elapsed() < 2000)
                        QCoreApplication::processEvents(spin ? QEventLoop::AllEvents
                                                             : QEventLoop::WaitForMoreEvents);
                    latencies.push_back(static_cast<double>(timer.nsecsElapsed()) / 1000.0);
                    if (trace)
                        std::fprintf(trace, "echo %lld\n", now());
                    if (t.cursor().column >= t.columns() - 2) {
                        t.sendKey(VTERM_KEY_ENTER);
                        const TerminalPos at = t.cursor();
                        waitUntil([&] { return t.cursor() != at; }, 2000);
                    }
                }
                ours.insert(ours.end(), latencies.begin(), latencies.end());
                oursP99.push_back(percentile(latencies, 99));
            } else {
                for (int i = 0; i < keysPerBlock; ++i)
                    latencies.push_back(ssh.keystroke());
                theirs.insert(theirs.end(), latencies.begin(), latencies.end());
                theirsP99.push_back(percentile(latencies, 99));
            }
        }
    }
    if (trace)
        std::fclose(trace);
    state.counters["ours_median_us"] = medianOf(ours);
    state.counters["ours_p99_us"] = percentile(ours, 99);
    state.counters["ssh_median_us"] = medianOf(theirs);
    state.counters["ssh_p99_us"] = percentile(theirs, 99);
    state.counters["ours_block_p99_min_us"] = *std::min_element(oursP99.begin(), oursP99.end());
    state.counters["ours_block_p99_median_us"] = medianOf(oursP99);
    state.counters["ssh_block_p99_min_us"] = *std::min_element(theirsP99.begin(), theirsP99.end());
    state.counters["ssh_block_p99_median_us"] = medianOf(theirsP99);
    state.counters["p99_ratio_ours_ssh"] = percentile(ours, 99) / percentile(theirs, 99);
    state.counters["median_ratio_ours_ssh"] = medianOf(ours) / medianOf(theirs);
}
BENCHMARK(BM_KeystrokeToEchoBesideSsh)
    ->Args({10, 0})
    ->Args({10, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_SessionWithFullScrollback(benchmark::State& state)
{
    BenchSetup setup;
    if (!setup.failure.isEmpty()) {
        state.SkipWithError(setup.failure.toStdString().c_str());
        return;
    }
    const int sessions = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const qint64 before = residentBytes();
        std::size_t terminalBytes = 0;
        for (int i = 0; i < sessions; ++i) {
            auto s = setup.open();
            Terminal& t = *s->terminal();
            // 12,000 lines of 80 characters: more than the 10,000 the scrollback keeps.
            type(t, QStringLiteral("seq -f '%079g' 1 12000"));
            waitUntil([&] { return t.scrollbackLines() >= TerminalSessionDriver::scrollbackLines; }, 60000);
            terminalBytes += t.memoryUsage();
        }
        const qint64 after = residentBytes();
        state.counters["rss_per_session_MB"] =
            static_cast<double>(after - before) / sessions / (1024.0 * 1024.0);
        state.counters["terminal_per_session_MB"] =
            static_cast<double>(terminalBytes) / sessions / (1024.0 * 1024.0);
        setup.state.closeActiveSplitGroup();
    }
}
BENCHMARK(BM_SessionWithFullScrollback)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Nine panes of one split group streaming at once beside one pane alone, each in the real
// workspace view (so every pane repaints as its terminal fills): the throughput of each pane, the
// CPU the process spends per streamed megabyte, and what the group holds once every pane has a
// full scrollback. The two sides alternate, round by round.
struct StreamRound
{
    double perPaneMBs = 0; // the slowest pane's megabytes per second
    double cpuSecondsPerMB = 0;
    double rssMB = 0;
    double terminalMB = 0;
};

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QString screenText(const Terminal& t)
{
    return t.text({t.screenTopLine(), 0}, {t.screenTopLine() + t.rows() - 1, t.columns() - 1});
}

StreamRound streamInGroup(BenchSetup& setup, WorkspaceView& view, int panes, int lines)
{
    QList<WorkspaceState::SessionPtr> members{setup.open()};
    for (int i = 1; i < panes; ++i) {
        await(setup.state.connectSessionInGroup(members.first()->host(), members.first()->groupId()));
        auto s = setup.state.activeSession();
        waitUntil([&] { return s->status() == ConnectionStatus::Connected; }, 20000);
        members << s;
    }
    QTest::qWait(300);
    const qint64 rssBefore = residentBytes();
    const double cpuBefore = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    for (const auto& s : members)
        type(*s->terminal(), QStringLiteral("seq -f '%079g' 1 %1; echo stream-$((40+2))").arg(lines));
    QList<double> doneMs(panes, 0);
    int left = panes;
    while (left > 0 && timer.elapsed() < 300000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        for (int i = 0; i < panes; ++i) {
            if (doneMs[i] == 0 &&
                screenText(*members[i]->terminal()).contains(QStringLiteral("\nstream-42"))) {
                doneMs[i] = static_cast<double>(timer.elapsed());
                --left;
            }
        }
    }
    StreamRound round;
    const double megabytes = static_cast<double>(lines) * 80 / (1024.0 * 1024.0);
    round.perPaneMBs = megabytes / (*std::max_element(doneMs.begin(), doneMs.end()) / 1000.0);
    round.cpuSecondsPerMB = (cpuSeconds() - cpuBefore) / (megabytes * panes);
    round.rssMB = static_cast<double>(residentBytes() - rssBefore) / (1024.0 * 1024.0);
    std::size_t terminalBytes = 0;
    for (const auto& s : members)
        terminalBytes += s->terminal()->memoryUsage();
    round.terminalMB = static_cast<double>(terminalBytes) / (1024.0 * 1024.0);
    (void)view;
    setup.state.closeActiveSplitGroup();
    QTest::qWait(300);
    return round;
}

void BM_SplitGroupOfNineStreaming(benchmark::State& state)
{
    BenchSetup setup;
    if (!setup.failure.isEmpty()) {
        state.SkipWithError(setup.failure.toStdString().c_str());
        return;
    }
    WorkspaceView view(setup.state);
    view.resize(1600, 1000);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) {
        state.SkipWithError("the window was never shown");
        return;
    }
    const int rounds = static_cast<int>(state.range(0));
    const int lines = 20000; // more than the 10,000 lines each scrollback keeps
    std::vector<double> one, nine;
    StreamRound lastNine;
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            one.push_back(streamInGroup(setup, view, 1, lines).perPaneMBs);
            lastNine = streamInGroup(setup, view, 9, lines);
            nine.push_back(lastNine.perPaneMBs);
        }
    }
    std::sort(one.begin(), one.end());
    std::sort(nine.begin(), nine.end());
    state.counters["one_pane_MBs_min"] = one.front();
    state.counters["one_pane_MBs_median"] = one[one.size() / 2];
    state.counters["nine_per_pane_MBs_min"] = nine.front();
    state.counters["nine_per_pane_MBs_median"] = nine[nine.size() / 2];
    state.counters["ratio_of_medians"] = nine[nine.size() / 2] / one[one.size() / 2];
    state.counters["nine_cpu_s_per_MB"] = lastNine.cpuSecondsPerMB;
    state.counters["nine_rss_growth_MB"] = lastNine.rssMB;
    state.counters["nine_terminals_MB"] = lastNine.terminalMB;
}
BENCHMARK(BM_SplitGroupOfNineStreaming)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole process with nine SSH sessions in one split group of the real workspace view, each
// with a full scrollback of 10,000 lines (a coloured, recursive listing), beside the figure for a
// Qt terminal application with nine ssh clients in it (273 MB, measured once by hand). Every run
// is a fresh process of this binary, so that one run's heap does not carry into the next; one line
// gives the median and minimum, the runs and the ratio. VELKOR_MEMORY_BENCH_RUNS sets the runs.
constexpr double qtTerminalNineSessionsMB = 273.0;
constexpr char memoryChildVariable[] = "VELKOR_MEMORY_BENCH_CHILD";

// Where the resident memory sits: by mapped file (anonymous memory as "[anon]"), the largest first,
// then the allocator's own account of its arenas (on stderr).
void printResidentByMapping()
{
    QFile f(QStringLiteral("/proc/self/smaps"));
    if (!f.open(QIODevice::ReadOnly))
        return;
    QMap<QString, qint64> kb;
    QString current;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 5 && parts[0].contains('-')) {
            current = parts.size() >= 6 ? QString::fromUtf8(parts[5]) : QStringLiteral("[anon]");
        } else if (parts.size() >= 2 && parts[0] == "Rss:") {
            kb[current] += parts[1].toLongLong();
        }
    }
    QList<std::pair<qint64, QString>> sorted;
    for (auto it = kb.begin(); it != kb.end(); ++it)
        sorted.append({it.value(), it.key()});
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    for (qsizetype i = 0; i < std::min<qsizetype>(sorted.size(), 15); ++i)
        std::printf("resident %8.1f MB %s\n", sorted[i].first / 1024.0, qPrintable(sorted[i].second));
    malloc_stats();
}

double nineSessionsResidentMB()
{
    BenchSetup setup;
    if (!setup.failure.isEmpty())
        return -1;
    WorkspaceView view(setup.state);
    view.resize(1600, 1000);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return -1;
    QList<WorkspaceState::SessionPtr> members{setup.open()};
    for (int i = 1; i < 9; ++i) {
        await(setup.state.connectSessionInGroup(members.first()->host(), members.first()->groupId()));
        auto s = setup.state.activeSession();
        waitUntil([&] { return s->status() == ConnectionStatus::Connected; }, 20000);
        members << s;
    }
    for (const auto& s : members)
        type(*s->terminal(),
             QStringLiteral(
                 "ls -lR --color=always /usr/share /usr/lib | head -n 12000; echo listed-$((40+2))"));
    const auto done = [&] {
        for (const auto& s : members) {
            const Terminal& t = *s->terminal();
            if (t.scrollbackLines() < TerminalSessionDriver::scrollbackLines ||
                !screenText(t).contains(QStringLiteral("\nlisted-42")))
                return false;
        }
        return true;
    };
    if (!waitUntil(done, 120000))
        return -1;
    QTest::qWait(1000);
    if (qEnvironmentVariableIsSet("VELKOR_MEMORY_BENCH_TRIM"))
        malloc_trim(0);
    if (qEnvironmentVariableIsSet("VELKOR_MEMORY_BENCH_DETAIL"))
        printResidentByMapping();
    return static_cast<double>(residentBytes()) / (1024.0 * 1024.0);
}

void BM_NineSessionsWithFullScrollbackMemory(benchmark::State& state)
{
    if (qEnvironmentVariableIsSet(memoryChildVariable)) {
        for (auto _ : state)
            std::printf("nine-sessions-resident-MB %.2f\n", nineSessionsResidentMB());
        std::fflush(stdout);
        return;
    }
    const int givenRuns = qEnvironmentVariableIntValue("VELKOR_MEMORY_BENCH_RUNS");
    const int runs = std::max(1, givenRuns != 0 ? givenRuns : 3);
    std::vector<double> mb;
    for (auto _ : state) {
        for (int i = 0; i < runs; ++i) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(memoryChildVariable), QStringLiteral("1"));
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--benchmark_filter=^BM_NineSessionsWithFullScrollbackMemory/")});
            child.waitForFinished(300000);
            const QByteArray out = child.readAllStandardOutput();
            const qsizetype at = out.indexOf("nine-sessions-resident-MB ");
            if (at < 0)
                continue;
            const double value = out.mid(at + 26, out.indexOf('\n', at) - at - 26).trimmed().toDouble();
            if (value > 0)
                mb.push_back(value);
        }
    }
    if (mb.empty()) {
        state.SkipWithError("no run finished");
        return;
    }
    std::sort(mb.begin(), mb.end());
    const double median = mb.size() % 2 ? mb[mb.size() / 2] : (mb[mb.size() / 2 - 1] + mb[mb.size() / 2]) / 2;
    state.counters["resident_MB_median"] = median;
    state.counters["resident_MB_min"] = mb.front();
    std::printf(
        "terminal-nine-sessions-memory: velkor median %.1f min %.1f MB | qt terminal with nine ssh clients "
        "%.1f MB (figure) | runs %zu | ratio %.2f\n",
        median, mb.front(), qtTerminalNineSessionsMB, mb.size(), qtTerminalNineSessionsMB / median);
    std::fflush(stdout);
}
BENCHMARK(BM_NineSessionsWithFullScrollbackMemory)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
} // namespace velkor::test
