#pragma once

#include <concepts>
#include <functional>
#include <string>
#include <utility>

#include "core/Outcome.h"

namespace velkor::native {

// Where a terminal session's error goes: the message and its kind. Takes a callable of the
// message alone too (the kind is then dropped) and called without a kind it reports Protocol.
class TerminalErrorCallback
{
public:
    TerminalErrorCallback() = default;
    template<typename F>
    requires std::invocable<F&, const std::string&, ErrorKind> TerminalErrorCallback(F f) : m_fn(std::move(f))
    {}
    template<typename F>
    requires(std::invocable<F&, const std::string&> && !std::invocable<F&, const std::string&, ErrorKind>)
        TerminalErrorCallback(F f)
        : m_fn([f = std::move(f)](const std::string& m, ErrorKind) mutable { f(m); })
    {}

    void operator()(const std::string& message, ErrorKind kind = ErrorKind::Protocol) const
    {
        m_fn(message, kind);
    }
    explicit operator bool() const { return static_cast<bool>(m_fn); }

private:
    std::function<void(const std::string&, ErrorKind)> m_fn;
};

// Where a terminal session (SSH shell or Telnet) sends its output. Exactly one of error, panic
// and end is called, once, from the session's worker thread; output returns false when nobody
// listens any more, which ends the session. panic reports an unexpected exception of the worker
// (error is used when it is not set).
struct TerminalStreamCallbacks
{
    std::function<bool(std::string chunk)> output;
    TerminalErrorCallback error;
    std::function<void()> end;
    std::function<void(const std::string& message)> panic;
};

} // namespace velkor::native
