#pragma once

#include <stdint.h>

// The fake library's scripting entries, beside the native entry points.
extern "C" {
typedef void (*velkor_fake_reset_fn)(void);
// Each call of `op` posts the scripted messages in the order added: target 0 to the call's reply
// port, 1 to the stream's sink, 2 to the reply port with the call's request bytes appended (so each
// call gets an answer of its own). An op without a script never answers.
typedef void (*velkor_fake_script_fn)(int32_t op, int32_t target, const uint8_t* msg, int32_t len);
typedef void (*velkor_fake_set_content_hash_fn)(int32_t hash);
// While on, calls are kept unanswered; release_reversed then answers them newest first.
typedef void (*velkor_fake_hold_replies_fn)(bool hold);
typedef int32_t (*velkor_fake_release_reversed_fn)(void);
// Answers from a thread of the fake's own instead of inside dispatch.
typedef void (*velkor_fake_post_from_thread_fn)(bool on);
typedef int32_t (*velkor_fake_dispatch_count_fn)(void);
typedef int32_t (*velkor_fake_messaging_count_fn)(void);
// Copies the last request of `op` (up to cap bytes); its length, or -1 when none came.
typedef int32_t (*velkor_fake_last_request_fn)(int32_t op, uint8_t* out, int32_t cap);
}
