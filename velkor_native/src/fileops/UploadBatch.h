#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "fileops/Outcome.h"
#include "fileops/TransferEvents.h"

namespace velkor::native {

// How sending one file ended.
struct UploadStep
{
    enum class Result
    {
        Sent,
        FileFailed,
        ConnectionBroken,
        Cancelled
    };
    Result result = Result::Sent;
    std::string error;
    ErrorKind kind = ErrorKind::Protocol; // of error
};

// Sends file (size bytes, opened for reading) to remotePath; reports bytes sent through progress,
// which answers false when nobody listens any more.
using SendFile = std::function<UploadStep(std::FILE* file, int64_t size, const std::string& remotePath,
                                          const std::function<bool(int64_t sent)>& progress)>;

// A random tag for an upload's temporary name (uploadTempPath).
std::string uploadTag();

// The rules of an upload batch, the same over every protocol: one distinct key per file, a first
// event when a file starts, progress at most every 100 ms, and one done event per file. Once the
// connection breaks (or cannot be made) every remaining file is reported done and failed.
void runUploadBatch(const std::vector<std::string>& localPaths, const std::vector<std::string>& remotePaths,
                    const ProgressSink& sink, const std::function<Outcome<void>()>& connect,
                    const SendFile& send);

} // namespace velkor::native
