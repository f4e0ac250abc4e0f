#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <QTemporaryDir>

#include "core/NativeTypes.h"
#include "core/OpTable.h"
#include "core/Runtime.h"
#include "velkor_native/core/Mailbox.h"

namespace velkor::native::test {

// A runtime serving one module's ops, with a mailbox for the app's ports: requests go in through
// dispatch as the app sends them, replies and events come out as bytes.
class OpHarness
{
public:
    explicit OpHarness(void (*registerOps)(OpTable&)) : m_runtime(Runtime::Options{panicLog(), 16})
    {
        m_runtime.setPost(m_mailbox.poster());
        registerOps(m_runtime.table());
    }

    std::int64_t call(std::int32_t op, const Bytes& request)
    {
        const std::int64_t port = ++m_nextPort;
        m_runtime.dispatch(op, port, request.data(), request.size());
        return port;
    }
    Bytes reply(std::int64_t port, std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        auto got = m_mailbox.waitFor(port, 1, timeout);
        return got.empty() ? Bytes{} : got.front();
    }
    // Every message of a sink up to and including its closing one (end, error or panic).
    std::vector<Bytes> stream(std::int64_t sink,
                              std::chrono::milliseconds timeout = std::chrono::seconds(120))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            std::vector<Bytes> got = m_mailbox.messages(sink);
            if (!got.empty() && actionOf(got.back()) != 0)
                return got;
            if (std::chrono::steady_clock::now() > deadline)
                return got;
            m_mailbox.waitFor(sink, got.size() + 1, std::chrono::milliseconds(200));
        }
    }
    std::vector<Bytes> messages(std::int64_t port) { return m_mailbox.messages(port); }
    std::int64_t newSink() { return ++m_nextPort + 1000000; }

    template<typename Tag> static NativeType<Tag> decode(const Bytes& msg)
    {
        NativeType<Tag> value{};
        WireReader r(msg.data() + 1, msg.size() - 1);
        Codec<Tag>::read(r, value, "reply");
        return value;
    }

private:
    std::filesystem::path panicLog() const
    {
        return std::filesystem::path(m_dir.path().toStdString()) / "velkor_native_panic.log";
    }

    QTemporaryDir m_dir;
    Mailbox m_mailbox;
    Runtime m_runtime;
    std::int64_t m_nextPort = 100;
};

} // namespace velkor::native::test
