/*
 * Sends one stream's events and its single closing message through the shared poster. end, error
 * and panic all go through close, where the first to clear the open flag wins. The mutex is held
 * across each post, so messages leave in order and none follows the closing one.
 */
#include "core/StreamState.h"

#include <string>

#include "core/Guard.h"
#include "core/RuntimeServices.h"

namespace velkor::native {

Bytes textMessage(Action action, std::string_view text)
{
    WireWriter w(action);
    w.putText(text);
    return std::move(w).bytes();
}

Bytes errorMessage(std::string_view text, ErrorKind kind)
{
    WireWriter w(Action::Error);
    w.putText(text);
    w.putU8(static_cast<std::uint8_t>(kind));
    return std::move(w).bytes();
}

StreamState::StreamState(std::shared_ptr<RuntimeServices> services, const contract::OpInfo& op,
                         std::int64_t port)
    : m_services(std::move(services)), m_op(op), m_port(port)
{}

StreamState::~StreamState()
{
    if (!isOpen())
        return;
    // Building the message can throw, and an exception leaving a destructor would end the program.
    try {
        if (const auto p = panicOfAbandoned(m_op.name))
            panic(*p);
        else
            error(std::string(m_op.name) + " ended its stream without closing it");
    } catch (...) {
    }
}

bool StreamState::event(std::span<const std::uint8_t> message)
{
    std::lock_guard lock(m_mutex);
    if (!m_open || !m_listening)
        return false;
    // A failed post ends listening but leaves the stream open: later events return false, and a
    // later close still returns true without posting.
    if (!m_services->poster.post(m_port, message))
        m_listening = false;
    return m_listening;
}

bool StreamState::close(const Bytes& message)
{
    std::lock_guard lock(m_mutex);
    if (!m_open)
        return false;
    m_open = false;
    if (m_listening)
        m_services->poster.post(m_port, message);
    return true;
}

bool StreamState::end()
{
    return close(Bytes{static_cast<std::uint8_t>(Action::End)});
}
bool StreamState::error(std::string_view message, ErrorKind kind)
{
    return close(errorMessage(message, kind));
}
bool StreamState::panic(std::string_view message)
{
    return close(textMessage(Action::Panic, message));
}

// Closes without a message, so the destructor finds nothing left to report.
void StreamState::drop()
{
    std::lock_guard lock(m_mutex);
    m_open = false;
}

bool StreamState::isOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_open;
}

bool StreamState::isWanted() const
{
    std::lock_guard lock(m_mutex);
    return m_open && m_listening;
}

} // namespace velkor::native
