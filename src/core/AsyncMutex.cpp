#include "core/AsyncMutex.h"

namespace velkor {

bool AsyncMutex::Awaiter::await_ready() noexcept
{
    if (m_state->locked)
        return false;
    m_state->locked = true;
    return true;
}

void AsyncMutex::Guard::unlock()
{
    if (!m_state)
        return;
    std::shared_ptr<State> state = std::move(m_state);
    if (state->waiters.empty()) {
        state->locked = false;
        return;
    }
    // The mutex stays locked: the turn passes straight to the next waiter.
    std::coroutine_handle<> next = state->waiters.front();
    state->waiters.pop_front();
    next.resume();
}

} // namespace velkor
