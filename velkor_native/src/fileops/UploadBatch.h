#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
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

// A random tag for an upload's temporary name (uploadTempPath): 12 lowercase hex digits, the first
// six the same for every upload of this process.
std::string uploadTag();
// Whether a tag came from this process (whose uploads may still be writing it).
bool isOwnUploadTag(std::string_view tag);

// The hidden temporaries that uploads of an earlier run (one killed, or cut off) left beside their
// targets: when a target is uploaded again, every temporary of our own naming for it that this
// process did not make is removed. Each folder is listed once per sweeper (one per connection).
class StaleUploadSweeper
{
public:
    // The names in a folder ("" for the current one), or none when it cannot be listed.
    using List = std::function<std::optional<std::vector<std::string>>(const std::string& folder)>;
    using Remove = std::function<void(const std::string& path)>;
    void sweep(const std::vector<std::string>& remotePaths, const List& list, const Remove& remove);

private:
    // Per folder listed: the names there that are temporaries of our naming.
    std::map<std::string, std::vector<std::string>> m_found;
};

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
