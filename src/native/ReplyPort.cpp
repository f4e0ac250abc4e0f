/*
 * Catches the first message on a port of its own and resumes the coroutine waiting for it.
 */
#include "native/ReplyPort.h"

#include "native/NativePorts.h"

namespace velkor::detail {

ReplyPort::ReplyPort() : m_state(std::make_shared<State>())
{
    std::weak_ptr<State> weak = m_state;
    m_state->port = NativePorts::open([weak](QByteArray message) {
        auto state = weak.lock();
        if (!state || state->message)
            return;
        NativePorts::close(state->port);
        // Stored before resuming, because await_resume moves it out. The locked state survives
        // even if the coroutine destroys this ReplyPort.
        state->message = std::move(message);
        if (auto waiter = std::exchange(state->waiter, {}))
            waiter.resume();
    });
}

ReplyPort::~ReplyPort()
{
    NativePorts::close(m_state->port);
}

} // namespace velkor::detail
