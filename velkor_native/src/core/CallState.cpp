#include "core/CallState.h"

#include <string>

#include "core/Guard.h"
#include "core/NativeTypes.h"
#include "core/RuntimeServices.h"
#include "core/StreamState.h"

namespace velkor::native {

Bytes failureMessage(const contract::OpInfo* op, std::string_view message, ErrorKind kind)
{
    if (op && op->kind == contract::OpKind::CallNoError)
        return encodeMessage<contract::TextMap>(Action::Success,
                                                TextMap{{"ok", "0"}, {"message", std::string(message)}});
    return errorMessage(message, kind);
}

CallState::CallState(std::shared_ptr<RuntimeServices> services, const contract::OpInfo& op, std::int64_t port,
                     std::shared_ptr<StreamState> stream)
    : m_services(std::move(services)), m_op(op), m_port(port), m_stream(std::move(stream))
{}

CallState::~CallState()
{
    if (answered())
        return;
    try {
        if (const auto p = panicOfAbandoned(m_op.name))
            panic(*p);
        else
            fail(std::string(m_op.name) + " ended without a reply");
    } catch (...) {
    }
}

void CallState::armTimeout(std::chrono::milliseconds timeout)
{
    std::weak_ptr<CallState> weak = weak_from_this();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
    // Under the lock the answer takes before it cancels: a call answered meanwhile (from another
    // thread) leaves nothing behind in the watchdog.
    std::lock_guard lock(m_timeoutMutex);
    if (answered())
        return;
    m_timeoutKey = m_services->watchdog.watch(Watchdog::Clock::now() + timeout, [weak, seconds] {
        if (auto self = weak.lock())
            self->fail(std::string(self->m_op.name) + " timed out after " + std::to_string(seconds) + " s");
    });
    m_timeoutArmed = true;
}

bool CallState::answer(const Bytes& message, bool success)
{
    bool expected = false;
    if (!m_answered.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
        return false;
    {
        std::lock_guard lock(m_timeoutMutex);
        if (m_timeoutArmed)
            m_services->watchdog.cancel(m_timeoutKey);
        m_timeoutArmed = false;
    }
    // A failed call has no stream: the app closes the sink and would drop whatever follows.
    if (!success && m_stream)
        m_stream->drop();
    m_services->poster.post(m_port, message);
    return true;
}

bool CallState::succeed(const Bytes& message)
{
    return answer(message, true);
}

bool CallState::fail(std::string_view message, ErrorKind kind)
{
    // The no-error operations answer a failure with their map, which is a success on the wire; their
    // stream (they have none) is not a concern.
    return answer(failureMessage(&m_op, message, kind), m_op.kind == contract::OpKind::CallNoError);
}

bool CallState::panic(std::string_view message)
{
    return answer(textMessage(Action::Panic, message), false);
}

} // namespace velkor::native
