// A stand-in for the native library with the same entry points, whose replies a test scripts. It
// gives the answers a real library never would: panics, unknown actions, bad UTF-8, a wrong content
// hash, no reply at all. Built twice: complete, and without one entry (VELKOR_FAKE_WITHOUT_RESIZE).

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "contract/ContractHash.h"
#include "contract/NativeEntryPoints.h"
#include "fakes/FakeNativeScript.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One scripted answer. deliver() treats 0 and 2 specially and sends any other target to the sink.
struct Scripted
{
    int32_t
        target; // 0: the call's reply port, 1: the stream's sink, 2: the reply port with the request appended
    Bytes message;
};

// A call with all it needs to be answered later: both ports, its own copy of the script and the
// request bytes. It outlives the request buffer, which dispatch frees before it answers.
struct HeldCall
{
    int64_t replyPort;
    int64_t sinkPort;
    std::vector<Scripted> messages;
    Bytes request;
};

// All that the entry points share, guarded by mutex. The mutex is not recursive, so messages are
// posted after it is released; a post function may then call back into the library.
struct State
{
    std::mutex mutex;
    velkor_post_fn post = nullptr;
    int32_t contentHash = static_cast<int32_t>(velkor::contract::kContentHash);
    std::map<int32_t, std::vector<Scripted>> scripts;
    std::map<int32_t, Bytes> lastRequest;
    std::vector<HeldCall> held;
    // While true, dispatch puts calls into held instead of answering them.
    bool hold = false;
    bool fromThread = false;
    int32_t dispatches = 0;
    int32_t messagingCalls = 0;
    int32_t shutdowns = 0;
};

State& state()
{
    // Allocated once and not deleted, so the shutdown hook and detached answer threads can still
    // use it while the process exits.
    static State* s = new State;
    return *s;
}

// The sink of a stream request is its last argument: a text of decimal digits.
int64_t sinkOf(const Bytes& req)
{
    // Tries each possible text length k, from 1 to 19 digits (the longest positive int64), and
    // accepts the one whose four bytes before the text hold k itself. A request ending in 02 00 00
    // 00 '4' '2' fails at k = 1, matches at k = 2 and gives port 42.
    for (std::size_t k = 1; k <= 19 && k + 4 <= req.size(); ++k) {
        const std::size_t at = req.size() - k - 4;
        const auto n = velkor::contract::loadLe<int32_t>(req.data() + at);
        if (n != static_cast<int32_t>(k))
            continue;
        int64_t port = 0;
        bool digits = true;
        for (std::size_t i = req.size() - k; i < req.size(); ++i) {
            if (req[i] < '0' || req[i] > '9')
                digits = false;
            port = port * 10 + (req[i] - '0');
        }
        if (digits)
            return port;
    }
    // No trailing digit text, as in a request without a stream; port numbers read here are never
    // negative, so -1 is distinct.
    return -1;
}

void deliver(velkor_post_fn post, const HeldCall& call)
{
    for (const auto& m : call.messages) {
        // The request bytes go behind the scripted prefix, so concurrent calls of one op can be
        // told apart by their answers.
        if (m.target == 2) {
            Bytes echo = m.message;
            echo.insert(echo.end(), call.request.begin(), call.request.end());
            post(call.replyPort, echo.data(), static_cast<intptr_t>(echo.size()));
        } else {
            post(m.target == 0 ? call.replyPort : call.sinkPort, m.message.data(),
                 static_cast<intptr_t>(m.message.size()));
        }
    }
}

// Takes the call by value because the detached thread must own its data after the caller has
// returned. Without a registered post function the answers are dropped.
void answer(HeldCall call, bool fromThread)
{
    velkor_post_fn post = state().post;
    if (!post)
        return;
    if (fromThread)
        std::thread([post, call = std::move(call)] { deliver(post, call); }).detach();
    else
        deliver(post, call);
}

// Leaves a line in VELKOR_FAKE_SHUTDOWN_FILE, so that a test can see the hook ran (and how often).
void shutdownHook(void*)
{
    std::lock_guard lock(state().mutex);
    ++state().shutdowns;
    // Opened for appending, so the number of lines is the number of runs. Without the variable the
    // run is just counted.
    if (const char* path = std::getenv("VELKOR_FAKE_SHUTDOWN_FILE")) {
        if (FILE* f = std::fopen(path, "a")) {
            std::fputs("shutdown\n", f);
            std::fclose(f);
        }
    }
}

} // namespace

