#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/Poster.h"
#include "core/Wire.h"

namespace velkor::native::test {

// Stands in for the app's ports: records every message the library posts, per port; a port can be
// closed so that posts to it fail as they do when the app cancelled.
class Mailbox
{
public:
    Poster::Fn poster()
    {
        return [this](std::int64_t port, const std::uint8_t* msg, std::size_t len) {
            return push(port, msg, len);
        };
    }

    bool push(std::int64_t port, const std::uint8_t* msg, std::size_t len)
    {
        std::lock_guard lock(m_mutex);
        if (m_closed.count(port))
            return false;
        m_messages[port].emplace_back(msg, msg + len);
        m_changed.notify_all();
        return true;
    }

    // The messages of a port once there are at least `count` (or what came within the time).
    std::vector<Bytes> waitFor(std::int64_t port, std::size_t count,
                               std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, timeout, [&] { return m_messages[port].size() >= count; });
        return m_messages[port];
    }

    std::vector<Bytes> messages(std::int64_t port)
    {
        std::lock_guard lock(m_mutex);
        return m_messages[port];
    }

    void close(std::int64_t port)
    {
        std::lock_guard lock(m_mutex);
        m_closed.insert(port);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::int64_t, std::vector<Bytes>> m_messages;
    std::set<std::int64_t> m_closed;
};

// The text after the action byte of an error, panic or text reply.
inline std::string messageText(const Bytes& msg)
{
    if (msg.empty())
        return "<empty message>";
    WireReader r(msg.data() + 1, msg.size() - 1);
    std::string text;
    if (!r.getText(text, "text"))
        return "<no text: " + r.error() + ">";
    return text;
}

inline int actionOf(const Bytes& msg)
{
    return msg.empty() ? -1 : msg[0];
}

} // namespace velkor::native::test
