#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/Outcome.h"

namespace velkor::native {

// Progress of one file of an upload batch, or of one item of a recursive delete.
struct TransferProgress
{
    std::string key;
    std::string name;
    int64_t transferredBytes = 0;
    int64_t totalBytes = 0;
    bool done = false;
    bool success = false;
    std::optional<std::string> error;
    ErrorKind errorKind = ErrorKind::Protocol; // of error
};

// One piece of a chunked download; bytesReceived counts from the file's start, offset included.
struct DownloadChunk
{
    std::string key;
    std::string name;
    int64_t bytesReceived = 0;
    int64_t totalBytes = 0;
    std::string chunk;
    bool done = false;
    bool success = false;
    std::optional<std::string> error;
    ErrorKind errorKind = ErrorKind::Protocol; // of error
};

// Sinks return false once nobody listens any more; the engine then stops the transfer.
using ProgressSink = std::function<bool(const TransferProgress&)>;
using ChunkSink = std::function<bool(const DownloadChunk&)>;

} // namespace velkor::native
