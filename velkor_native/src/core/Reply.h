#pragma once

#include <memory>
#include <string_view>
#include <type_traits>

#include "core/CallState.h"
#include "core/Guard.h"
#include "core/NativeTypes.h"
#include "core/Outcome.h"
#include "core/StreamState.h"

namespace velkor::native {

// The reply handle a handler gets for its call. Copyable and thread-safe; copies share one reply,
// and the first answer wins (later ones return false). When the last copy goes without an answer,
// the call fails with "<name> ended without a reply"; the op's time-out fails it sooner.
template<typename Op> class Reply
{
public:
    explicit Reply(std::shared_ptr<CallState> state) : m_state(std::move(state)) {}
    Reply(const Reply&) = default;
    Reply(Reply&&) noexcept = default;
    Reply& operator=(const Reply&) = default;
    Reply& operator=(Reply&&) noexcept = default;
    // A guarded task that threw drops its captures under its panic: a reply it held answers with
    // that panic even while another copy lives on (the dispatch that ran the handler holds one
    // until it returns), which would otherwise end the call later as "ended without a reply".
    ~Reply()
    {
        if (m_state && currentPanic())
            m_state->panic(*currentPanic());
    }

    // Success with the op's reply value (NativeType of its reply tag; a span for bytes).
    template<typename V>
    requires(!std::is_same_v<typename Op::Reply, contract::Unit>) bool ok(const V& value)
    {
        return m_state->succeed(encodeMessage<typename Op::Reply>(Action::Success, value));
    }
    bool ok() requires std::is_same_v<typename Op::Reply, contract::Unit>
    {
        return m_state->succeed(Bytes{static_cast<std::uint8_t>(Action::Success)});
    }
    // An error reply with this text and kind. For the ops without error replies (tunnel ops) this
    // answers their map with "ok" "0" and the text as "message".
    bool error(std::string_view message, ErrorKind kind = ErrorKind::Protocol)
    {
        return m_state->fail(message, kind);
    }
    bool error(const Failure& failure) { return m_state->fail(failure.message, failure.kind); }
    bool panic(std::string_view message) { return m_state->panic(message); }
    bool answered() const { return m_state->answered(); }

private:
    std::shared_ptr<CallState> m_state;
};

// The sink handle of a stream op. Events may be sent before or after the call's reply (the app
// holds early ones until the reply came); exactly one of end, error or panic closes the stream, and
// nothing goes out after it. When the last copy goes while the stream is open, it is closed with an
// error. Copyable and thread-safe.
template<typename Op> class Stream
{
public:
    explicit Stream(std::shared_ptr<StreamState> state) : m_state(std::move(state)) {}

    // False when the stream is closed or the app cancelled its subscription: stop producing.
    template<typename V> bool event(const V& value)
    {
        if (!m_state->isWanted())
            return false;
        return m_state->event(encodeMessage<typename Op::Event>(Action::Success, value));
    }
    // An event already encoded as the op's event message (action byte first): for values too large
    // to copy into a record only to encode it again.
    bool encodedEvent(std::span<const std::uint8_t> message)
    {
        if (!m_state->isWanted())
            return false;
        return m_state->event(message);
    }
    bool end() { return m_state->end(); }
    bool error(std::string_view message, ErrorKind kind = ErrorKind::Protocol)
    {
        return m_state->error(message, kind);
    }
    bool error(const Failure& failure) { return m_state->error(failure.message, failure.kind); }
    bool panic(std::string_view message) { return m_state->panic(message); }
    bool isOpen() const { return m_state->isOpen(); }
    bool isWanted() const { return m_state->isWanted(); }

private:
    std::shared_ptr<StreamState> m_state;
};

} // namespace velkor::native
