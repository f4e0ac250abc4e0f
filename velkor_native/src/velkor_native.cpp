// The C entry points of the native library. Everything behind them lives in the core (src/core).

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "contract/ContractHash.h"
#include "contract/NativeEntryPoints.h"
#include "core/Runtime.h"
#include "tunnel/WgClock.h"

using velkor::native::Runtime;

namespace {

// Takes the buffer's full capacity, not the used length, so bytes past the end of the request are
// wiped too. A null buffer is a no-op.
void freeRequest(std::uint8_t* req, std::int32_t cap)
{
    if (!req)
        return;
    // Requests carry passwords and keys; leave none of it in freed memory.
    if (cap > 0) {
        // Without volatile the compiler could drop these writes as dead stores, since the memory
        // is freed right after.
        volatile std::uint8_t* p = req;
        for (std::int32_t i = 0; i < cap; ++i)
            p[i] = 0;
    }
    std::free(req);
}

void shutdownHook(void*)
{
    try {
        Runtime::global().shutdown();
    } catch (...) {
    }
}

} // namespace

extern "C" {

// Owns req on every path: rejected, dispatched or thrown, the buffer is wiped and freed before
// returning, so the caller must not touch it again and no pointer into it may outlive the dispatch
// call.
VELKOR_NATIVE_EXPORT void velkor_native_dispatch(int32_t op, int64_t reply_port, uint8_t* req, int32_t cap,
                                                 int32_t len)
{
    try {
        Runtime& runtime = Runtime::global();
        // A null req passes only with len 0; len 5 with cap 4 is rejected.
        if (len < 0 || cap < 0 || len > cap || (len > 0 && !req))
            runtime.reject(op, reply_port,
                           "malformed request frame (length " + std::to_string(len) + ", capacity " +
                               std::to_string(cap) + ")");
        else
            runtime.dispatch(op, reply_port, req, static_cast<std::size_t>(len));
    } catch (...) {
        // Nothing may unwind into the caller; a call lost here ends by the app's own means.
    }
    freeRequest(req, cap);
}

VELKOR_NATIVE_EXPORT uint8_t* velkor_native_buffer_alloc(int32_t cap)
{
    if (cap < 0)
        return nullptr;
    // Zero asks for one byte because malloc(0) may return null, which would look like a failed
    // allocation.
    return static_cast<uint8_t*>(std::malloc(cap > 0 ? static_cast<std::size_t>(cap) : 1));
}

VELKOR_NATIVE_EXPORT uint8_t* velkor_native_buffer_resize(uint8_t* buf, int32_t old_cap, int32_t new_cap)
{
    if (new_cap < 0 || old_cap < 0)
        return nullptr;
    // A new block rather than realloc, which could move the data and release the old copy unwiped.
    // If this fails, the old buffer is untouched and still the caller's.
    auto* grown = static_cast<uint8_t*>(std::malloc(new_cap > 0 ? static_cast<std::size_t>(new_cap) : 1));
    if (!grown)
        return nullptr;
    if (buf) {
        // Copies the smaller capacity: 64 bytes both when growing 64 to 256 and when shrinking 256
        // to 64.
        std::memcpy(grown, buf, static_cast<std::size_t>(old_cap < new_cap ? old_cap : new_cap));
        freeRequest(buf, old_cap);
    }
    return grown;
}

VELKOR_NATIVE_EXPORT int32_t velkor_native_content_hash(void)
{
    return static_cast<int32_t>(velkor::contract::kContentHash);
}

VELKOR_NATIVE_EXPORT void velkor_native_register_post(velkor_post_fn fn)
{
    // With a null fn the callback returns false, so posts report failure instead of calling
    // through null.
    Runtime::global().setPost([fn](std::int64_t port, const std::uint8_t* msg, std::size_t len) {
        return fn && fn(port, msg, static_cast<intptr_t>(len));
    });
}

VELKOR_NATIVE_EXPORT intptr_t velkor_native_init_messaging(void* data)
{
    // The post function is all the messaging this library needs; the data only confirms the app's
    // contract, which the content hash already checked.
    const auto* messaging = static_cast<const velkor_messaging_data*>(data);
    // The size is tested first so that content_hash is read only from a struct large enough to
    // hold it; null or a shorter struct is accepted.
    if (messaging && messaging->struct_size >= static_cast<int32_t>(sizeof(velkor_messaging_data)) &&
        messaging->content_hash != static_cast<int32_t>(velkor::contract::kContentHash))
        return -1;
    return 0;
}

VELKOR_NATIVE_EXPORT velkor_native_shutdown_fn velkor_native_shutdown_hook(void)
{
    return &shutdownHook;
}

VELKOR_NATIVE_EXPORT void velkor_native_bench_stream(int64_t sink_port, int32_t count, int32_t size)
{
    Runtime& runtime = Runtime::global();
    auto services = runtime.services();
    runtime.pool().submit([services, sink_port, count, size] {
        velkor::native::WireWriter w(velkor::native::Action::Success);
        w.putBytes(velkor::native::Bytes(static_cast<std::size_t>(size > 0 ? size : 0), 0x2a));
        const auto event = std::move(w).bytes();
        // The message is encoded once and posted count times; the first failed post ends the job
        // without the closing one-byte message.
        for (int32_t i = 0; i < count; ++i)
            if (!services->poster.post(sink_port, event))
                return;
        services->poster.post(sink_port, velkor::native::Bytes{2});
    });
}

VELKOR_NATIVE_EXPORT void velkor_native_test_advance_tunnel_clock(int64_t ms)
{
    velkor::native::wg::Clock::advance(std::chrono::milliseconds(ms));
}

} // extern "C"
