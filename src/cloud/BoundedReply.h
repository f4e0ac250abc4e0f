#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <qcorotask.h>

#include "core/Result.h"

class QNetworkReply;

namespace velkor {

// How much of a reply is read, and for how long.
struct ReplyBounds
{
    qint64 maxBytes = 0;               // a body or Content-Length past this is refused
    int deadlineMs = 0;                // the whole request, from its start to its last byte
    qint64 readBufferBytes = 64 << 10; // what the network layer may hold for us before it stops reading
    // Set by the caller to stop the transfer; checked between chunks and every 100 ms.
    std::shared_ptr<bool> cancelled{};
};

// How a bounded read ended.
enum class ReplyEnd
{
    Finished,  // the reply ended by itself (with or without a network error: see the reply)
    TooLarge,  // the body or its announced length passed maxBytes
    TimedOut,  // the deadline passed first
    Cancelled, // the caller's flag
    Refused    // the sink refused a chunk (its error is given back)
};

struct BoundedRead
{
    ReplyEnd end = ReplyEnd::Finished;
    std::optional<Error> sinkError;
};

// Reads a reply as its bytes arrive: the network layer holds at most readBufferBytes for us (so a
// fast sender waits for us, not our memory), every chunk is counted as it is read and handed to
// sink, and the request has one overall deadline that no trickle of bytes extends. The reply is
// aborted on every end but Finished; the caller still owns it (delete it later, not at once).
QCoro::Task<BoundedRead> readBounded(QNetworkReply* reply, ReplyBounds bounds,
                                     std::function<std::optional<Error>(const QByteArray&)> sink);

} // namespace velkor
