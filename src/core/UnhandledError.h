#pragma once

#include <exception>
#include <string>
#include <utility>

#include <qcorotask.h>

#include "core/Result.h"
#include "core/StackTrace.h"

namespace velkor {

// An error that no code here handles: raised so that it ends in the guarded run, which records it
// as a crash together with the stack of the place where it was raised.
class UnhandledError : public std::exception
{
public:
    explicit UnhandledError(Error error, int skipFrames = 0);

    const char* what() const noexcept override { return m_what.c_str(); }
    const Error& error() const { return m_error; }
    const StackTrace& stack() const { return m_stack; }

private:
    Error m_error;
    std::string m_what;
    StackTrace m_stack;
};

[[noreturn]] void raiseUnhandled(Error error);

// The value, or the error raised for the guarded run.
template<typename T> T valueOrRaise(Result<T>&& result)
{
    if (!result)
        raiseUnhandled(result.error());
    return std::move(result).value();
}

inline void raiseOnError(const Result<void>& result)
{
    if (!result)
        raiseUnhandled(result.error());
}

// For a task nobody awaits whose failure must still be recorded: spawn(raisingFailure(save())).
template<typename T> QCoro::Task<T> raisingFailure(QCoro::Task<Result<T>> task)
{
    co_return valueOrRaise(co_await std::move(task));
}

inline QCoro::Task<void> raisingFailure(QCoro::Task<Result<void>> task)
{
    raiseOnError(co_await std::move(task));
}

} // namespace velkor
