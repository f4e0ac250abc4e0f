#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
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
// As runUploadBatch, over the files at the positions `files` of the lists (each keeps the key of
// its position).
void runUploadBatchPart(const std::vector<std::string>& localPaths,
                        const std::vector<std::string>& remotePaths, const std::vector<size_t>& files,
                        const ProgressSink& sink, const std::function<Outcome<void>()>& connect,
                        const SendFile& send);

// One connection's share of a batch: sends the files at the given positions (runUploadBatchPart).
using UploadLane = std::function<void(const std::vector<size_t>& files, const ProgressSink& sink)>;
// Runs a batch on two connections at once, every other file on each, `second` on a thread of its
// own. The reports still come on the calling thread in file order, all of a file's before the
// next file's, by the same rules; a break of one connection fails only the rest of its own files.
void runUploadBatchOnTwo(const std::vector<std::string>& localPaths,
                         const std::vector<std::string>& remotePaths, const ProgressSink& sink,
                         const UploadLane& first, const UploadLane& second);

// Passes each report on one report late, the newest held until release(). The app starts its next
// batch on a batch's last done report; held until the connection is back in its pool, that report
// lets the next batch reuse the connection instead of logging in again.
class HeldBackProgress
{
public:
    explicit HeldBackProgress(ProgressSink post) : m_post(std::move(post)) {}
    ProgressSink sink();
    // Sends the held report, if any; false when nobody listens any more.
    bool release();

private:
    ProgressSink m_post;
    std::optional<TransferProgress> m_held;
};

} // namespace velkor::native