extern "C" {

VELKOR_NATIVE_EXPORT void velkor_native_dispatch(int32_t op, int64_t reply_port, uint8_t* req, int32_t cap,
                                                 int32_t len)
{
    State& s = state();
    HeldCall call;
    bool fromThread = false;
    {
        std::lock_guard lock(s.mutex);
        ++s.dispatches;
        Bytes request(req, req + (len > 0 ? len : 0));
        // The script is copied now: messages added later do not reach a call already held. An op
        // without a script gets an empty list, and so no answer.
        call = HeldCall{reply_port, sinkOf(request), s.scripts[op], request};
        s.lastRequest[op] = std::move(request);
        fromThread = s.fromThread;
        if (s.hold) {
            s.held.push_back(std::move(call));
            // Emptied so that the check below finds no messages and leaves the answer to
            // velkor_fake_release_reversed.
            call = {};
        }
    }
    (void)cap;
    // Dispatch takes ownership of the request buffer, which must come from the malloc-based alloc
    // and resize entries here. The bytes were copied above.
    std::free(req);
    if (!call.messages.empty())
        answer(std::move(call), fromThread);
}

VELKOR_NATIVE_EXPORT uint8_t* velkor_native_buffer_alloc(int32_t cap)
{
    // At least one byte is asked for, since malloc(0) may return null, which would look like a
    // failed allocation.
    return static_cast<uint8_t*>(std::malloc(cap > 0 ? static_cast<std::size_t>(cap) : 1));
}

#ifndef VELKOR_FAKE_WITHOUT_RESIZE
VELKOR_NATIVE_EXPORT uint8_t* velkor_native_buffer_resize(uint8_t* buf, int32_t, int32_t new_cap)
{
    // A size of zero is raised to one because realloc to zero may free the buffer. The contents
    // and the ownership move to the returned pointer.
    return static_cast<uint8_t*>(std::realloc(buf, new_cap > 0 ? static_cast<std::size_t>(new_cap) : 1));
}
#endif

VELKOR_NATIVE_EXPORT int32_t velkor_native_content_hash(void)
{
    std::lock_guard lock(state().mutex);
    return state().contentHash;
}

VELKOR_NATIVE_EXPORT void velkor_native_register_post(velkor_post_fn fn)
{
    std::lock_guard lock(state().mutex);
    state().post = fn;
}

VELKOR_NATIVE_EXPORT intptr_t velkor_native_init_messaging(void*)
{
    std::lock_guard lock(state().mutex);
    ++state().messagingCalls;
    return 0;
}

VELKOR_NATIVE_EXPORT velkor_native_shutdown_fn velkor_native_shutdown_hook(void)
{
    return &shutdownHook;
}

// The script.

VELKOR_NATIVE_EXPORT void velkor_fake_reset(void)
{
    // The post function and the messaging and shutdown counts are kept: a bridge that registered
    // before the reset can still be answered after it.
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.contentHash = static_cast<int32_t>(velkor::contract::kContentHash);
    s.scripts.clear();
    s.lastRequest.clear();
    s.held.clear();
    s.hold = false;
    s.fromThread = false;
    s.dispatches = 0;
}

VELKOR_NATIVE_EXPORT void velkor_fake_script(int32_t op, int32_t target, const uint8_t* msg, int32_t len)
{
    std::lock_guard lock(state().mutex);
    state().scripts[op].push_back(Scripted{target, Bytes(msg, msg + len)});
}

VELKOR_NATIVE_EXPORT void velkor_fake_set_content_hash(int32_t hash)
{
    std::lock_guard lock(state().mutex);
    state().contentHash = hash;
}

VELKOR_NATIVE_EXPORT void velkor_fake_hold_replies(bool hold)
{
    std::lock_guard lock(state().mutex);
    state().hold = hold;
}

VELKOR_NATIVE_EXPORT void velkor_fake_post_from_thread(bool on)
{
    std::lock_guard lock(state().mutex);
    state().fromThread = on;
}

VELKOR_NATIVE_EXPORT int32_t velkor_fake_release_reversed(void)
{
    std::vector<HeldCall> held;
    bool fromThread = false;
    {
        std::lock_guard lock(state().mutex);
        // Takes the whole list in one step, so a call dispatched while these are being answered
        // lands in a new list. The hold flag stays as it was.
        held.swap(state().held);
        fromThread = state().fromThread;
    }
    // With fromThread on, each call gets a thread of its own, so newest first is then the order in
    // which the threads start.
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        answer(*it, fromThread);
    return static_cast<int32_t>(held.size());
}

VELKOR_NATIVE_EXPORT int32_t velkor_fake_dispatch_count(void)
{
    std::lock_guard lock(state().mutex);
    return state().dispatches;
}

VELKOR_NATIVE_EXPORT int32_t velkor_fake_messaging_count(void)
{
    std::lock_guard lock(state().mutex);
    return state().messagingCalls;
}

VELKOR_NATIVE_EXPORT int32_t velkor_fake_last_request(int32_t op, uint8_t* out, int32_t cap)
{
    std::lock_guard lock(state().mutex);
    const auto it = state().lastRequest.find(op);
    if (it == state().lastRequest.end())
        return -1;
    // The full length is returned even when cap is smaller, so a caller can ask with a null buffer
    // first and then allocate. An empty request gives 0, unlike the -1 for none.
    const auto n = static_cast<int32_t>(it->second.size());
    if (out && cap > 0)
        std::memcpy(out, it->second.data(), static_cast<std::size_t>(n < cap ? n : cap));
    return n;
}

} // extern "C"
