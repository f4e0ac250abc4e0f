/*
 * Measures SSH sessions from end to end against a loopback sshd and reports medians, tails and
 * ratios as benchmark counters or as a printed RESULT line. The latency cases send one key, run
 * the Qt event loop until the terminal's cursor moves, and store the time taken. The throughput
 * and memory cases type a shell command into the sessions and wait until a marker printed after
 * its output is on the screen. Where two sides are compared they take turns, so that a slow change
 * in the machine's load reaches both. The cases run a single benchmark iteration and do their
 * repeats inside it.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include <malloc.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/AppSessionKinds.h"
#include "app/HomePage.h"
#include "app/RootApp.h"
#include "core/storage/HostStore.h"
#include "peers/PeerProcess.h"
#include "peers/SshdPeer.h"
#include "platform/terminal/Terminal.h"
#include "platform/terminal/TerminalView.h"
#include "sessions/AppWorld.h"
#include "sessions/WorkspaceState.h"
#include "sessions/WorkspaceTestEnvironment.h"
#include "sessions/WorkspaceView.h"
#include "sessions/smart/AutocompletePopup.h"
#include "sessions/terminal/TerminalSessionDriver.h"
#include "support/ColouredLines.h"

// The whole app's path for SSH sessions against the loopback sshd: a key typed into the terminal,
// through the workspace and the native library to the remote pty and back into the terminal (from
// the workspace's terminal, and from a key event on the real window's terminal view); and what one
// open session with a full scrollback costs; and a split group of nine panes streaming at once.

namespace velkor::test {
namespace {

// The order of the members matters: the environment is built from the library and the state from
// the environment, and destruction runs the other way, so the state goes first and the sshd last.
struct BenchSetup
{
    SshdPeer sshd;
    NativeLib lib;
    WorkspaceTestEnvironment env{lib};
    WorkspaceState state{env, appSessionKinds()};
    // Empty when the setup is ready. The cases check it before they call open(), because a failed
    // constructor returns early and leaves the later steps undone.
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
        // The sshd's host key is entered as known before the first connect, so that the connection
        // meets a host it already knows.
        env.known.insert(sshd.hostKeyId(), sshd.hostKeyFingerprint());
    }

    // Asks the state for a new SSH session with the test user's password and runs the event loop
    // until it is connected, for at most 20 seconds.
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
        // Relies on the new session being the last in the list once the connect call has
        // completed.
        auto s = state.sessions().last();
        waitUntil([&] { return s->status() == ConnectionStatus::Connected; }, 20000);
        return s;
    }
};

// Sends the line one character at a time, as keys would, and ends it with Enter so that the remote
// shell runs it. A character is one UTF-16 unit here, so lines should keep to characters that fit
// in one.
void type(Terminal& t, const QString& line)
{
    for (const QChar c : line)
        t.sendCharacter(c.unicode());
    t.sendKey(VTERM_KEY_ENTER);
}

// Resident memory of this process, taken from the second field of statm, which counts pages. With
// pages of 4096 bytes, 2560 pages give 10,485,760 bytes, or 10 MB. An unreadable file gives 0.
qint64 residentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLongLong() * 4096 : 0;
}

// Times single keys from sendCharacter to the moment the cursor moves. An echo that does not come
// within 2 seconds ends the wait and is stored as about 2,000,000 microseconds, so it shows in the
// maximum instead of vanishing.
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
    // Gives the shell time to start cat. Output from the shell that arrived later would move the
    // cursor and be taken for the echo of the first key.
    QTest::qWait(500);
    const int keys = static_cast<int>(state.range(0));
    std::vector<double> latenciesUs;
    for (auto _ : state) {
        // Emptied per iteration, so the counters below describe the last one only.
        latenciesUs.clear();
        for (int i = 0; i < keys; ++i) {
            const TerminalPos before = t.cursor();
            QElapsedTimer timer;
            timer.start();
            t.sendCharacter(U'k');
            // The echo is delivered through the event loop, so the wait has to run it. AllEvents
            // returns at once when nothing is pending, which makes this a busy wait without the
            // delay of waking a sleeping thread.
            while (t.cursor() == before && timer.elapsed() < 2000)
                QCoreApplication::processEvents(QEventLoop::AllEvents);
            latenciesUs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1000.0);
            // Starts a new line shortly before the right edge, at column 78 of 80. A terminal
            // holds its cursor in the last column until the next character wraps it, so an echo
            // there would not move the cursor and would look lost.
            if (t.cursor().column >= t.columns() - 2) {
                t.sendKey(VTERM_KEY_ENTER);
                const TerminalPos at = t.cursor();
                // The new line's own echo is waited for outside the timed span. Otherwise it would
                // move the cursor during the next key and end that measurement too early.
                waitUntil([&] { return t.cursor() != at; }, 2000);
            }
        }
    }
    std::sort(latenciesUs.begin(), latenciesUs.end());
    state.counters["median_us"] = latenciesUs[latenciesUs.size() / 2];
    // For 1000 sorted values the index is 990, so ten values lie at or above the reported one.
    state.counters["p99_us"] = latenciesUs[std::min(latenciesUs.size() - 1, latenciesUs.size() * 99 / 100)];
    state.counters["max_us"] = latenciesUs.back();
}
// The argument is the number of keys within the one iteration. Real time is reported because much
// of the work happens in other processes and would be missing from this thread's CPU time.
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
    // The host and the known key are saved before the app is started, since the app loads its
    // vault from the stores and the session is then opened from the first host in that vault.
    const SettingsStore settings = world.settingsStore();
    // Both saves run in order while the braced list is being built; the loop body only inspects
    // their results afterwards.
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
    // Loading finishes some time after start(), and hosts().first() needs a list that is not
    // empty.
    waitUntil([&] { return root.homeState().vault().hostsState().loaded; });
    root.homeState().workspaceSlice().openSession(root.homeState().vault().hosts().first());
    WorkspaceState& workspace = root.homeState().workspaceSlice().workspace();
    // The session appears in the workspace after the open request, so the list is awaited before
    // its first entry is taken.
    waitUntil([&] { return !workspace.sessions().isEmpty(); });
    auto s = workspace.sessions().first();
    waitUntil([&] { return s->status() == ConnectionStatus::Connected; }, 20000);
    // Keys go into this view while echoes are read from the session's terminal. The two belong
    // together because only one session is open.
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
            // The timer already runs here, so the delivery of the key event and the view's own
            // handling of it are part of the measured time, unlike in the case above.
            QTest::keyClick(view, Qt::Key_K);
            while (t.cursor() == before && timer.elapsed() < 2000)
                QCoreApplication::processEvents(QEventLoop::AllEvents);
            latenciesUs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1000.0);
            // The same early line break as in the first case, but sent as a key event to the view.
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
    // Counts the keys slower than 100,000 microseconds, which is 100 ms, a delay that a median
    // over 1000 keys would hide.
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
    // The settings have to be restored as well as the hosts, because the loop below switches one
    // of them and a restore that finished later could put the stored value back.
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

    // With the argument 10 there are 20 blocks, ten per mode, and so 1000 timed keys for each.
    const int blocks = static_cast<int>(state.range(0));
    const int keysPerBlock = 100;
    std::vector<double> on;
    std::vector<double> off;
    for (auto _ : state) {
        for (int block = 0; block < 2 * blocks; ++block) {
            // Even blocks run with the smart terminal on and odd ones with it off, so neighbouring
            // blocks see nearly the same machine load.
            const bool smart = block % 2 == 0;
            root.homeState().settingsSlice().updateSettings(
                [smart](HomeSettings& v) { v.smartTerminalEnabled = smart; });
            // Return leaves the text of the previous block behind, so that each block begins on a
            // fresh line.
            QTest::keyClick(view, Qt::Key_Return);
            if (smart) {
                // One key typed only to bring up the popup. It is sent before the timed loop, so
                // the cost of first showing the popup does not enter the figures.
                QTest::keyClick(view, Qt::Key_D);
                waitUntil([&] { return sessionView->autocompletePopup()->isVisible(); }, 2000);
            }
            // Both modes share the loop below and differ only in the list that takes the times, so
            // a change to the measurement applies to both.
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
    // The minimum stands beside the median because it is the value least disturbed by other load
    // on the machine.
    state.counters["on_min_us"] = on.front();
    state.counters["on_median_us"] = on[on.size() / 2];
    state.counters["off_min_us"] = off.front();
    state.counters["off_median_us"] = off[off.size() / 2];
    // Above 1 means that suggestions slow the echo down: medians of 220 and 200 microseconds give
    // 1.1.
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
    // Forks ssh onto a new pty and reads from it until the remote command has printed "ready", for
    // at most 20 seconds. The result is empty on success and otherwise holds the reason. Call it
    // once, before keystroke().
    QString start(const SshdPeer& sshd)
    {
        // The arguments are prepared before the fork. In a process with several threads the child
        // should make only async-signal-safe calls until exec, and allocating memory is not one of
        // them.
        const QByteArray key = sshd.clientKeyPath().toLocal8Bit();
        const QByteArray port = QByteArray::number(sshd.port());
        const QByteArray target = SshdPeer::userName().toLocal8Bit() + "@127.0.0.1";
        // The parent receives the master side of the pty and the child's pid. In the child the
        // call returns 0, with the pty as its standard input, output and error.
        m_pid = ::forkpty(&m_master, nullptr, nullptr, nullptr);
        if (m_pid < 0)
            return QStringLiteral("forkpty failed");
        // The child never returns into the benchmark: exec replaces it, or _exit ends it without
        // running the parent's exit handlers. BatchMode makes ssh fail instead of stopping at a
        // prompt. The remote shell joins rea''dy into "ready", so only the command's output can
        // match, not its text.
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
            // Polling in steps of 200 ms lets the loop look at the deadline even when ssh stays
            // silent.
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 200) > 0) {
                char buf[256];
                const ssize_t n = ::read(m_master, buf, sizeof buf);
                // End of file or an error means that ssh has gone, so there is no point in waiting
                // for the rest of the 20 seconds.
                if (n <= 0)
                    break;
                // The bytes are collected because "ready" may arrive split over two reads, and
                // because they become the error text if it never does.
                seen.append(buf, n);
            }
        }
        return seen.contains("ready") ? QString()
                                      : QStringLiteral("ssh gave no shell: ") + QString::fromUtf8(seen);
    }
    ~SshInPty()
    {
        // The pid is tested since start() may have failed or never been called; kill with -1 would
        // signal every process the user may signal. Waiting for the child afterwards keeps it from
        // staying behind as a zombie.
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
            // Waits in steps of 100 ms, so the 2 second limit is checked even while nothing
            // arrives.
            if (::poll(&p, 1, 100) > 0) {
                char c = 0;
                // Reads one byte at a time and passes over anything other than the echoed letter.
                if (::read(m_master, &c, 1) == 1 && c == 'k')
                    return static_cast<double>(timer.nsecsElapsed()) / 1000.0;
            }
        }
        return -1;
    }

private:
    // Both start at -1, meaning not started, which is what the destructor checks before it stops
    // the child and closes the pty.
    pid_t m_pid = -1;
    int m_master = -1;
};

// Takes a copy, so the caller's order is kept. The index is size * p / 100: of 200 values the 99th
// percentile is the one at index 198, the second largest. The list must not be empty, since size()
// - 1 would wrap around.
double percentile(std::vector<double> v, int p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * p / 100)];
}

// For an even count this is the upper of the two middle values, index 5 of 10, whereas medianValue
// further down averages them. The list must not be empty.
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
    // Looked up first so that a machine without the client gets a clear message instead of a
    // failed start in the pty.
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
    // Tracing stays off when the variable is unset or empty. If the file cannot be opened the
    // pointer is null as well, and each later use tests it.
    if (const char* prefix = std::getenv("VELKOR_HOP_TRACE"); prefix && *prefix)
        trace = std::fopen((std::string(prefix) + ".bench").c_str(), "w");
    // Nanoseconds of the steady clock, which on Linux is the system-wide monotonic clock, so the
    // marks can be lined up with others taken from the same clock.
    const auto now = [] {
        return static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
    };
    const int blocks = static_cast<int>(state.range(0));
    // The second argument picks how our side waits for its echo: 0 sleeps in the event loop and 1
    // spins through it.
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
        // The condition below gives the order ours, ssh, ssh, ours for blocks 0 to 3, and then
        // repeats. Each side gets one block per round, so 10 rounds make 2000 keys for each.
        for (int block = 0; block < 2 * blocks; ++block) {
            std::vector<double> latencies;
            // Who goes first changes from round to round.
            if ((block % 2 == 0) == ((block / 2) % 2 == 0)) {
                for (int i = 0; i < keysPerBlock; ++i) {
                    const TerminalPos before = t.cursor();
                    QElapsedTimer timer;
                    // Written before the timer starts, and the echo mark after the time has been
                    // taken, so that writing the trace is not part of the latency.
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
                // The percentile is also kept per block. One burst of other load then spoils a
                // single block's figure, and the minimum and median over the blocks still show the
                // usual tail.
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
    // Ours over ssh's, so a value below 1 means that the workspace answers faster than the OpenSSH
    // client.
    state.counters["p99_ratio_ours_ssh"] = percentile(ours, 99) / percentile(theirs, 99);
    state.counters["median_ratio_ours_ssh"] = medianOf(ours) / medianOf(theirs);
}
// The first argument is the number of rounds and the second the way of waiting, which gives one
// case with a sleeping UI thread and one with a spinning one.
BENCHMARK(BM_KeystrokeToEchoBesideSsh)
    ->Args({10, 0})
    ->Args({10, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Opens several sessions, fills the scrollback of each, and divides the growth of the process's
// resident memory by their number. The terminals' own count of their bytes is reported beside it,
// and the gap between the two is what a session costs elsewhere.
void BM_SessionWithFullScrollback(benchmark::State& state)
{
    BenchSetup setup;
    if (!setup.failure.isEmpty()) {
        state.SkipWithError(setup.failure.toStdString().c_str());
        return;
    }
    const int sessions = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // Read after the setup is complete, so the memory taken by loading the library and
        // starting the environment is not charged to the sessions.
        const qint64 before = residentBytes();
        std::size_t terminalBytes = 0;
        for (int i = 0; i < sessions; ++i) {
            auto s = setup.open();
            Terminal& t = *s->terminal();
            // 12,000 lines of 80 characters: more than the 10,000 the scrollback keeps.
            type(t, QStringLiteral("seq -f '%079g' 1 12000"));
            // The scrollback stops growing at its limit, so reaching that limit is the sign that
            // it is full. The wait is bounded at 60 seconds.
            waitUntil([&] { return t.scrollbackLines() >= TerminalSessionDriver::scrollbackLines; }, 60000);
            terminalBytes += t.memoryUsage();
        }
        // Read while the sessions are still open; they have to be closed only after this.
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
    // The process's user and system time divided by the megabytes of all panes together, not of
    // one pane.
    double cpuSecondsPerMB = 0;
    // Growth of resident memory from just before the commands are typed until the panes have
    // finished, so connecting the sessions is left out.
    double rssMB = 0;
    // The sum over the panes of what their terminals report as their own memory.
    double terminalMB = 0;
};

// User and system time of this process across its threads, so work done on the library's threads
// counts while that of the sshd, a process of its own, does not.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Only the visible rows, from the first cell to the last, without the scrollback. Callers look for
// a line break followed by a marker, so a match has to begin a row below the first one.
QString screenText(const Terminal& t)
{
    return t.text({t.screenTopLine(), 0}, {t.screenTopLine() + t.rows() - 1, t.columns() - 1});
}

// Opens the panes, streams the same lines in all of them at once, and measures until the last one
// is done. The group is closed before returning, so each call starts with sessions of its own.
StreamRound streamInGroup(BenchSetup& setup, WorkspaceView& view, int panes, int lines)
{
    QList<WorkspaceState::SessionPtr> members{setup.open()};
    for (int i = 1; i < panes; ++i) {
        // Further panes reuse the first session's host and join its group. The new session is then
        // read as the active one, which relies on joining a group making it active.
        await(setup.state.connectSessionInGroup(members.first()->host(), members.first()->groupId()));
        auto s = setup.state.activeSession();
        waitUntil([&] { return s->status() == ConnectionStatus::Connected; }, 20000);
        members << s;
    }
    // Lets the prompts arrive and be painted before the baselines for memory, CPU and time are
    // read.
    QTest::qWait(300);
    const qint64 rssBefore = residentBytes();
    const double cpuBefore = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    // The typed line contains $((40+2)) and only the shell's output contains stream-42, so the
    // echo of the command itself cannot be taken for the end of the stream.
    for (const auto& s : members)
        type(*s->terminal(), QStringLiteral("seq -f '%079g' 1 %1; echo stream-$((40+2))").arg(lines));
    // Zero stands for a pane that has not finished; the other values are milliseconds since the
    // start.
    QList<double> doneMs(panes, 0);
    int left = panes;
    while (left > 0 && timer.elapsed() < 300000) {
        // Handles events for up to 20 ms before the screens are searched again, so that the search
        // does not dominate the CPU time. Finish times are correspondingly coarse.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        for (int i = 0; i < panes; ++i) {
            // A finished pane is skipped, which keeps its first finish time and spares another
            // search of its screen.
            if (doneMs[i] == 0 &&
                screenText(*members[i]->terminal()).contains(QStringLiteral("\nstream-42"))) {
                doneMs[i] = static_cast<double>(timer.elapsed());
                --left;
            }
        }
    }
    StreamRound round;
    // A line is 79 characters and a line break, so 20,000 lines make 1,600,000 bytes, or about
    // 1.53 MB per pane.
    const double megabytes = static_cast<double>(lines) * 80 / (1024.0 * 1024.0);
    // The largest finish time belongs to the slowest pane. If that is 2000 ms, 1.53 MB give about
    // 0.76 MB per second.
    round.perPaneMBs = megabytes / (*std::max_element(doneMs.begin(), doneMs.end()) / 1000.0);
    round.cpuSecondsPerMB = (cpuSeconds() - cpuBefore) / (megabytes * panes);
    // Has to be read before the group is closed below, while the terminals still hold their
    // scrollbacks.
    round.rssMB = static_cast<double>(residentBytes() - rssBefore) / (1024.0 * 1024.0);
    std::size_t terminalBytes = 0;
    for (const auto& s : members)
        terminalBytes += s->terminal()->memoryUsage();
    round.terminalMB = static_cast<double>(terminalBytes) / (1024.0 * 1024.0);
    (void)view;
    setup.state.closeActiveSplitGroup();
    // Gives the closed views and sessions time to go away before the next round takes its
    // baselines.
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
    // A window that is not exposed gets no paint events, and the figures would then leave out the
    // drawing they are meant to include.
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
            // One pane and nine panes are measured back to back within each round.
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
    // A value of 1 would mean that each of nine panes streams as fast as one alone. If the panes
    // shared one fixed total speed it would be near 1/9, about 0.11.
    state.counters["ratio_of_medians"] = nine[nine.size() / 2] / one[one.size() / 2];
    // This counter and the two after it come from the last round only, while the speeds above
    // cover all rounds.
    state.counters["nine_cpu_s_per_MB"] = lastNine.cpuSecondsPerMB;
    state.counters["nine_rss_growth_MB"] = lastNine.rssMB;
    state.counters["nine_terminals_MB"] = lastNine.terminalMB;
}
BENCHMARK(BM_SplitGroupOfNineStreaming)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Beside terminal applications on the same display. They need a real one (QT_QPA_PLATFORM=xcb
// and DISPLAY; scripts/bench.sh starts an Xvfb): a case without it is skipped and says so.

QString realDisplay()
{
    // An empty result means that the case can run; otherwise the text is the reason to print. The
    // platform is checked as well as DISPLAY because an offscreen Qt can run with that variable
    // set.
    if (QGuiApplication::platformName() != QLatin1String("xcb") || qEnvironmentVariable("DISPLAY").isEmpty())
        return QStringLiteral(
            "skipped: no display (QT_QPA_PLATFORM=xcb and DISPLAY; scripts/bench.sh gives one)");
    return {};
}

// Returns a message about the first program that is not found, or an empty string when all are
// there.
QString missingProgram(const QStringList& programs)
{
    for (const QString& p : programs)
        if (QStandardPaths::findExecutable(p).isEmpty())
            return QStringLiteral("skipped: %1 is not installed (scripts/setup.sh installs it)").arg(p);
    return {};
}

// What processes hold in MB: the sum of their proportional set sizes (a page shared by several
// counts a share in each) and of their resident sets.
struct Held
{
    double pssMB = 0;
    double rssMB = 0;
};

// Adds up the kernel's per-process totals, which are given in kB: a line "Pss: 51200 kB" adds 50
// MB. A process whose file cannot be opened, for instance because it has ended, adds nothing.
Held heldBy(const QList<qint64>& pids)
{
    Held h;
    for (const qint64 pid : pids) {
        QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() >= 2 && parts[0] == "Rss:")
                h.rssMB += parts[1].toDouble() / 1024.0;
            else if (parts.size() >= 2 && parts[0] == "Pss:")
                h.pssMB += parts[1].toDouble() / 1024.0;
        }
    }
    return h;
}

// The kernel counts a child here only once it has ended and been waited for, together with the
// descendants it waited for itself. A difference taken around a finished program is therefore that
// program's cost, and a running sshd is not in it.
double childrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Returns an empty string on success and a message with the program's output otherwise. The output
// is also handed to `out`, when given, whatever the exit code.
QString xdotool(const QStringList& args, QByteArray* out = nullptr)
{
    QByteArray said;
    const int code = runProgram(QStringLiteral("xdotool"), args, &said, {}, 30000);
    if (out)
        *out = said;
    return code == 0 ? QString()
                     : QStringLiteral("xdotool %1 failed: %2")
                           .arg(args.join(QLatin1Char(' ')), QString::fromUtf8(said));
}

// A line typed into the window that has the focus, and Return.
QString typeIntoFocus(const QString& line)
{
    // The keys go to whichever window has the focus, so the caller has to focus the right one
    // first. They are typed 2 ms apart.
    if (QString why = xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("2"), line});
        !why.isEmpty())
        return why;
    return xdotool({QStringLiteral("key"), QStringLiteral("Return")});
}

// Polls until the file ends in a line break, since a shell creates the target of a redirection
// before anything is written to it. A plain `echo` as a marker is enough: it yields a single line
// break, which is not empty. An empty result means that the time ran out.
QByteArray waitForFile(const QString& path, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray text = f.readAll();
            if (text.endsWith('\n'))
                return text;
        }
        QTest::qWait(50);
    }
    return {};
}

// The CPU seconds a process has used (user and system).
double processCpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = f.readAll();
    // The program's name stands in brackets and may itself contain spaces or brackets, so the
    // split starts after the last closing one. The process state is then index 0, and user and
    // system time are at 11 and 12, in clock ticks: 250 ticks at 100 per second are 2.5 seconds.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK))
                              : -1;
}

// The OpenSSH client's command line for the test sshd (its key, no host key checks), running
// `command` in a pty.
QString sshCommandLine(const SshdPeer& sshd, const QString& command)
{
    // The command is wrapped in single quotes, so the local shell leaves $((40+2)) for the remote
    // one to work out, and the command must not contain a single quote. User and command are
    // filled in by one arg() call, so a "%1" inside either would stay as it is.
    return QStringLiteral("ssh -tt -i %1 -p %2 -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null "
                          "-o LogLevel=ERROR %3@127.0.0.1 '%4'")
        .arg(sshd.clientKeyPath())
        .arg(sshd.port())
        .arg(SshdPeer::userName(), command);
}

// The listing each of the nine sessions shows, 12,000 lines: more than the 10,000 a scrollback keeps.
const QString nineSessionsListing =
    QStringLiteral("ls -lR --color=always /usr/share /usr/lib | head -n 12000; echo listed-$((40+2))");

// The whole process with nine SSH sessions in one split group of the real workspace view, each
// with a full scrollback of 10,000 lines (a coloured, recursive listing), beside a Qt terminal
// application (qterminal) with nine tabs in one window, each an OpenSSH client (in place of the
// tab's shell) showing the same listing from the same sshd, with the same scrollback and as many
// columns as the app's panes. The app counts its process; qterminal counts with its nine ssh
// processes (the app speaks SSH in its own). Both are given as the sum of proportional set sizes
// (PSS: a library page that several processes map counts a share in each) and of resident sets.
// Every run of the app is a fresh process of this binary, so that one run's heap does not carry
// into the next; the two take turns, run by run. One RESULT line gives per side the median and
// minimum and the ratio of medians. VELKOR_MEMORY_BENCH_RUNS sets the runs (3).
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
        // A mapping starts with a line whose first field is an address range such as 1000-2000. A
        // sixth field is the mapped file; with only five the memory is anonymous. The Rss lines
        // that follow belong to the latest such line.
        if (parts.size() >= 5 && parts[0].contains('-')) {
            current = parts.size() >= 6 ? QString::fromUtf8(parts[5]) : QStringLiteral("[anon]");
        } else if (parts.size() >= 2 && parts[0] == "Rss:") {
            // A library usually has several mappings, for code and for data, which are added
            // together under its name.
            kb[current] += parts[1].toLongLong();
        }
    }
    QList<std::pair<qint64, QString>> sorted;
    for (auto it = kb.begin(); it != kb.end(); ++it)
        sorted.append({it.value(), it.key()});
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    // Prints the 15 largest at most, or fewer if there are not that many.
    for (qsizetype i = 0; i < std::min<qsizetype>(sorted.size(), 15); ++i)
        std::printf("resident %8.1f MB %s\n", sorted[i].first / 1024.0, qPrintable(sorted[i].second));
    malloc_stats();
}

// What one run of the app hands to the parent process: its memory, and the width of its panes, to
// which qterminal is then sized.
struct NineSessions
{
    Held held;
    int columns = 0;
};

// Opens nine sessions in one group, fills them with the listing and reads the process's memory. It
// returns nothing if the setup, the window or the listing fails, so that a half-filled run is not
// counted.
std::optional<NineSessions> nineSessionsHeld()
{
    BenchSetup setup;
    if (!setup.failure.isEmpty())
        return std::nullopt;
    WorkspaceView view(setup.state);
    view.resize(1600, 1000);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return std::nullopt;
    QList<WorkspaceState::SessionPtr> members{setup.open()};
    for (int i = 1; i < 9; ++i) {
        await(setup.state.connectSessionInGroup(members.first()->host(), members.first()->groupId()));
        auto s = setup.state.activeSession();
        waitUntil([&] { return s->status() == ConnectionStatus::Connected; }, 20000);
        members << s;
    }
    for (const auto& s : members)
        type(*s->terminal(), nineSessionsListing);
    // Both conditions are needed. The scrollback is full after about 10,000 of the 12,000 lines,
    // while the listing is still running, and the marker alone would not show that enough lines
    // had arrived.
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
        return std::nullopt;
    // Leaves a second for the last paints and pending events before the memory is read.
    QTest::qWait(1000);
    // Returns free heap pages to the system on request, which separates memory in use from memory
    // the allocator merely keeps.
    if (qEnvironmentVariableIsSet("VELKOR_MEMORY_BENCH_TRIM"))
        malloc_trim(0);
    if (qEnvironmentVariableIsSet("VELKOR_MEMORY_BENCH_DETAIL"))
        printResidentByMapping();
    return NineSessions{heldBy({qint64(::getpid())}), members.first()->terminal()->columns()};
}

// qterminal as above, `columns` wide; its processes' memory once every tab has listed and it is idle.
std::optional<Held> qtTerminalNineSessionsHeld(const SshdPeer& sshd, int columns, QString* problem)
{
    // Holds qterminal's settings and the marker files, and is removed together with its contents
    // when the function returns.
    QTemporaryDir dir;
    // The sshd's user writes there that its listing is done.
    QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777));
    QDir(dir.path()).mkpath(QStringLiteral("config/qterminal.org"));
    QFile ini(dir.filePath(QStringLiteral("config/qterminal.org/qterminal.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        return std::nullopt;
    // The history limit of 10,000 lines matches the app's scrollback. AskOnExit is off so that no
    // question about closing gets in the way.
    ini.write(
        "[General]\nAskOnExit=false\nHistoryLimited=true\nHistoryLimitedTo=10000\nSaveSizeOnExit=false\n"
        "SavePosOnExit=false\nMenuVisible=false\nHideTabBarWithOneTab=false\n");
    ini.close();
    QProcess qt;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Points qterminal at the temporary settings, so the user's own are neither read nor changed.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    // The benchmark's own choice of Qt platform is not passed on to qterminal.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    qt.setProcessEnvironment(env);
    qt.start(QStringLiteral("qterminal"), {});
    if (!qt.waitForStarted(10000)) {
        *problem = QStringLiteral("qterminal did not start");
        return std::nullopt;
    }
    const qint64 pid = qt.processId();
    // Ends qterminal on each of the many return paths below. It is declared after the process and
    // the directory, so it runs before either of them is destroyed.
    struct Stop
    {
        QProcess& p;
        ~Stop()
        {
            p.kill();
            p.waitForFinished(10000);
        }
    } stop{qt};
    QByteArray found;
    if (*problem = xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                            QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)},
                           &found);
        !problem->isEmpty())
        return std::nullopt;
    // The search can print several window ids, one per line; the first is used.
    const QString window = QString::fromLatin1(found.split('\n').first().trimmed());
    if (*problem = xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        !problem->isEmpty())
        return std::nullopt;
    // As many columns as the app's panes: the window is sized by what the tab's shell reports.
    const QString colsFile = dir.filePath(QStringLiteral("cols"));
    int width = 0;
    // Asks the shell for its width, scales the window by the difference and asks again, up to six
    // times, because borders and scroll bars make a single calculation inexact.
    for (int attempt = 0; attempt < 6; ++attempt) {
        // The previous answer has to go, or waitForFile would return it before the new one is
        // written.
        QFile::remove(colsFile);
        if (*problem = typeIntoFocus(QStringLiteral("tput cols > ") + colsFile); !problem->isEmpty())
            return std::nullopt;
        const int shown = waitForFile(colsFile, 10000).trimmed().toInt();
        if (shown <= 0) {
            *problem = QStringLiteral("qterminal's shell never said its columns");
            return std::nullopt;
        }
        if (shown == columns)
            break;
        QByteArray geometry;
        xdotool({QStringLiteral("getwindowgeometry"), window}, &geometry);
        const qsizetype at = geometry.indexOf("Geometry: ");
        if (at < 0)
            break;
        const int x = geometry.indexOf('x', at);
        // The label "Geometry: " is 10 characters long, so in "Geometry: 800x600" this cuts out
        // 800, the text between the label and the x.
        width = geometry.mid(at + 10, x - at - 10).toInt();
        const double perColumn = double(width) / shown;
        // With 800 pixels showing 100 columns and 120 wanted, a column is 8 pixels and the window
        // grows by 160 to 960. The half pixel, added or taken away by direction, rounds the change
        // to the nearest whole one.
        width += int((columns - shown) * perColumn + (columns > shown ? 0.5 : -0.5));
        xdotool({QStringLiteral("windowsize"), window, QString::number(width), QStringLiteral("1000")});
        QTest::qWait(500);
    }
    for (int tab = 0; tab < 9; ++tab) {
        if (tab > 0) {
            // Counts the descendants whose process record can still be read, so one that has just
            // ended is left out.
            const auto shells = [&] {
                int n = 0;
                for (const qint64 p : descendantsOf(pid))
                    n += processCpuSeconds(p) >= 0 ? 1 : 0;
                return n;
            };
            const int before = shells();
            xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+t")});
            // The new tab's shell shows up as one more process. Typing before that could send the
            // command to the tab that was open before.
            waitUntil([&] { return shells() > before; }, 10000);
            QTest::qWait(300);
        }
        const QString marker = dir.filePath(QStringLiteral("done-%1").arg(tab));
        // The first exec replaces the tab's shell with ssh, so the shell does not count towards
        // the memory. On the far side the marker is written after the listing, and the sleep keeps
        // the session open while memory is read.
        if (*problem = typeIntoFocus(QStringLiteral("exec ") +
                                     sshCommandLine(sshd, nineSessionsListing + QStringLiteral("; echo > ") +
                                                              marker + QStringLiteral("; exec sleep 900")));
            !problem->isEmpty())
            return std::nullopt;
    }
    // The tabs are started one after the other but list at the same time, so they are awaited in a
    // loop of their own.
    for (int tab = 0; tab < 9; ++tab) {
        if (waitForFile(dir.filePath(QStringLiteral("done-%1").arg(tab)), 180000).isEmpty()) {
            *problem = QStringLiteral("qterminal's tab %1 never listed").arg(tab);
            return std::nullopt;
        }
    }
    // Idle: what arrived is drawn and kept.
    for (int quiet = 0; quiet < 3;) {
        // Three checks in a row, 500 ms apart, must show no CPU use at all; a single tick sets the
        // count back to zero.
        const double cpu = processCpuSeconds(pid);
        QTest::qWait(500);
        quiet = processCpuSeconds(pid) == cpu ? quiet + 1 : 0;
    }
    QTest::qWait(500);
    // Includes the descendants because each ssh client is a process of its own, and the app's
    // figure contains its SSH work too.
    return heldBy(QList<qint64>{pid} + descendantsOf(pid));
}

// Averages the two middle values of an even count, so 1, 2, 3, 4 give 2.5. The list must not be
// empty.
double medianValue(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_NineSessionsWithFullScrollbackMemory(benchmark::State& state)
{
    // In the child process the case does a single run and prints one line for the parent to parse.
    // Without this branch the child would start children of its own. A failed run prints -1 for
    // both sizes.
    if (qEnvironmentVariableIsSet(memoryChildVariable)) {
        for (auto _ : state) {
            const std::optional<NineSessions> n = nineSessionsHeld();
            std::printf("nine-sessions %.2f %.2f %d\n", n ? n->held.pssMB : -1.0, n ? n->held.rssMB : -1.0,
                        n ? n->columns : 0);
        }
        std::fflush(stdout);
        return;
    }
    QString skipped = realDisplay();
    if (skipped.isEmpty())
        skipped =
            missingProgram({QStringLiteral("qterminal"), QStringLiteral("xdotool"), QStringLiteral("ssh")});
    SshdPeer sshd;
    // A failure of the sshd here only rules out the qterminal side; the app's runs start an sshd
    // of their own.
    if (skipped.isEmpty())
        skipped = sshd.start();
    const int givenRuns = qEnvironmentVariableIntValue("VELKOR_MEMORY_BENCH_RUNS");
    // An unset, zero or unreadable value gives 3 runs, and a negative one gives 1.
    const int runs = std::max(1, givenRuns != 0 ? givenRuns : 3);
    std::vector<double> oursPss, oursRss, theirsPss, theirsRss;
    int columns = 0;
    QString problem;
    for (auto _ : state) {
        for (int i = 0; i < runs; ++i) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(memoryChildVariable), QStringLiteral("1"));
            child.setProcessEnvironment(env);
            // Starts this same binary with a filter that matches only this case; the variable set
            // above turns it into the measuring side.
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--benchmark_filter=^BM_NineSessionsWithFullScrollbackMemory/")});
            child.waitForFinished(300000);
            const QByteArray out = child.readAllStandardOutput();
            // The line is searched for because the child's output also contains the benchmark
            // library's own report. Its label is 14 characters long, the number skipped below.
            const qsizetype at = out.indexOf("nine-sessions ");
            if (at >= 0) {
                const QList<QByteArray> f =
                    out.mid(at + 14, out.indexOf('\n', at) - at - 14).trimmed().split(' ');
                // Takes only a complete line with a positive size, which drops the -1 of a failed
                // run.
                if (f.size() == 3 && f[0].toDouble() > 0) {
                    oursPss.push_back(f[0].toDouble());
                    oursRss.push_back(f[1].toDouble());
                    columns = f[2].toInt();
                }
            }
            // The app is still measured when qterminal cannot be. Without a column count from some
            // run of the app there is no width to give qterminal.
            if (!skipped.isEmpty() || columns == 0)
                continue;
            if (const std::optional<Held> h = qtTerminalNineSessionsHeld(sshd, columns, &problem)) {
                theirsPss.push_back(h->pssMB);
                theirsRss.push_back(h->rssMB);
            } else {
                // Setting the reason also stops qterminal in later rounds and leaves the
                // comparison out of the result line, so it is never based on a broken series.
                skipped = QStringLiteral("qterminal: ") + problem;
            }
        }
    }
    // The medians and minimums below need at least one value.
    if (oursPss.empty()) {
        state.SkipWithError("no run finished");
        return;
    }
    const auto side = [](const char* name, const std::vector<double>& pss, const std::vector<double>& rss) {
        return QStringLiteral("%1 PSS median %2 min %3 MB, RSS median %4 min %5 MB")
            .arg(QLatin1String(name))
            .arg(medianValue(pss), 0, 'f', 1)
            .arg(*std::min_element(pss.begin(), pss.end()), 0, 'f', 1)
            .arg(medianValue(rss), 0, 'f', 1)
            .arg(*std::min_element(rss.begin(), rss.end()), 0, 'f', 1);
    };
    state.counters["pss_MB_median"] = medianValue(oursPss);
    state.counters["rss_MB_median"] = medianValue(oursRss);
    QString line = QStringLiteral("terminal-nine-sessions-memory: runs %1 | ").arg(oursPss.size()) +
                   side("velkor (its process)", oursPss, oursRss);
    if (!theirsPss.empty() && skipped.isEmpty()) {
        // qterminal over the app, so a value above 1 means the app holds less: 450 MB against 300
        // MB gives 1.5.
        const double pssRatio = medianValue(theirsPss) / medianValue(oursPss);
        const double rssRatio = medianValue(theirsRss) / medianValue(oursRss);
        state.counters["qterminal_pss_MB_median"] = medianValue(theirsPss);
        state.counters["pss_ratio"] = pssRatio;
        line +=
            QStringLiteral(" | ") + side("qterminal with its nine ssh clients", theirsPss, theirsRss) +
            QStringLiteral(" | ratio of medians (qterminal / velkor): PSS %1, RSS %2 | %3 columns, 10,000 "
                           "lines of scrollback each")
                .arg(pssRatio, 0, 'f', 2)
                .arg(rssRatio, 0, 'f', 2)
                .arg(columns);
    } else {
        line += QStringLiteral(" | qterminal %1").arg(skipped);
    }
    std::printf("RESULT %s\n", qPrintable(line));
    std::fflush(stdout);
}
BENCHMARK(BM_NineSessionsWithFullScrollbackMemory)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A 50 MB coloured stream (the one terminal_bench feeds Terminal.write) drawn end to end: `cat` of
// it in an SSH session of the real workspace view, the terminal `columns` x `rows`, until the
// line after it shows, beside urxvt running OpenSSH's client for the same `cat` on the same sshd,
// the same size, until it exits. urxvt's runs count its start and the client's connect, which the
// app's open session does not: they are timed apart (urxvt running ssh with `true`) after each
// run, and the ratio is given with them and without. CPU: the app's whole process beside urxvt's
// and ssh's. The sides take turns, round by round; one RESULT line.
void BM_ColouredStreamBesideUrxvt(benchmark::State& state)
{
    QString skipped = realDisplay();
    if (skipped.isEmpty())
        skipped = missingProgram({QStringLiteral("urxvt"), QStringLiteral("ssh")});
    if (!skipped.isEmpty()) {
        // The result line is printed for a skipped case too, so whoever reads the output finds the
        // reason in the usual place.
        std::printf("RESULT terminal-stream-%dx%d: %s\n", int(state.range(0)), int(state.range(1)),
                    qPrintable(skipped));
        std::fflush(stdout);
        state.SkipWithError(qPrintable(skipped));
        return;
    }
    const int columns = static_cast<int>(state.range(0));
    const int rows = static_cast<int>(state.range(1));
    const int rounds = static_cast<int>(state.range(2));
    BenchSetup setup;
    if (!setup.failure.isEmpty()) {
        state.SkipWithError(setup.failure.toStdString().c_str());
        return;
    }
    QTemporaryDir dir;
    // Others need to read and enter the directory, and to read the file below, because `cat` runs
    // as the sshd's user.
    QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7755));
    const QString streamFile = dir.filePath(QStringLiteral("stream.txt"));
    {
        // The file lives in a block of its own, so it is flushed and closed before a session reads
        // it.
        QFile f(streamFile);
        f.open(QIODevice::WriteOnly);
        f.write(colouredLines(50 * 1024 * 1024, 0, 42));
        f.setPermissions(QFileDevice::Permissions(0x6644));
    }
    WorkspaceView view(setup.state);
    view.resize(1000, 700);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) {
        state.SkipWithError("the window was never shown");
        return;
    }
    auto s = setup.open();
    Terminal& t = *s->terminal();
    // The window sized until the terminal has the columns and rows asked for.
    for (int attempt = 0; attempt < 8 && (t.columns() != columns || t.rows() != rows); ++attempt) {
        // Works out the size of a cell from the present view and changes the window by the missing
        // cells: 720 pixels for 90 columns are 8 each, so reaching 80 columns takes 80 pixels off.
        // It is repeated because the estimate can be slightly off.
        const TerminalView* tv = view.sessionView()->terminalView();
        const double cellW = double(tv->width()) / t.columns();
        const double cellH = double(tv->height()) / t.rows();
        view.resize(view.width() + int(std::lround((columns - t.columns()) * cellW)),
                    view.height() + int(std::lround((rows - t.rows()) * cellH)));
        QTest::qWait(300);
    }
    // The comparison needs equal sizes, as the amount drawn depends on them, so a near miss ends
    // the case.
    if (t.columns() != columns || t.rows() != rows) {
        state.SkipWithError(
            qPrintable(QStringLiteral("the terminal is %1x%2").arg(t.columns()).arg(t.rows())));
        return;
    }
    QTest::qWait(300);
    // Ends in `sh -c`, so the caller appends exactly one more argument, the command. That begins
    // with exec so that no extra shell stays around.
    const QStringList urxvt{QStringLiteral("-geometry"), QStringLiteral("%1x%2").arg(columns).arg(rows),
                            QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c")};
    std::vector<double> ours, oursCpu, theirs, theirsCpu, theirsStart;
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            for (int k = 0; k < 2; ++k) {
                // Even rounds begin with the app and odd ones with urxvt, so neither side always
                // runs first.
                if ((k + r) % 2 == 0) {
                    const double cpu0 = cpuSeconds();
                    QElapsedTimer timer;
                    timer.start();
                    // A mark of the round's own: the screen may still show the one before.
                    const QString mark = QStringLiteral("\nstream-%1").arg(100 + r);
                    // The shell works out the mark, 101 in the second round, so the echoed command
                    // line cannot match it.
                    type(t, QStringLiteral("cat %1; echo stream-$((100+%2))").arg(streamFile).arg(r));
                    if (!waitUntil([&] { return screenText(t).contains(mark); }, 600000)) {
                        state.SkipWithError("the stream never ended");
                        return;
                    }
                    ours.push_back(double(timer.nsecsElapsed()) / 1e6);
                    oursCpu.push_back((cpuSeconds() - cpu0) * 1e3);
                } else {
                    // Read before urxvt starts. Once it has ended and been waited for, the
                    // difference covers urxvt and the ssh it ran.
                    double cpu0 = childrenCpuSeconds();
                    QElapsedTimer timer;
                    timer.start();
                    QByteArray said;
                    if (runProgram(QStringLiteral("urxvt"),
                                   urxvt + QStringList{QStringLiteral("exec ") +
                                                       sshCommandLine(setup.sshd,
                                                                      QStringLiteral("cat ") + streamFile)},
                                   &said, {}, 600000) != 0) {
                        state.SkipWithError(
                            qPrintable(QStringLiteral("urxvt failed: ") + QString::fromUtf8(said)));
                        return;
                    }
                    theirs.push_back(double(timer.nsecsElapsed()) / 1e6);
                    theirsCpu.push_back((childrenCpuSeconds() - cpu0) * 1e3);
                    // Measures the same start, connect and exit with a remote command that does
                    // nothing. Its CPU time stays out of the figures because the stream's was
                    // taken just before.
                    timer.start();
                    runProgram(QStringLiteral("urxvt"),
                               urxvt + QStringList{QStringLiteral("exec ") +
                                                   sshCommandLine(setup.sshd, QStringLiteral("true"))},
                               &said, {}, 60000);
                    theirsStart.push_back(double(timer.nsecsElapsed()) / 1e6);
                }
            }
        }
    }
    std::vector<double> theirsWithout;
    // Each run loses the start time measured right after it, not an overall average: 2400 ms with
    // a start of 400 ms leave 2000 ms.
    for (std::size_t i = 0; i < theirs.size(); ++i)
        theirsWithout.push_back(theirs[i] - theirsStart[i]);
    const double o = medianValue(ours);
    state.counters["ours_median_ms"] = o;
    state.counters["urxvt_median_ms"] = medianValue(theirs);
    // urxvt over the app, so a value above 1 means that the app drew the stream faster.
    state.counters["ratio_without_start"] = medianValue(theirsWithout) / o;
    state.counters["cpu_ratio"] = medianValue(theirsCpu) / medianValue(oursCpu);
    std::printf(
        "RESULT terminal-stream-%dx%d: runs %zu | velkor median %.0f min %.0f ms (cpu median %.0f ms, "
        "its process) | urxvt median %.0f min %.0f ms (cpu median %.0f ms, urxvt and ssh; start and connect "
        "median %.0f ms) | ratio of medians (urxvt / velkor) %.2f with urxvt's start and connect, %.2f "
        "without | cpu ratio %.2f\n",
        columns, rows, ours.size(), o, *std::min_element(ours.begin(), ours.end()), medianValue(oursCpu),
        medianValue(theirs), *std::min_element(theirs.begin(), theirs.end()), medianValue(theirsCpu),
        medianValue(theirsStart), medianValue(theirs) / o, medianValue(theirsWithout) / o,
        medianValue(theirsCpu) / medianValue(oursCpu));
    std::fflush(stdout);
}
// The arguments are columns, rows and rounds, which gives a small and a large terminal with three
// rounds each.
BENCHMARK(BM_ColouredStreamBesideUrxvt)
    ->Args({80, 24, 3})
    ->Args({200, 50, 3})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
} // namespace velkor::test
