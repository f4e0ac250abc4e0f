#pragma once

#include <coroutine>
#include <deque>
#include <memory>

namespace velkor {

// Lets asynchronous tasks on one thread take turns at a resource: `auto guard = co_await m.lock();`
// waits until every earlier holder has released it, in the order they asked. Guards may outlive the
// mutex (a task still suspended when its owner goes); the waiters left then are never resumed.
class AsyncMutex
{
    struct State
    {
        bool locked = false;
        std::deque<std::coroutine_handle<>> waiters;
    };

public:
    class [[nodiscard]] Guard
    {
    public:
        Guard() = default;
        explicit Guard(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        Guard(Guard&& other) noexcept = default;
        Guard& operator=(Guard&& other) noexcept
        {
            if (this != &other) {
                unlock();
                m_state = std::move(other.m_state);
            }
            return *this;
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { unlock(); }

        // Hands the turn to the next waiter, or frees the mutex.
        void unlock();

    private:
        std::shared_ptr<State> m_state;
    };

    class Awaiter
    {
    public:
        explicit Awaiter(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        bool await_ready() noexcept;
        void await_suspend(std::coroutine_handle<> handle) { m_state->waiters.push_back(handle); }
        Guard await_resume() noexcept { return Guard(m_state); }

    private:
        std::shared_ptr<State> m_state;
    };

    Awaiter lock() { return Awaiter(m_state); }
    bool isLocked() const { return m_state->locked; }

private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace velkor
