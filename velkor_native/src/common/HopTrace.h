#pragma once

#include <cstdint>

namespace velkor::native {

// Where a terminal's input and its echo pass inside the library, timed for the keystroke
// benchmark. Off unless VELKOR_HOP_TRACE names a file prefix (read once); then every mark is
// kept in memory and "<prefix>.native" gets one "hop nanoseconds" line per mark at exit, on the
// steady clock the app's own marks use.
enum class Hop : std::uint8_t
{
    Bridge,      // the send call reached its handler
    WorkerWrite, // the worker wrote the input to the channel
    SocketRead,  // the worker read output off the channel
    Post         // the output went to the app's post function
};

bool hopTraceEnabled();
void markHopSlow(Hop hop);
inline void markHop(Hop hop)
{
    if (hopTraceEnabled())
        markHopSlow(hop);
}

} // namespace velkor::native
