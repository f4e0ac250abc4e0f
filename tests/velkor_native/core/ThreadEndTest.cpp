#include <pthread.h>

#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/SessionWorker.h"
#include "core/WorkerPool.h"

// The process's exit waits for running session workers, a runtime's end for its pool threads;
// then OpenSSL's exit handler frees every thread's OpenSSL lists. A thread that left its own to
// be freed at its very end, after the wait let go, freed them a second time now and then (an
// abort in a busy SSH test run). These threads free them while they still count as running.

namespace velkor::native {
namespace {

using namespace std::chrono_literals;

// The keys that hold a value on the calling thread (glibc answers null for a key nobody made).
std::vector<pthread_key_t> keysSetOnThisThread()
{
    std::vector<pthread_key_t> keys;
    for (pthread_key_t k = 0; k < PTHREAD_KEYS_MAX; ++k)
        if (pthread_getspecific(k))
            keys.push_back(k);
    return keys;
}

// How many values OpenSSL set for a thread, and how many of them are still set as it ends.
using OpenSslValues = std::pair<std::size_t, std::size_t>;
using SeenAtEnd = std::shared_ptr<std::promise<OpenSslValues>>;

// C++ thread-local objects go at a thread's end before the libraries' own thread values.
struct ThreadEndLook
{
    std::vector<pthread_key_t> keys;
    SeenAtEnd seen;
    ~ThreadEndLook()
    {
        if (seen)
            seen->set_value({keys.size(), static_cast<std::size_t>(
                                              std::count_if(keys.begin(), keys.end(), [](pthread_key_t k) {
                                                  return pthread_getspecific(k);
                                              }))});
    }
};

// Uses OpenSSL as a session does, then looks again when the calling thread ends.
void useOpenSslAndLookAtTheThreadsEnd(SeenAtEnd seen)
{
    const std::vector<pthread_key_t> before = keysSetOnThisThread();
    unsigned char bytes[16];
    RAND_bytes(bytes, sizeof bytes);
    thread_local ThreadEndLook look;
    for (pthread_key_t k : keysSetOnThisThread())
        if (std::find(before.begin(), before.end(), k) == before.end())
            look.keys.push_back(k);
    look.seen = std::move(seen);
}

class ThreadEnd : public testing::Test
{
protected:
    // OpenSSL's one-time set-up leaves a mark on the thread that runs it; run here, it leaves the
    // thread under test with values of its own only.
    void SetUp() override
    {
        unsigned char warm[1];
        ASSERT_EQ(RAND_bytes(warm, sizeof warm), 1);
    }
    void expectNothingLeft()
    {
        ASSERT_EQ(values.wait_for(60s), std::future_status::ready);
        const auto [set, leftAtEnd] = values.get();
        ASSERT_GT(set, 0u) << "OpenSSL set no value for the thread";
        EXPECT_EQ(leftAtEnd, 0u);
    }

    SeenAtEnd seen = std::make_shared<std::promise<OpenSslValues>>();
    std::future<OpenSslValues> values = seen->get_future();
};

class CryptoSession final : public SessionWorker
{
public:
    static void start(SeenAtEnd seen)
    {
        launch(
            std::shared_ptr<CryptoSession>(new CryptoSession),
            [seen = std::move(seen)] { useOpenSslAndLookAtTheThreadsEnd(seen); }, "crypto session",
            [](const std::string&) {});
    }
    void close() override {}

private:
    CryptoSession() = default;
};

TEST_F(ThreadEnd, ASessionWorkerFreesItsOpenSslStateBeforeTheExitStopsWaiting)
{
    CryptoSession::start(seen);
    expectNothingLeft();
}

TEST_F(ThreadEnd, APoolThreadFreesItsOpenSslStateBeforeItCountsItselfOut)
{
    WorkerPool pool(1);
    auto ran = std::make_shared<std::promise<void>>();
    ASSERT_TRUE(pool.submit([seen = seen, ran] {
        useOpenSslAndLookAtTheThreadsEnd(seen);
        ran->set_value();
    }));
    // stop drops what has not started yet.
    ASSERT_EQ(ran->get_future().wait_for(60s), std::future_status::ready);
    pool.stop(std::chrono::milliseconds::max());
    expectNothingLeft();
}

} // namespace
} // namespace velkor::native
