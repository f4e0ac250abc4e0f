#pragma once

#include <stdint.h>

/* The C entry points of the native library, by symbol name. The app's bridge looks each of them up;
 * the library and the test fake define them. */

#ifdef __cplusplus
extern "C" {
#endif

/* Copies msg; returns false when the port is closed (the message is then dropped). */
typedef bool (*velkor_post_fn)(int64_t port, const uint8_t* msg, intptr_t len);

typedef void (*velkor_native_dispatch_fn)(int32_t op, int64_t reply_port, uint8_t* req, int32_t cap,
                                          int32_t len);
typedef uint8_t* (*velkor_native_buffer_alloc_fn)(int32_t cap);
typedef uint8_t* (*velkor_native_buffer_resize_fn)(uint8_t* buf, int32_t old_cap, int32_t new_cap);
typedef int32_t (*velkor_native_content_hash_fn)(void);
typedef void (*velkor_native_register_post_fn)(velkor_post_fn fn);
typedef intptr_t (*velkor_native_init_messaging_fn)(void* data);
typedef void (*velkor_native_shutdown_fn)(void*);
typedef velkor_native_shutdown_fn (*velkor_native_shutdown_hook_fn)(void);

/* What the app hands to velkor_native_init_messaging. */
typedef struct velkor_messaging_data
{
    int32_t struct_size;  /* sizeof(velkor_messaging_data) */
    int32_t content_hash; /* the app's contract hash */
} velkor_messaging_data;

/* Benchmark-only, not part of the contract: posts `count` byte events of `size` bytes and then an
 * end message to `sink_port` from a worker thread. */
typedef void (*velkor_native_bench_stream_fn)(int64_t sink_port, int32_t count, int32_t size);

/* Test-only, not part of the contract: moves the App Tunnel's timer clock forward by `ms`
 * milliseconds, so that tests see what the protocol's minutes-long timers do. */
typedef void (*velkor_native_test_advance_tunnel_clock_fn)(int64_t ms);

#ifdef __cplusplus
}
#endif

#if defined(_WIN32)
#define VELKOR_NATIVE_EXPORT __declspec(dllexport)
#else
#define VELKOR_NATIVE_EXPORT __attribute__((visibility("default")))
#endif
