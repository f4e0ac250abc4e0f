#include "core/ExitWait.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace velkor::native {

namespace {

struct State
{
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
};

// Never destroyed: workers may end after static destruction began.
State& state()
{
    static State* s = new State;
    return *s;
}

void waitAtExit()
{
    State& s = state();
    std::unique_lock lock(s.mutex);
    s.idle.wait_for(lock, ExitWait::limit, [&s] { return s.running == 0; });
}

} // namespace

ExitWait::Running::Running()
{
    // Registered after OpenSSL's own exit handler (its first initialisation registers it), so that
    // it runs before OpenSSL tears itself down.
    static const bool registered = [] {
        OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
        return std::atexit(waitAtExit) == 0;
    }();
    (void)registered;
    State& s = state();
    std::lock_guard lock(s.mutex);
    ++s.running;
}

ExitWait::Running::~Running()
{
    // The worker's own OpenSSL state goes now, while the exit still waits for it. Left to the
    // thread's end it is freed after the count dropped, which can meet OpenSSL's exit handler
    // freeing the same lists: a double free that aborts the process.
    OPENSSL_thread_stop();
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (--s.running == 0)
        s.idle.notify_all();
}

int ExitWait::running()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.running;
}

} // namespace velkor::native
