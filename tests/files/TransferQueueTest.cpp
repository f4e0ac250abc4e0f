#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QCoreApplication>

#include "files/OneShot.h"
#include "files/TransferQueue.h"

// The download queue: how many jobs run at once, their order, and a failing job's slot.

namespace velkor {
namespace {

// Resumes the coroutines whose completions fired (they resume from the event loop).
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Records when a queued job's wait ends. A plain function: a lambda coroutine's captures would die
// with the lambda while the coroutine still waits.
QCoro::Task<void> recordEnd(QCoro::Task<void> wait, std::vector<int>* ended, int i)
{
    co_await std::move(wait);
    ended->push_back(i);
}

struct Gate
{
    std::shared_ptr<OneShot> open = std::make_shared<OneShot>();
};

TEST(TransferQueue, StartsUpToTheLimitInOrderAndRefillsAfterFailures)
{
    int limit = 4;
    TransferQueue queue([&] { return limit; });
    std::vector<Gate> gates(6);
    std::vector<int> started;
    std::vector<int> ended;
    for (int i = 0; i < 6; ++i) {
        auto job = [&, i]() -> QCoro::Task<void> {
            started.push_back(i);
            std::shared_ptr<OneShot> open = gates[i].open;
            QCoro::Task<void> wait = open->wait();
            co_await std::move(wait);
            if (i == 1)
                throw std::runtime_error("job failed");
        };
        // Dropped on purpose: the test reads what each one recorded.
        static_cast<void>(recordEnd(queue.enqueue(job), &ended, i));
    }
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(queue.runningJobs(), 4);
    EXPECT_EQ(queue.queuedJobs(), 2);

    gates[1].open->fire(); // fails, and still frees its slot

    settle();
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(ended, std::vector<int>{1});

    limit = 0; // counts as 1: nothing more starts while four run
    gates[0].open->fire();
    settle();
    gates[2].open->fire();
    settle();
    EXPECT_EQ(started.size(), 5u);
    gates[3].open->fire();
    settle();
    gates[4].open->fire();
    settle();
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    gates[5].open->fire();
    settle();
    EXPECT_EQ(queue.runningJobs(), 0);
    EXPECT_EQ(ended.size(), 6u);

    limit = 100;
    EXPECT_EQ(queue.limit(), 32);
}

TEST(TransferQueue, StoppedQueueStartsNothingMoreButEndsTheWaiters)
{
    TransferQueue queue([] { return 1; });
    Gate gate;
    int started = 0;
    std::vector<int> ended;
    auto job = [&]() -> QCoro::Task<void> {
        ++started;
        std::shared_ptr<OneShot> open = gate.open;
        QCoro::Task<void> wait = open->wait();
        co_await std::move(wait);
    };
    // Dropped on purpose: the test reads what each one recorded.
    static_cast<void>(queue.enqueue(job));
    static_cast<void>(recordEnd(queue.enqueue(job), &ended, 2));
    queue.stop();
    settle();
    EXPECT_EQ(ended, std::vector<int>{2});
    gate.open->fire();
    settle();
    EXPECT_EQ(started, 1);
}

// A posted job (a file of a batch, whose end nobody awaits) waits its turn in the same order as the
// awaited ones, frees its slot when it ends, and never starts once the queue is stopped.
TEST(TransferQueue, PostedJobsTakeTheirTurnInOrderAndAStopDropsThem)
{
    TransferQueue queue([] { return 1; });
    std::vector<Gate> gates(4);
    std::vector<int> started;
    std::vector<int> ended;
    const auto job = [&](int i) {
        return [&, i]() -> QCoro::Task<void> {
            started.push_back(i);
            std::shared_ptr<OneShot> open = gates[i].open;
            QCoro::Task<void> wait = open->wait();
            co_await std::move(wait);
        };
    };
    queue.post(job(0));
    // Dropped on purpose: the test reads what it recorded.
    static_cast<void>(recordEnd(queue.enqueue(job(1)), &ended, 1));
    queue.post(job(2));
    queue.post(job(3));
    EXPECT_EQ(started, std::vector<int>{0});
    EXPECT_EQ(queue.queuedJobs(), 3);
    gates[0].open->fire();
    settle();
    EXPECT_EQ(started, (std::vector<int>{0, 1}));
    gates[1].open->fire();
    settle();
    EXPECT_EQ(ended, std::vector<int>{1});
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2}));
    queue.stop();
    gates[2].open->fire();
    settle();
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(queue.runningJobs(), 0);
    EXPECT_EQ(queue.queuedJobs(), 0);
}

// Jobs that end without ever waiting (every download of a long selection failing at once) run one
// after another from the queue's own loop: 200,000 of them neither nest nor overflow the stack.
TEST(TransferQueue, ManyJobsThatEndAtOnceRunInALoop)
{
    TransferQueue queue([] { return 1; });
    // The first holds the queue until all the others are in it.
    Gate first;
    QCoro::Task<void> holding = queue.enqueue([open = first.open]() -> QCoro::Task<void> {
        QCoro::Task<void> wait = open->wait();
        co_await std::move(wait);
    });
    Q_UNUSED(holding);
    int ran = 0;
    constexpr int count = 200000;
    for (int i = 0; i < count; ++i) {
        QCoro::Task<void> queued = queue.enqueue([&ran]() -> QCoro::Task<void> {
            ++ran;
            co_return;
        });
        Q_UNUSED(queued);
    }
    EXPECT_EQ(ran, 0);
    first.open->fire();
    settle();
    EXPECT_EQ(ran, count);
    EXPECT_EQ(queue.runningJobs(), 0);
    EXPECT_EQ(queue.queuedJobs(), 0);
}

} // namespace
} // namespace velkor
