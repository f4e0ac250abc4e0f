#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "core/Watchdog.h"

namespace velkor::native {
namespace {

using namespace std::chrono_literals;

struct Fired
{
    void add(char c)
    {
        std::lock_guard lock(mutex);
        order.push_back(c);
        changed.notify_all();
    }
    bool waitFor(std::size_t count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 20s, [&] { return order.size() >= count; });
    }
    std::string seen()
    {
        std::lock_guard lock(mutex);
        return order;
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::string order;
};

// The thread sleeps towards the first deadline it knows; a later one added meanwhile wakes
// nobody, an earlier one does, and cancelled ones never fire.
TEST(Watchdog, FiresDueDeadlinesInOrderWhateverOrderTheyCameIn)
{
    Watchdog dog;
    Fired fired;
    const auto now = Watchdog::Clock::now();
    dog.watch(now + 1h, [&] { fired.add('X'); }); // the thread now sleeps for an hour
    dog.watch(now + 300ms, [&] { fired.add('C'); });
    const auto cancelled = dog.watch(now + 50ms, [&] { fired.add('Z'); });
    dog.watch(now + 150ms, [&] { fired.add('B'); });
    dog.watch(now + 100ms, [&] { fired.add('A'); });
    dog.cancel(cancelled);
    ASSERT_TRUE(fired.waitFor(3));
    EXPECT_EQ(fired.seen(), "ABC");

    // Many short-lived watches, each cancelled at once, as the calls of a busy session are.
    std::atomic<int> late{0};
    for (int i = 0; i < 10000; ++i)
        dog.cancel(dog.watch(Watchdog::Clock::now() + 30s, [&] { ++late; }));
    dog.watch(Watchdog::Clock::now() + 10ms, [&] { fired.add('D'); });
    ASSERT_TRUE(fired.waitFor(4));
    EXPECT_EQ(fired.seen(), "ABCD");
    EXPECT_EQ(late.load(), 0);
}

} // namespace
} // namespace velkor::native
