#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace velkor::native {

// Threads for calls that hold no session (key generation, file operations that connect per call).
// It grows while every thread is busy, up to a ceiling, so one slow connect does not hold up the
// others; idle threads end after a while.
class WorkerPool
{
public:
    explicit WorkerPool(std::size_t maxThreads = 64,
                        std::chrono::milliseconds idleTimeout = std::chrono::seconds(30));
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Never blocks. False once stopped (the task is dropped).
    bool submit(std::function<void()> task);
    // Takes no new tasks, drops queued ones, and waits up to `grace` for running ones.
    void stop(std::chrono::milliseconds grace);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_exited;
    std::deque<std::function<void()>> m_queue;
    std::size_t m_maxThreads;
    std::chrono::milliseconds m_idleTimeout;
    std::size_t m_threads = 0;
    std::size_t m_idle = 0;
    bool m_stopped = false;
};

} // namespace velkor::native
