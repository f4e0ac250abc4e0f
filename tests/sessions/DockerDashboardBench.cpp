/*
 * Measures how long the Docker dashboard takes to turn one container listing into a drawn pane,
 * with scripted answers in place of an engine and a clock moved by hand. The fixture opens one
 * session and draws it once, so the first build of the cards stays out of the timing. An iteration
 * then edits the scripted list, moves the clock by one refresh interval so that the driver asks
 * for the list, and releases that answer with the timer running. The three benchmarks share this
 * loop and differ in the edit they pass.
 */
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QLabel>

#include "core/ManualClock.h"
#include "sessions/DockerScriptedApi.h"
#include "sessions/SessionKind.h"
#include "sessions/WorkspaceState.h"
#include "sessions/docker/DockerDashboardPane.h"
#include "sessions/docker/DockerSessionDriver.h"
#include "sessions/docker/DockerSessionKind.h"

// What one refresh of a dashboard of 200 containers costs the UI thread: from the native answer
// to the cards drawn: statuses changed (texts updated in place), one container replaced (the cards
// are made again) and nothing changed.

namespace velkor::test {
namespace {

struct Dashboard
{
    Dashboard()
    {
        kinds.add(ConnectionKind::Docker, std::make_unique<DockerSessionKind>(clock));
        // One container in three is exited, so both kinds of card are drawn: i = 0, 3, ... 198
        // gives 67 exited and 133 running.
        for (int i = 0; i < 200; ++i)
            api.containers.append({.id = QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('0')),
                                   .names = QStringLiteral("service-%1").arg(i),
                                   .image = QStringLiteral("registry.local/team/app:%1").arg(i % 7),
                                   .state = i % 3 ? QStringLiteral("running") : QStringLiteral("exited"),
                                   .status = QStringLiteral("Up 3 hours"),
                                   .created = QStringLiteral("2026-12-16 08:00:00 +0000 UTC"),
                                   .ports = QStringLiteral("0.0.0.0:%1->80/tcp").arg(8000 + i)});
        VaultHost::Fields f;
        f.id = QStringLiteral("h");
        f.kind = ConnectionKind::Docker;
        f.host = QStringLiteral("127.0.0.1");
        QCoro::waitFor(state.connectNewSession(VaultHost(f)));
        api.answerNext(); // the open
        pane.resize(1100, 700);
        pane.show();
        // The pane is attached before the listing is answered, so the cards are built from a live
        // answer as in later rounds.
        pane.showSession(state.sessions().last());
        api.answerNext(); // the first listing
        pane.grab();
    }

    ManualClock clock;
    SessionKindRegistry kinds;
    ScriptedDockerApi api;
    DockerTestEnvironment env{api};
    WorkspaceState state{env, kinds};
    DockerDashboardPane pane;
};

enum class Change
{
    None,
    Status,
    Member
};

void refresh200(benchmark::State& s, Change change)
{
    Dashboard d;
    int round = 0;
    for (auto _ : s) {
        ++round;
        // The round number makes the text new every time; a repeated text would measure an
        // unchanged list.
        if (change == Change::Status)
            d.api.containers[0].status = QStringLiteral("Up %1 seconds").arg(round);
        // A new id under the same name counts as another container, which forces the cards to be
        // made again.
        if (change == Change::Member)
            d.api.containers[0].id = QStringLiteral("new-%1").arg(round);
        // The tick only starts the request, whose answer stays held back until answerNext, so it
        // belongs before the timer.
        d.clock.advanceMs(DockerSessionDriver::refreshIntervalMs);
        QElapsedTimer timer;
        timer.start();
        d.api.answerNext();
        d.pane.grab(); // drawn
        // UseManualTime takes its time from here, in seconds: 2,500,000 ns becomes 0.0025.
        s.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    // Reported beside the time so that a run which drew too few cards can be told from a fast one.
    s.counters["cards"] = double(d.pane.findChildren<QLabel*>(QStringLiteral("dockerRowTitle")).size());
}

void BM_Refresh200ContainersStatusChanged(benchmark::State& s)
{
    refresh200(s, Change::Status);
}
void BM_Refresh200ContainersOneReplaced(benchmark::State& s)
{
    refresh200(s, Change::Member);
}
void BM_Refresh200ContainersUnchanged(benchmark::State& s)
{
    refresh200(s, Change::None);
}
BENCHMARK(BM_Refresh200ContainersStatusChanged)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(BM_Refresh200ContainersOneReplaced)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Refresh200ContainersUnchanged)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
} // namespace velkor::test
