#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "contract/NativeContract.h"
#include "core/Outcome.h"
#include "core/Wire.h"

namespace velkor::native {

struct RuntimeServices;

// The library's end of one stream sink: events until exactly one closing message (end, error or
// panic), nothing after it. Thread-safe; messages of one stream go out in the order they are sent.
class StreamState
{
public:
    StreamState(std::shared_ptr<RuntimeServices> services, const contract::OpInfo& op, std::int64_t port);
    // Still open: the stream is closed with an error (a panic while a guarded task unwinds).
    ~StreamState();
    StreamState(const StreamState&) = delete;
    StreamState& operator=(const StreamState&) = delete;

    // An encoded event (action byte included). False when the stream is closed or the app no longer
    // listens (it cancelled its subscription), so the producer can stop.
    bool event(std::span<const std::uint8_t> message);
    bool end();
    bool error(std::string_view message, ErrorKind kind = ErrorKind::Protocol);
    bool panic(std::string_view message);
    // The call failed: the app never listens, so nothing more is sent.
    void drop();

    bool isOpen() const;
    // Open and the app still listening.
    bool isWanted() const;
    std::int64_t port() const { return m_port; }
    const contract::OpInfo& op() const { return m_op; }

private:
    bool close(const Bytes& message);

    std::shared_ptr<RuntimeServices> m_services;
    const contract::OpInfo& m_op;
    const std::int64_t m_port;
    mutable std::mutex m_mutex;
    bool m_open = true;
    bool m_listening = true;
};

Bytes textMessage(Action action, std::string_view text);
// An error reply or stream error: its text, then the kind as one byte.
Bytes errorMessage(std::string_view text, ErrorKind kind);

} // namespace velkor::native
