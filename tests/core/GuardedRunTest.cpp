/*
 * Checks that exceptions escaping from spawned coroutines, timer callbacks and guarded functions
 * each end as one report in the crash sink. The fixture swaps in a recording sink for the length
 * of a test, so the tests raise an error, run the event loop where the failure comes later, and
 * then read the reports.
 */
#include <stdexcept>

#include <QTimer>
#include <gtest/gtest.h>
#include <qcorosignal.h>

#include "core/Clock.h"
#include "core/GuardedRun.h"
#include "core/UnhandledError.h"
#include "support/TestSupport.h"

namespace velkor {
namespace {

struct Report
{
    QString kind, message, stack;
};

class GuardedRunTest : public testing::Test
{
protected:
    GuardedRunTest()
    {
        // The sink captures this, so the destructor has to put the previous one back; a later
        // report would otherwise call into a destroyed fixture.
        m_previous = setCrashSink([this](const QString& kind, const QString& message, const QString& stack) {
            reports.append({kind, message, stack});
            // The flag stays set during the nested report, so a sink that could be re-entered
            // would recurse without end.
            if (reenter)
                reportUnhandled(kCrashKindZone, QStringLiteral("from inside the sink"), QString());
        });
    }
    ~GuardedRunTest() override { setCrashSink(std::move(m_previous)); }

    QList<Report> reports;
    bool reenter = false;

private:
    CrashSink m_previous;
};

// Inlining would remove this function's own frame, and the test looks for its name in the stack.
[[gnu::noinline]] void raiseFromDeepInside()
{
    raiseUnhandled(makeError(ErrorKind::Io, QStringLiteral("disk gone")));
}

QCoro::Task<void> failAfterAWait(QTimer* timer)
{
    co_await qCoro(timer, &QTimer::timeout);
    raiseFromDeepInside();
}

TEST_F(GuardedRunTest, SpawnedTaskThatFailsLaterReachesTheZoneWithTheStackOfTheRaise)
{
    QTimer timer;
    timer.setSingleShot(true);
    spawn(failAfterAWait(&timer));
    // The coroutine is suspended on a timer that has not started. Starting it only after the spawn
    // means the timeout cannot be missed.
    EXPECT_TRUE(reports.isEmpty());
    timer.start(0);
    ASSERT_TRUE(test::waitUntil([&] { return !reports.isEmpty(); }, 60000));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].kind, QStringLiteral("zone"));
    EXPECT_EQ(reports[0].message, QStringLiteral("disk gone"));
    EXPECT_TRUE(reports[0].stack.contains(QStringLiteral("raiseFromDeepInside")))
        << reports[0].stack.toStdString();
}

TEST_F(GuardedRunTest, TaskFailingBeforeItsFirstWaitIsReportedToo)
{
    spawn([]() -> QCoro::Task<int> {
        // The unreachable co_return makes this lambda a coroutine, so the exception ends up in the
        // task. In a plain function it would leave the call before spawn received anything.
        throw std::runtime_error("at once");
        co_return 1;
    }());
    // No event loop runs in between: the report exists by the time spawn returns.
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].message, QStringLiteral("at once"));
    EXPECT_FALSE(reports[0].stack.isEmpty());
}

TEST_F(GuardedRunTest, TimerCallbackErrorIsRecordedOnceAndLaterTimersStillRun)
{
    SystemClock clock;
    int ran = 0;
    auto failing = clock.startTimer(1, [] { throw std::logic_error("timer broke"); });
    auto later = clock.startTimer(20, [&] { ++ran; });
    // The first stack trace of a run reads the binary's debug information, which takes a while.
    ASSERT_TRUE(test::waitUntil([&] { return ran == 1; }, 60000));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].kind, QStringLiteral("zone"));
    EXPECT_EQ(reports[0].message, QStringLiteral("timer broke"));
}

TEST_F(GuardedRunTest, CancelledTimerNeverFires)
{
    SystemClock clock;
    bool fired = false;
    auto timer = clock.startTimer(1, [&] { fired = true; });
    timer.reset();
    auto probe = clock.startTimer(30, [] {});
    // The condition is never true, so this just lets 60 ms pass, well beyond the cancelled timer's
    // 1 ms.
    test::waitUntil([] { return false; }, 60);
    EXPECT_FALSE(fired);
}

TEST_F(GuardedRunTest, ReportFromInsideTheSinkDoesNotReenterIt)
{
    reenter = true;
    runGuarded(kCrashKindPlatform, [] { throw std::runtime_error("dispatcher"); });
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].kind, QStringLiteral("platform"));
    reenter = false;
    // An int carries no message text, so the report falls back to a fixed one. It also shows that
    // the sink works again after the nested report.
    runGuarded(kCrashKindPlatform, [] { throw 42; });
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[1].message, QStringLiteral("Unknown error"));
}

} // namespace
} // namespace velkor
