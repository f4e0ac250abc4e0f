#pragma once

#include <chrono>

namespace velkor::native {

// Session workers are detached threads; one may still be saying goodbye to its server when the
// process exits. The exit then waits for them (at most `limit`), before the crypto libraries they
// use are torn down by their own exit handlers: the wait is registered after those, so it runs
// first.
class ExitWait
{
public:
    static constexpr std::chrono::milliseconds limit{3000};

    // Held by a worker for as long as it runs, and released last on the worker's own thread:
    // the release also frees that thread's OpenSSL state.
    class Running
    {
    public:
        Running();
        ~Running();
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
    };

    // Workers running now.
    static int running();
};

} // namespace velkor::native
