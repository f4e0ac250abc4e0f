#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/SessionRegistry.h"
#include "common/WorkerQueue.h"

namespace velkor::native {
namespace {

using namespace std::chrono_literals;

// A worker that ends only once every session of its group was asked to close, so a shutdown
// that waited for one session before closing the next would wait out its whole limit.
class GroupSession final : public SessionWorker
{
public:
    struct Group
    {
        std::mutex mutex;
        std::size_t size = 0;
        std::size_t closed = 0;
        std::vector<GroupSession*> members;
    };

    static std::shared_ptr<GroupSession> make(std::shared_ptr<Group> group)
    {
        std::shared_ptr<GroupSession> s(new GroupSession(group));
        std::lock_guard lock(group->mutex);
        ++group->size;
        group->members.push_back(s.get());
        return s;
    }

    void close() override
    {
        std::vector<GroupSession*> ending;
        {
            std::lock_guard lock(m_group->mutex);
            if (++m_group->closed == m_group->size)
                ending = m_group->members;
        }
        for (GroupSession* s : ending)
            s->markFinished();
    }

private:
    explicit GroupSession(std::shared_ptr<Group> group) : m_group(std::move(group)) {}
    std::shared_ptr<Group> m_group;
};

class IdleSession final : public SessionWorker
{
public:
    IdleSession() = default;
    void close() override {}
};

TEST(SessionRegistry, ShutdownClosesEverySessionOfEveryKindBeforeWaitingForAny)
{
    SessionRegistry registry;
    auto group = std::make_shared<GroupSession::Group>();
    std::vector<std::shared_ptr<GroupSession>> kept;
    for (const char* kind : {"SSH", "Telnet", "Docker", "RDP"}) {
        auto sessions = registry.of<GroupSession>(kind);
        for (const char* id : {"a", "b"}) {
            kept.push_back(GroupSession::make(group));
            ASSERT_EQ(sessions.put(id, sessions.reserve(), kept.back()), nullptr);
        }
    }
    EXPECT_EQ(registry.size(), 8u);
    // Waiting in turn would never end here; closing all first ends every one at once.
    registry.closeAll(24h);
    EXPECT_EQ(registry.size(), 0u);
    for (const auto& s : kept)
        EXPECT_TRUE(s->finished());
}

TEST(SessionRegistry, AnEndingSessionRemovesOnlyItselfAndKindsKeepTheirOwnIds)
{
    SessionRegistry registry;
    auto ssh = registry.of<IdleSession>("SSH");
    auto telnet = registry.of<IdleSession>("Telnet");
    const auto first = std::make_shared<IdleSession>();
    const auto second = std::make_shared<IdleSession>();
    const auto other = std::make_shared<IdleSession>();
    const auto g1 = ssh.reserve();
    EXPECT_EQ(ssh.put("s1", g1, first), nullptr);
    // A reconnect under the same id replaces the entry and hands back the old session.
    const auto g2 = ssh.reserve();
    EXPECT_EQ(ssh.put("s1", g2, second), first);
    ASSERT_EQ(telnet.put("s1", telnet.reserve(), other), nullptr);
    // The old session's end leaves the newer one in place.
    ssh.release("s1", g1);
    EXPECT_EQ(ssh.find("s1"), second);
    EXPECT_EQ(telnet.find("s1"), other);
    ssh.release("s1", g2);
    EXPECT_EQ(ssh.find("s1"), nullptr);
    EXPECT_EQ(telnet.take("s1"), other);
    EXPECT_EQ(registry.size(), 0u);
}

// A session whose end the test reports, as a worker does when its connection ends.
class EndingSession final : public SessionWorker
{
public:
    void close() override {}
    void end() { markFinished(); }
};

TEST(SessionRegistry, AnOpenTakesTheIdFromTheSessionThatHeldItAndOneThatAlreadyEndedLeavesAtOnce)
{
    using Sessions = SessionRegistry::Of<EndingSession>;
    struct Case
    {
        const char* name;
        bool taken;     // another session holds the id
        bool endsFirst; // the new session's end comes before it is entered
        bool holdsNew;  // the id names the new session afterwards
    };
    const Case cases[] = {
        {"free id", false, false, true},
        {"taken id replaced", true, false, true},
        {"ended before it was in", false, true, false},
        {"ended before it replaced another", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRegistry registry;
        Sessions sessions = registry.of<EndingSession>("SSH");
        const auto old = std::make_shared<EndingSession>();
        const Sessions::Claim oldClaim = sessions.claim("s1");
        if (c.taken) {
            ASSERT_EQ(sessions.enter(oldClaim, old), nullptr);
            ASSERT_EQ(sessions.find("s1"), old);
        }
        const Sessions::Claim claim = sessions.claim("s1");
        const auto fresh = std::make_shared<EndingSession>();
        if (c.endsFirst) {
            // Its end callback ran while nothing was registered under its claim.
            fresh->end();
            claim.release();
        }
        // The session that held the id is handed back to be closed, whether or not the new one
        // is still there.
        EXPECT_EQ(sessions.enter(claim, fresh), c.taken ? old : nullptr);
        EXPECT_EQ(sessions.find("s1"), c.holdsNew ? fresh : nullptr);
        // The old session's end removes nothing it no longer holds.
        oldClaim.release();
        EXPECT_EQ(sessions.find("s1"), c.holdsNew ? fresh : nullptr);
        EXPECT_EQ(registry.size(), c.holdsNew ? 1u : 0u);
    }
}

TEST(WorkerQueue, AClosedQueueRefusesWorkAndLeavesItWithTheCaller)
{
    WorkerQueue<std::unique_ptr<int>> queue;
    EXPECT_TRUE(queue.push(std::make_unique<int>(1)));
    const auto left = queue.close();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(*left.front(), 1);
    auto refused = std::make_unique<int>(2);
    EXPECT_FALSE(queue.push(std::move(refused)));
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(*refused, 2);
    EXPECT_TRUE(queue.take().empty());
}

TEST(SessionWorker, FinishedComesOnlyAfterTheReport)
{
    class Reporting final : public SessionWorker
    {
    public:
        void close() override {}
        void end(std::atomic<bool>& endedDuringReport, std::atomic<bool>& finishedDuringReport)
        {
            markFinished({}, [&] {
                endedDuringReport = ended();
                finishedDuringReport = finished();
            });
        }
    };
    Reporting s;
    std::atomic<bool> endedDuring{false}, finishedDuring{true};
    s.end(endedDuring, finishedDuring);
    EXPECT_TRUE(endedDuring);
    EXPECT_FALSE(finishedDuring);
    EXPECT_TRUE(s.waitFinished(0ms));
}

} // namespace
} // namespace velkor::native
