/*
 * Runs posted tasks one at a time on a dedicated thread, fed by a queue under one mutex. post
 * appends and wakes the thread, which takes tasks from the front and runs them guarded with the
 * mutex free. stop only sets a flag, so the thread leaves once the queue is empty.
 */
#include "core/SerialWorker.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "core/Guard.h"

namespace velkor::native {

// Shared with the thread, so that a worker destroyed by one of its own tasks stays valid for it.
struct SerialWorker::State
{
    State(std::string n, PanicLog& l) : name(std::move(n)), log(l) {}

    std::string name;
    PanicLog& log;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    bool stopped = false;
};

SerialWorker::SerialWorker(std::string name, PanicLog& log)
    : m_state(std::make_shared<State>(std::move(name), log))
{
    m_thread = std::thread(&SerialWorker::run, m_state);
}

SerialWorker::~SerialWorker()
{
    stop();
    // A thread cannot join itself; when a task destroys its worker, the detached thread goes on
    // with its own share of the state.
    if (isCurrentThread())
        m_thread.detach();
    else if (m_thread.joinable())
        m_thread.join();
}

bool SerialWorker::post(std::function<void()> task)
{
    std::unique_lock lock(m_state->mutex);
    if (m_state->stopped) {
        lock.unlock();
        // Releases the captures after the unlock, since their destructors may run code that posts
        // here again.
        task = nullptr;
        return false;
    }
    m_state->queue.push_back(std::move(task));
    m_state->wake.notify_one();
    return true;
}

void SerialWorker::stop()
{
    std::lock_guard lock(m_state->mutex);
    m_state->stopped = true;
    m_state->wake.notify_one();
}

void SerialWorker::run(std::shared_ptr<State> state)
{
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->wake.wait(lock, [&] { return !state->queue.empty() || state->stopped; });
        if (state->queue.empty())
            return;
        auto task = std::move(state->queue.front());
        state->queue.pop_front();
        lock.unlock();
        runGuarded(task, state->log, state->name);
        lock.lock();
    }
}

} // namespace velkor::native
