/*
 * Runs the tunnel service against a scripted backend and a hand-moved clock, so replies, stream
 * samples, failures and silences happen at exact moments. A connect goes to the backend, a stats
 * stream is opened, and the samples pushed into that stream (or polled answers when it stays
 * silent) move the status the tests read. The backend logs its calls in order, and many checks
 * compare that whole log. Several tests also feed the service's status to the kill switch gate,
 * which must block for as long as a tunnel stays selected without being connected. The last two
 * tests leave the script and use a service and a backend that have no native library behind them.
 */
#include <gtest/gtest.h>

#include "core/ManualClock.h"
#include "native/NativeLib.h"
#include "support/MemoryPreferencesStore.h"
#include "support/TestSupport.h"
#include "tunnel/AppTunnelGate.h"
#include "tunnel/AppTunnelService.h"
#include "tunnel/NativeAppTunnelBackend.h"
#include "tunnel/ScriptedTunnelBackend.h"

namespace velkor {
namespace {

// Builds the expected call log, so that one comparison checks content, order and count together.
QStringList strings(std::initializer_list<const char*> items)
{
    QStringList out;
    for (const char* s : items)
        out.append(QString::fromUtf8(s));
    return out;
}

using test::await;
using S = VpnRuntimeState;

// The age is optional because an absent age and an age of 0 mean different things to the service:
// an absent one leaves the earlier value standing.
AppTunnelStats sample(bool ok, const char* message = "", qint64 rx = 0, qint64 tx = 0,
                      std::optional<qint64> age = std::nullopt)
{
    return {.ok = ok,
            .message = QString::fromUtf8(message),
            .rxBytes = rx,
            .txBytes = tx,
            .lastHandshakeAgeSecs = age};
}

// The service on a scripted native side and a clock that the test moves.
struct TunnelWorld
{
    ManualClock clock;
    test::ScriptedTunnelBackend backend;
    // Declared after the clock and the backend it is built from, so it is also destroyed before
    // them.
    AppTunnelService service{backend, clock};
    QList<AppTunnelStatus> published;
    test::MemoryPreferencesStore prefs;

