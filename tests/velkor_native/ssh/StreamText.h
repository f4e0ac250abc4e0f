/*
 * Reads a terminal stream back out of the op harness: joins the byte messages a sink has received
 * so far, polls that text for a wanted string and tells how the stream closed.
 */
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "velkor_native/OpHarness.h"
#include "velkor_native/core/Mailbox.h"

namespace velkor::native::test {

// The byte events of a terminal stream so far, joined.
inline std::string streamText(OpHarness& ops, std::int64_t sink)
{
    std::string text;
    // Closing messages carry another action and are left out of the text.
    for (const Bytes& msg : ops.messages(sink))
        if (actionOf(msg) == 0) {
            const Bytes chunk = OpHarness::decode<contract::Bytes>(msg);
            text.append(chunk.begin(), chunk.end());
        }
    return text;
}

inline bool waitForStreamText(OpHarness& ops, std::int64_t sink, const std::string& wanted,
                              std::chrono::milliseconds limit = std::chrono::seconds(15))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The whole text is joined again in each round, so a string split over several messages is
    // still found.
    while (streamText(ops, sink).find(wanted) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The closing message of a stream (end 2, error 1, panic 3), or -1 when it is still open.
inline int closingAction(OpHarness& ops, std::int64_t sink,
                         std::chrono::milliseconds limit = std::chrono::seconds(15))
{
    const std::vector<Bytes> all = ops.stream(sink, limit);
    // back() needs at least one message, so the empty stream is tested first.
    return all.empty() || actionOf(all.back()) == 0 ? -1 : actionOf(all.back());
}

inline Bytes bytesOf(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

} // namespace velkor::native::test
