#include "core/WorkerPool.h"

#include <thread>

#include <openssl/crypto.h>

namespace velkor::native {

WorkerPool::WorkerPool(std::size_t maxThreads, std::chrono::milliseconds idleTimeout)
    : m_maxThreads(maxThreads == 0 ? 1 : maxThreads), m_idleTimeout(idleTimeout)
{}

WorkerPool::~WorkerPool()
{
    stop(std::chrono::milliseconds::max());
}

bool WorkerPool::submit(std::function<void()> task)
{
    std::unique_lock lock(m_mutex);
    if (m_stopped)
        return false;
    m_queue.push_back(std::move(task));
    if (m_idle >= m_queue.size()) {
        m_work.notify_one();
        return true;
    }
    if (m_threads < m_maxThreads) {
        ++m_threads;
        // Detached: stop() waits for the count, and the pool outlives its threads.
        std::thread([this] { run(); }).detach();
    }
    return true;
}

void WorkerPool::stop(std::chrono::milliseconds grace)
{
    std::unique_lock lock(m_mutex);
    m_stopped = true;
    m_queue.clear();
    m_work.notify_all();
    if (grace == std::chrono::milliseconds::max())
        m_exited.wait(lock, [this] { return m_threads == 0; });
    else
        m_exited.wait_for(lock, grace, [this] { return m_threads == 0; });
}

void WorkerPool::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_queue.empty() && !m_stopped) {
            ++m_idle;
            const bool woke =
                m_work.wait_for(lock, m_idleTimeout, [this] { return !m_queue.empty() || m_stopped; });
            --m_idle;
            if (!woke)
                break;
        }
        if (m_stopped || m_queue.empty())
            break;
        auto task = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        try {
            task();
            task = nullptr;
        } catch (...) {
            // Tasks come guarded; this only keeps a stray exception from ending the process.
        }
        lock.lock();
    }
    // Counted out only once its OpenSSL state is gone: whoever waits for the count (a runtime's
    // end, then the process's exit and OpenSSL's exit handler) must not meet it still freeing that.
    lock.unlock();
    OPENSSL_thread_stop();
    lock.lock();
    --m_threads;
    m_exited.notify_all();
}

} // namespace velkor::native
