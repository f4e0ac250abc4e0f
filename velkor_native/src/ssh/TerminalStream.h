#pragma once

#include <functional>
#include <string>

namespace velkor::native {

// Where a terminal session (SSH shell or Telnet) sends its output. Exactly one of error, panic
// and end is called, once, from the session's worker thread; output returns false when nobody
// listens any more, which ends the session. panic reports an unexpected exception of the worker
// (error is used when it is not set).
struct TerminalStreamCallbacks
{
    std::function<bool(std::string chunk)> output;
    std::function<void(const std::string& message)> error;
    std::function<void()> end;
    std::function<void(const std::string& message)> panic;
};

} // namespace velkor::native
