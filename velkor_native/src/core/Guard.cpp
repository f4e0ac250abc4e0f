/*
 * Runs a task and, when it threw, publishes the message through a thread-local pointer while the
 * task's captures are destroyed, so that handles released there can ask why they went unanswered.
 */
#include "core/Guard.h"

#include <exception>

#include "core/PanicLog.h"

namespace velkor::native {

namespace {
thread_local const std::string* t_panic = nullptr;
}

const std::string* currentPanic() noexcept
{
    return t_panic;
}

std::optional<std::string> panicOfAbandoned(std::string_view opName)
{
    if (t_panic)
        return *t_panic;
    if (std::uncaught_exceptions() > 0)
        return "an unexpected exception ended " + std::string(opName);
    return std::nullopt;
}

std::string runGuarded(std::function<void()>& task, PanicLog& log, std::string_view where) noexcept
{
    std::string message;
    try {
        task();
    } catch (const std::exception& e) {
        message = e.what();
        // An empty message means success below, so an exception without text needs one.
        if (message.empty())
            message = "unexpected exception";
    } catch (...) {
        message = "unexpected exception of an unknown type";
    }
    if (message.empty()) {
        try {
            task = nullptr;
        } catch (...) {
        }
        return message;
    }
    log.write(where, message);
    const std::string* outer = t_panic;
    // The pointer is lent only while message lives; putting outer back afterwards keeps the panic
    // of an enclosing guard on this thread.
    t_panic = &message;
    try {
        task = nullptr;
    } catch (...) {
    }
    t_panic = outer;
    return message;
}

} // namespace velkor::native
