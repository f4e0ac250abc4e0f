#pragma once

#include <coroutine>
#include <memory>
#include <optional>

#include <QByteArray>

namespace velkor::detail {

// A port that takes one message, the reply of a call: `co_await port.message()`. It closes when the
// message came, or when it is destroyed first (a call whose awaiting task went away).
class ReplyPort
{
public:
    ReplyPort();
    ~ReplyPort();
    ReplyPort(const ReplyPort&) = delete;
    ReplyPort& operator=(const ReplyPort&) = delete;

    qint64 port() const { return m_state->port; }

private:
    struct State
    {
        qint64 port = 0;
        std::optional<QByteArray> message;
        std::coroutine_handle<> waiter;
    };

public:
    struct Awaiter
    {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->message.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { state->waiter = waiter; }
        QByteArray await_resume() { return std::move(*state->message); }
    };
    Awaiter message() const { return Awaiter{m_state}; }

private:
    std::shared_ptr<State> m_state;
};

} // namespace velkor::detail
