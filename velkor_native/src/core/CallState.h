#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "contract/NativeContract.h"
#include "core/Outcome.h"
#include "core/Watchdog.h"
#include "core/Wire.h"

namespace velkor::native {

struct RuntimeServices;
class StreamState;

// The library's end of one call's reply port: exactly one reply goes out, whoever sends it first
// (the handler, the time-out, or the destructor of the last handle). Thread-safe.
class CallState : public std::enable_shared_from_this<CallState>
{
public:
    CallState(std::shared_ptr<RuntimeServices> services, const contract::OpInfo& op, std::int64_t port,
              std::shared_ptr<StreamState> stream);
    // Unanswered: an error reply (a panic while a guarded task unwinds).
    ~CallState();
    CallState(const CallState&) = delete;
    CallState& operator=(const CallState&) = delete;

    // After the time-out the call fails with "<name> timed out after N s".
    void armTimeout(std::chrono::milliseconds timeout);

    // Each returns false when the call had its reply already.
    bool succeed(const Bytes& message); // action byte included
    bool fail(std::string_view message, ErrorKind kind = ErrorKind::Protocol);
    bool panic(std::string_view message);
    bool answered() const { return m_answered.load(std::memory_order_acquire); }
    const contract::OpInfo& op() const { return m_op; }

private:
    bool answer(const Bytes& message, bool success);

    std::shared_ptr<RuntimeServices> m_services;
    const contract::OpInfo& m_op;
    const std::int64_t m_port;
    std::shared_ptr<StreamState> m_stream;
    std::atomic<bool> m_answered{false};
    std::mutex m_timeoutMutex;
    bool m_timeoutArmed = false;
    Watchdog::Key m_timeoutKey{};
};

// The failure reply of an operation: an error text, or for an operation without error replies its
// map with "ok" "0" and the text as "message". `op` may be null (an unknown operation).
Bytes failureMessage(const contract::OpInfo* op, std::string_view message,
                     ErrorKind kind = ErrorKind::Protocol);

} // namespace velkor::native