    TunnelWorld()
    {
        // Attached before a test can call connect, so the first Connecting status is captured too.
        QObject::connect(&service, &AppTunnelService::statusChanged,
                         [this](const AppTunnelStatus& s) { published.append(s); });
    }
    void connectOffice()
    {
        // This await can finish by itself because autoConnect holds an answer by default. With
        // autoConnect reset, the call would be parked until the test answers it.
        const AppTunnelResult r =
            await(service.connect(QStringLiteral("cfg"), QStringLiteral("t1"), QStringLiteral("Office")));
        // A failing ASSERT returns from this helper only; the calling test carries on.
        ASSERT_TRUE(r.ok);
    }
    void connectedOffice()
    {
        connectOffice();
        // The age of 3 is what the table test expects back for samples that carry no age, so the
        // two must change together.
        backend.lastFeed()->sample(sample(true, "", 10, 20, 3));
        ASSERT_EQ(service.status().state, S::Connected);
    }
    // The gate for a plain IPv4 host under prefer with the kill switch on.
    std::optional<AppTunnelBlock> killSwitchGate()
    {
        // The gate gets the status through a callback and is run anew on each call. An empty
        // result means that the connection may go ahead.
        prefs.values().insert(QStringLiteral("app_tunnel_kill_switch_v1"), true);
        VaultHost::Fields f;
        f.host = QStringLiteral("10.0.0.5");
        return await(runAppTunnelGate(prefs, VaultHost(f), [this] { return service.status(); }));
    }
};

TEST(AppTunnelService, ConnectStaysConnectingUntilTheFirstGoodSampleAndThenCountsTraffic)
{
    TunnelWorld w;
    w.connectOffice();
    // The stream is already open when connect returns, which is why lastFeed() can be used right
    // afterwards without a null check.
    EXPECT_EQ(w.backend.calls, strings({"connect t1 Office cfg", "stream t1"}));
    ASSERT_GE(w.published.size(), 1);
    EXPECT_EQ(w.published.first().state, S::Connecting);
    EXPECT_EQ(w.published.first().message, QStringLiteral("Connecting…"));
    EXPECT_EQ(w.service.status().state, S::Connecting);
    EXPECT_EQ(w.service.status().tunnelName, QStringLiteral("Office"));

    w.backend.lastFeed()->sample(sample(true, "", 100, 200, 4));
    EXPECT_EQ(w.service.status().state, S::Connected);
    EXPECT_EQ(w.service.status().message, QStringLiteral("Connected"));
    EXPECT_EQ(w.service.status().rxBytes, 100);
    EXPECT_EQ(w.service.status().lastHandshakeAgeSecs, 4);

    // A stream that speaks needs no poll.
    w.clock.advanceMs(5000);
    // Five seconds is well past the 1.5 s of silence that would start the poll, so the one sample
    // above is what kept it off.
    EXPECT_FALSE(w.service.isPolling());
    // The backend logs a stats call before it answers or parks it, so even an unanswered poll
    // would show up here.
    EXPECT_FALSE(w.backend.calls.contains(QStringLiteral("stats t1")));
}

struct SampleCase
{
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    AppTunnelStats stats;
    S state;
    const char* message;
    // Whether the service still holds the stats stream after the sample.
    bool monitoring;
};

class AppTunnelSamples : public testing::TestWithParam<SampleCase>
{
};

// Every row starts from a fresh connected tunnel, so the rows do not depend on their order.
TEST_P(AppTunnelSamples, MoveAConnectedTunnelByTheirVerdict)
{
    const SampleCase& c = GetParam();
    TunnelWorld w;
    w.connectedOffice();
    w.backend.lastFeed()->sample(c.stats);
    const AppTunnelStatus& s = w.service.status();
    EXPECT_EQ(s.state, c.state);
    EXPECT_EQ(s.message, QString::fromUtf8(c.message));
    // The tunnel stays selected even when it dropped: the kill switch must go on blocking.
    EXPECT_EQ(s.tunnelId, QStringLiteral("t1"));
    EXPECT_EQ(w.service.isStreaming(), c.monitoring);
    // An absent age keeps the one seen before.
    EXPECT_EQ(s.lastHandshakeAgeSecs, c.stats.lastHandshakeAgeSecs.value_or(3));
}

// The rows show how a verdict is reached: a good sample keeps Connected and its message is trimmed
// (" up " gives "up"); a sample that is not ok falls back to Connecting while the stream stays
// open; the word "disconnected", in any letter case, ends the monitoring.
INSTANTIATE_TEST_SUITE_P(
    Table, AppTunnelSamples,
    testing::Values(SampleCase{"GoodWithMessage", sample(true, " up ", 5, 6, 9), S::Connected, "up", true},
                    SampleCase{"HandshakePending", sample(false, "Waiting for handshake"), S::Connecting,
                               "Waiting for handshake", true},
                    SampleCase{"NotOkWithoutMessage", sample(false, ""), S::Connecting, "Connecting…", true},
                    SampleCase{"DroppedInAnyCase", sample(false, "Peer DISCONNECTED"), S::Disconnected,
                               "Disconnected", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppTunnelService, PollsOnlyWhenTheStreamStaysSilentFailsOrEndsEmpty)
{
    {
        TunnelWorld w; // silent: the poll starts after 1.5 s and then asks once a second
        // Answers polls at once. Without it each poll would be parked and the state could not
        // reach Connected.
        w.backend.autoStats = sample(true, "", 7, 8);
        w.connectOffice();
        // One millisecond short of the limit, then exactly on it, which pins the delay to 1500 ms.
        w.clock.advanceMs(1499);
        EXPECT_FALSE(w.service.isPolling());
        w.clock.advanceMs(1);
        EXPECT_TRUE(w.service.isPolling());
        w.clock.advanceMs(3000);
        // Polling starts at 1.5 s but first asks one second later, so by 4.5 s the ticks at 2.5,
        // 3.5 and 4.5 s make three calls.
        EXPECT_EQ(w.backend.calls.count(QStringLiteral("stats t1")), 3);
        EXPECT_EQ(w.service.status().state, S::Connected);
        EXPECT_EQ(w.service.status().txBytes, 8);
        EXPECT_TRUE(w.service.isStreaming()); // the stream is kept beside the poll
    }
    {
        TunnelWorld w; // failed stream: at once
        w.connectOffice();
        // The clock is not moved here: the failure itself has to start the poll.
        w.backend.lastFeed()->fail();
        EXPECT_TRUE(w.service.isPolling());
    }
    {
        TunnelWorld w; // a stream that ends without a sample (the bridge's fallback is such a stream)
        // Must be set before connecting, because the flag is copied into the stream when it is
        // opened.
        w.backend.streamsEndAtOnce = true;
        w.connectOffice();
        EXPECT_TRUE(w.service.isPolling());
    }
    {
        TunnelWorld w; // a stream that ends after a sample: no poll
        w.connectOffice();
        w.backend.lastFeed()->sample(sample(true));
        w.backend.lastFeed()->end();
        // Goes past the 1.5 s limit, so a silence timer still running would have started the poll
        // by now.
        w.clock.advanceMs(2000);
        EXPECT_FALSE(w.service.isPolling());
    }
}

TEST(AppTunnelService, ASampleOfAnEarlierConnectIsDroppedWhenItArrivesLate)
{
    TunnelWorld w;
    w.connectOffice();
    w.clock.advanceMs(2500); // polling; the tick at 2.5 s waits for its answer
    // autoStats is unset, so the tick's call was parked instead of answered.
    test::ScriptedTunnelBackend::Pending* late = w.backend.takePending();
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->what, QStringLiteral("stats t1"));

    // A second connect disconnects the first, then brings up the new one.
    w.backend.calls.clear();
    // Uses the same tunnel id on purpose: the late answer cannot be told apart by id, so the
    // service has to know which connect it belongs to.
    w.connectOffice();
    EXPECT_EQ(w.backend.calls, strings({"disconnect t1", "connect t1 Office cfg", "stream t1"}));
    late->answer(sample(true, "", 999, 999));
    // The counter rises just before the answer is handed back. Waiting for it keeps the checks
    // below from passing merely because the answer has not arrived yet.
    ASSERT_TRUE(test::waitUntil([&] { return w.backend.statsAnswered == 1; }));
    EXPECT_EQ(w.service.status().state, S::Connecting);
    EXPECT_EQ(w.service.status().rxBytes, 0);
}

TEST(AppTunnelService, ASecondConnectSwitchesTunnelsAndRefusesWhenTheFirstWillNotGoDown)
{
    TunnelWorld w;
    w.connectedOffice();
    w.backend.calls.clear();
    ASSERT_TRUE(
        await(w.service.connect(QStringLiteral("cfg2"), QStringLiteral("t2"), QStringLiteral("Home"))).ok);
    EXPECT_EQ(w.backend.calls, strings({"disconnect t1", "connect t2 Home cfg2", "stream t2"}));
    EXPECT_EQ(w.service.status().tunnelId, QStringLiteral("t2"));
    // The 10 bytes counted for the first tunnel must not carry over to the second.
    EXPECT_EQ(w.service.status().rxBytes, 0);

    // Brings the second tunnel up first, because a refused disconnect counts only for a tunnel
    // that was up; one that never connected is released anyway.
    w.backend.lastFeed()->sample(sample(true));
    w.backend.autoDisconnect = AppTunnelResult{false, QStringLiteral("busy")};
    w.backend.calls.clear();
    const AppTunnelResult r =
        await(w.service.connect(QStringLiteral("cfg"), QStringLiteral("t1"), QStringLiteral("Office")));
    EXPECT_FALSE(r.ok);
    // No connect follows the refused disconnect, so two tunnels are never requested at the same
    // time.
    EXPECT_EQ(w.backend.calls, strings({"disconnect t2"}));
    EXPECT_EQ(w.service.status().state, S::Error);
    EXPECT_EQ(w.service.status().tunnelId, QStringLiteral("t2"));
    EXPECT_EQ(w.service.status().message, QStringLiteral("busy"));
}

TEST(AppTunnelService, AFailedConnectKeepsTheTunnelSelectedUntilTheUserDisconnects)
{
    TunnelWorld w;
    w.backend.autoConnect = AppTunnelResult{false, QStringLiteral("bad peer")};
    EXPECT_FALSE(
        await(w.service.connect(QStringLiteral("cfg"), QStringLiteral("t1"), QStringLiteral("Office"))).ok);
    EXPECT_EQ(w.service.status().state, S::Error);
    EXPECT_EQ(w.service.status().message, QStringLiteral("bad peer"));
    EXPECT_EQ(w.service.status().tunnelId, QStringLiteral("t1"));
    EXPECT_FALSE(w.service.isStreaming());
    // Guards the dereference on the next line, which would be undefined on an empty optional.
    ASSERT_TRUE(w.killSwitchGate());
    EXPECT_EQ(w.killSwitchGate()->reason, AppTunnelBlockReason::KillSwitchEnabledAndNotConnected);

    // The tunnel never came up, so the native side's refusal to take it down does not keep it.
    w.backend.autoDisconnect = AppTunnelResult{false, QStringLiteral("no such tunnel")};
    // The service reports success although the backend answered with a failure.
    EXPECT_TRUE(await(w.service.disconnect()).ok);
    EXPECT_TRUE(w.service.status().isIdle());
    EXPECT_FALSE(w.killSwitchGate());
}

TEST(AppTunnelService, AFailedDisconnectKeepsTheTunnelAndTheKillSwitchBlocking)
{
    TunnelWorld w;
    w.connectedOffice();
    w.backend.autoDisconnect = AppTunnelResult{false, QStringLiteral("stuck")};
    EXPECT_FALSE(await(w.service.disconnect()).ok);
    EXPECT_EQ(w.service.status().state, S::Error);
    EXPECT_EQ(w.service.status().tunnelId, QStringLiteral("t1"));
    EXPECT_TRUE(w.killSwitchGate());

    w.backend.autoDisconnect = AppTunnelResult{true, QStringLiteral("down")};
    const AppTunnelResult again = await(w.service.disconnect());
    // The backend's message is passed through to the caller. The extra parentheses keep the macro
    // from splitting the braces at the comma.
    EXPECT_EQ(again, (AppTunnelResult{true, QStringLiteral("down")}));
    EXPECT_TRUE(w.service.status().isIdle());
    EXPECT_FALSE(w.killSwitchGate());
}

TEST(AppTunnelService, ADroppedTunnelKeepsTheKillSwitchBlockingAndStopsAsking)
{
    TunnelWorld w;
    w.connectedOffice();
    w.backend.lastFeed()->sample(sample(false, "disconnected by peer"));
    EXPECT_EQ(w.service.status().state, S::Disconnected);
    // The word "disconnected" is cut from the front, the rest gets a capital letter and a full
    // stop: "disconnected by peer" becomes "By peer."
    EXPECT_EQ(w.service.status().dropReason, QStringLiteral("By peer."));
    EXPECT_FALSE(w.service.isStreaming());
    EXPECT_TRUE(w.killSwitchGate());
    // Samples and polls are over for this tunnel.
    w.clock.advanceMs(5000);
    EXPECT_FALSE(w.backend.calls.contains(QStringLiteral("stats t1")));
}

TEST(AppTunnelService, ADropKeepsTheNativeReasonUntilTheNextChange)
{
    // Covers a text after the prefix, a prefix with nothing after it, which needs a stock
    // sentence, and a text without the prefix, which is kept whole and gains a full stop.
    for (const auto& [said, reason] :
         {std::pair{"App Tunnel disconnected: the peer at 192.0.2.1:51820 stopped answering.",
                    "The peer at 192.0.2.1:51820 stopped answering."},
          std::pair{"App Tunnel disconnected.", "The tunnel went down."},
          std::pair{"Peer DISCONNECTED", "Peer DISCONNECTED."}}) {
        TunnelWorld w;
        w.connectedOffice();
        w.backend.lastFeed()->sample(sample(false, said));
        EXPECT_EQ(w.service.status().message, QStringLiteral("Disconnected"));
        EXPECT_EQ(w.service.status().dropReason, QString::fromUtf8(reason)) << said;
        await(w.service.disconnect());
        EXPECT_TRUE(w.service.status().dropReason.isEmpty());
    }
}

TEST(AppTunnelService, SamplesWhileDisconnectingAndDisconnectWhileIdleChangeNothing)
{
    TunnelWorld w;
    // This answer comes from the service itself, since the backend log stays empty.
    EXPECT_EQ(await(w.service.disconnect()), (AppTunnelResult{true, QStringLiteral("Disconnected")}));
    EXPECT_TRUE(w.published.isEmpty());
    EXPECT_TRUE(w.backend.calls.isEmpty());

    w.connectedOffice();
    const std::shared_ptr<test::ScriptedTunnelBackend::Feed> feed = w.backend.lastFeed();
    // Makes the disconnect wait, which holds the service in Disconnecting while the sample and the
    // clock try to disturb it.
    w.backend.autoDisconnect.reset();
    auto down = w.service.disconnect();
    EXPECT_EQ(w.service.status().state, S::Disconnecting);
    const AppTunnelStatus during = w.service.status();
    feed->sample(sample(true, "", 555, 555));
    w.clock.advanceMs(3000);
    EXPECT_EQ(w.service.status(), during);
    // The disconnect was parked first, so it is at the front of the queue.
    w.backend.takePending()->answer(AppTunnelResult{true, {}});
    await(std::move(down));
    EXPECT_TRUE(w.service.status().isIdle());
}

TEST(AppTunnelService, WithoutTheNativeSideConnectEndsInAnErrorThatSaysSo)
{
    AppTunnelService service;
    const AppTunnelResult r =
        await(service.connect(QStringLiteral("cfg"), QStringLiteral("t1"), QStringLiteral("Office")));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.startsWith(QStringLiteral("App Tunnel backend not available yet.")));
    EXPECT_EQ(service.status().state, S::Error);
    EXPECT_EQ(service.status().message, r.message);
}

TEST(NativeAppTunnelBackend, AnUnopenedLibraryGivesNotOkResultsAndAnEndedStream)
{
    NativeLib lib; // never initialised: the bridge sends nothing
    NativeAppTunnelBackend backend(lib.api());
    for (const AppTunnelResult& r :
         {await(backend.validate(QStringLiteral("cfg"))),
          await(backend.connect(QStringLiteral("t"), QStringLiteral("n"), QStringLiteral("c"))),
          await(backend.disconnect(QStringLiteral("t")))}) {
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.message.startsWith(QStringLiteral("App Tunnel backend not available yet. Run: ")));
        EXPECT_TRUE(r.message.contains(QStringLiteral("\nError: ")));
    }
    const AppTunnelStats stats = await(backend.fetchStats(QStringLiteral("t")));
    EXPECT_FALSE(stats.ok);
    EXPECT_TRUE(stats.message.startsWith(QStringLiteral("App Tunnel backend not available yet.")));
    std::unique_ptr<AppTunnelStatsFeed> feed = await(backend.openStatsStream(QStringLiteral("t")));
    bool ended = false;
    // The end must be reported from inside listen(), as no event loop runs before the check. To
    // the service, a stream ending without a sample is the signal to poll at once.
    feed->listen({.onSample = {}, .onError = {}, .onEnd = [&] { ended = true; }});
    EXPECT_TRUE(ended);
}

} // namespace
} // namespace velkor
