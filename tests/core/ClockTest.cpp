/*
 * Exercises the hand-driven clock, the event-loop clock and the ids built from a clock's
 * microseconds. The manual clock runs due callbacks inside its advance calls, so those tests are
 * exact to the millisecond, while the system clock test has to wait for a real timer.
 */
#include <QStringList>
#include <gtest/gtest.h>

#include "core/Clock.h"
#include "core/IdGenerator.h"
#include "core/ManualClock.h"
#include "support/TestSupport.h"

namespace velkor {
namespace {

TEST(ManualClock, FiresDueTimersInOrderAndSkipsCancelledOnes)
{
    ManualClock clock(0);
    QStringList fired;
    std::unique_ptr<ClockTimer> chained;
    auto late = clock.startTimer(300, [&] { fired.append(QStringLiteral("300")); });
    // This callback starts a timer while the clock is in the middle of an advance. It falls due at
    // 100 + 50 = 150, so it must still run on the way to 299 and read 150, not 299, as the current
    // time.
    auto early = clock.startTimer(100, [&] {
        fired.append(QStringLiteral("100"));
        chained = clock.startTimer(
            50, [&] { fired.append(QStringLiteral("150@") + QString::number(clock.nowMs())); });
    });
    auto cancelled = clock.startTimer(120, [&] { fired.append(QStringLiteral("120")); });
    cancelled.reset();
    clock.advanceMs(299);
    EXPECT_EQ(fired, (QStringList{QStringLiteral("100"), QStringLiteral("150@150")}));
    clock.advanceMs(1);
    EXPECT_EQ(fired.last(), QStringLiteral("300"));
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(SystemClock, ATimerMayBeDestroyedFromItsOwnCallback)
{
    SystemClock clock;
    std::unique_ptr<ClockTimer> timer;
    int fired = 0;
    QString seen;
    timer = clock.startTimer(1, [&, text = QStringLiteral("still here")] {
        timer.reset();
        // The callback's own captures are still there after its timer went.
        seen = text;
        ++fired;
    });
    ASSERT_TRUE(test::waitUntil([&] { return fired == 1; }, 2000));
    EXPECT_EQ(seen, QStringLiteral("still here"));
    EXPECT_EQ(timer, nullptr);
}

TEST(IdGenerator, SameMicrosecondIdsDifferInTheirCount)
{
    ManualClock clock(1'700'000'000'000'001);
    IdGenerator ids(clock);
    EXPECT_EQ(ids.nextId(), QStringLiteral("1700000000000001-0"));
    EXPECT_EQ(ids.nextId(), QStringLiteral("1700000000000001-1"));
    clock.advanceUs(9);
    // The count goes on when the time changes: 1 + 9 gives the ending 10, and the suffix is 2, not
    // 0.
    EXPECT_EQ(ids.nextId(), QStringLiteral("1700000000000010-2"));
}

} // namespace
} // namespace velkor
