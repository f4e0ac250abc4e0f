#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "ssh/SessionRegistry.h"

namespace velkor::native {
namespace {

// A session whose worker finishes when the test says so.
struct Worker
{
    std::atomic<bool> done{false};
    bool finished() const { return done; }
};

// Shutdown waits for every worker still running, also those that already left the registry:
// one still saying goodbye to its server ran on into the process's exit and crashed it there.
TEST(SessionRegistry, ShutdownWaitsForWorkersThatLeftButHaveNotFinished)
{
    SessionRegistry<Worker> sessions;
    auto closed = std::make_shared<Worker>();
    auto replaced = std::make_shared<Worker>();
    auto ended = std::make_shared<Worker>();
    auto finished = std::make_shared<Worker>();
    auto live = std::make_shared<Worker>();
    finished->done = true;

    sessions.put("a", sessions.reserve(), closed);
    EXPECT_EQ(sessions.take("a"), closed);
    const auto first = sessions.reserve();
    sessions.put("b", first, replaced);
    EXPECT_EQ(sessions.put("b", sessions.reserve(), live), replaced);
    const auto third = sessions.reserve();
    sessions.put("c", third, ended);
    sessions.release("c", third);
    sessions.put("d", sessions.reserve(), finished);
    EXPECT_EQ(sessions.take("d"), finished);

    const auto all = sessions.takeAll();
    EXPECT_EQ(all.size(), 4u);
    for (const auto& expected : {closed, replaced, ended, live})
        EXPECT_NE(std::find(all.begin(), all.end(), expected), all.end());
    EXPECT_EQ(std::find(all.begin(), all.end(), finished), all.end());
    EXPECT_TRUE(sessions.takeAll().empty());
}

// Workers that have finished are let go as others leave, so the registry does not grow.
TEST(SessionRegistry, FinishedWorkersAreNotKept)
{
    SessionRegistry<Worker> sessions;
    std::weak_ptr<Worker> gone;
    {
        auto worker = std::make_shared<Worker>();
        gone = worker;
        sessions.put("a", sessions.reserve(), worker);
        (void)sessions.take("a");
        worker->done = true;
    }
    EXPECT_FALSE(gone.expired());
    sessions.put("b", sessions.reserve(), std::make_shared<Worker>());
    (void)sessions.take("b");
    EXPECT_TRUE(gone.expired());
}

} // namespace
} // namespace velkor::native
