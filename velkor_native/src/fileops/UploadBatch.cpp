/*
 * Runs upload batches over callbacks that connect and send, so the reporting rules sit here and
 * the protocol stays outside. A batch goes file by file through runUploadBatchPart, either on one
 * connection or as two lanes whose reports are queued per file and passed on in file order. A sink
 * answering false stops the work at every level. The tag functions mark temporaries with a part
 * fixed for the process, which lets the sweeper tell leftovers of other runs from uploads that may
 * still be going on here.
 */
#include "fileops/UploadBatch.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>
#include <utility>

#include <openssl/rand.h>

#include "common/Utf8.h"
#include "fileops/RemotePaths.h"

namespace velkor::native {
namespace {

// Lets a unique_ptr close the local file on every way out of the loop body; it is not called for a
// null pointer, so a failed fopen needs no check.
struct FileCloser
{
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

namespace {

constexpr size_t kTagDigits = 12;
constexpr size_t kProcessDigits = 6;
constexpr std::string_view kTempMark = ".velkor-upload-";

std::string hexOf(const unsigned char* bytes, size_t n)
{
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 15];
    }
    return out;
}

void randomBytes(unsigned char* bytes, size_t n)
{
    if (RAND_bytes(bytes, static_cast<int>(n)) != 1) {
        // Only the uniqueness matters here, not secrecy.
        const auto t = std::chrono::steady_clock::now().time_since_epoch().count();
        // The smaller size bounds the copy: three bytes are asked for here at a time, fewer than
        // the clock count holds.
        std::memcpy(bytes, &t, std::min(n, sizeof t));
    }
}

const std::string& processTagPart()
{
    // Drawn once, at first use, and kept for the life of the process; C++ makes concurrent first
    // calls wait for that one value. Three random bytes give the six digits.
    static const std::string part = [] {
        unsigned char bytes[kProcessDigits / 2] = {};
        randomBytes(bytes, sizeof bytes);
        return hexOf(bytes, sizeof bytes);
    }();
    return part;
}

bool isHexTag(std::string_view tag)
{
    return tag.size() == kTagDigits && tag.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The folder part of a path with its "/" ("" for none) and the temporary's name without its tag.
std::pair<std::string, std::string> tempPartsOf(const std::string& remotePath)
{
    // An empty tag leaves just the fixed part: "docs/a.txt" gives the folder "docs/" and the name
    // ".a.txt.velkor-upload-". Going through uploadTempPath keeps this in step with how uploads
    // name their temporaries, the cut of long names included.
    const std::string temp = uploadTempPath(remotePath, "");
    const size_t slash = temp.rfind('/');
    if (slash == std::string::npos)
        return {std::string(), temp};
    return {temp.substr(0, slash + 1), temp.substr(slash + 1)};
}

} // namespace

std::string uploadTag()
{
    unsigned char bytes[(kTagDigits - kProcessDigits) / 2] = {};
    randomBytes(bytes, sizeof bytes);
    return processTagPart() + hexOf(bytes, sizeof bytes);
}

bool isOwnUploadTag(std::string_view tag)
{
    // A tag shorter than six characters compares unequal, since substr gives what there is.
    return tag.substr(0, kProcessDigits) == processTagPart();
}

void StaleUploadSweeper::sweep(const std::vector<std::string>& remotePaths, const List& list,
                               const Remove& remove)
{
    for (const std::string& path : remotePaths) {
        if (path.empty() || hasCommandBreak(path))
            continue;
        const auto [folder, stem] = tempPartsOf(path);
        auto found = m_found.find(folder);
        if (found == m_found.end()) {
            std::vector<std::string> ours;
            // A folder that cannot be listed is stored with no names, so it is not asked for again
            // by this sweeper.
            if (const std::optional<std::vector<std::string>> names = list(folder)) {
                for (const std::string& name : *names) {
                    // The last mark counts, as the target's own name may contain the same text;
                    // whatever follows it must be exactly a tag.
                    const size_t mark = name.rfind(kTempMark);
                    if (!name.empty() && name.front() == '.' && mark != std::string::npos &&
                        isHexTag(std::string_view(name).substr(mark + kTempMark.size())))
                        ours.push_back(name);
                }
            }
            found = m_found.emplace(folder, std::move(ours)).first;
        }
        std::vector<std::string>& ours = found->second;
        for (auto it = ours.begin(); it != ours.end();) {
            const std::string_view name = *it;
            // The length test comes with the prefix test so that only the stem plus twelve digits
            // matches. For "a.txt" the stem has 21 characters, and the name must have 33.
            const bool forThis =
                name.size() == stem.size() + kTagDigits && name.substr(0, stem.size()) == stem;
            if (forThis && !isOwnUploadTag(name.substr(stem.size()))) {
                remove(folder + *it);
                // Erasing keeps the stored list true for a later path with the same target, which
                // then does not remove the file twice. The view in name points into this string
                // and must not be used after this.
                it = ours.erase(it);
            } else {
                ++it;
            }
        }
    }
}

void runUploadBatch(const std::vector<std::string>& localPaths, const std::vector<std::string>& remotePaths,
                    const ProgressSink& sink, const std::function<Outcome<void>()>& connect,
                    const SendFile& send)
{
    // When the lists differ in length, the surplus of the longer one is ignored.
    std::vector<size_t> files(std::min(localPaths.size(), remotePaths.size()));
    std::iota(files.begin(), files.end(), size_t(0));
    runUploadBatchPart(localPaths, remotePaths, files, sink, connect, send);
}

void runUploadBatchPart(const std::vector<std::string>& localPaths,
                        const std::vector<std::string>& remotePaths, const std::vector<size_t>& files,
                        const ProgressSink& sink, const std::function<Outcome<void>()>& connect,
                        const SendFile& send)
{
    const size_t count = std::min(localPaths.size(), remotePaths.size());
    // Set once the connection fails and not cleared again: each later file is then reported with
    // this failure, without opening its local file or calling connect.
    std::optional<Failure> broken;
    for (const size_t i : files) {
        if (i >= count)
            continue;
        TransferProgress ev;
        // The same remote path may come twice in a batch; the position keeps the keys apart.
        ev.key = std::to_string(i) + ":" + remotePaths[i];
        ev.name = remoteBaseName(remotePaths[i]);
        if (ev.name.empty())
            ev.name = remotePaths[i].empty() ? std::string("(unnamed)") : remotePaths[i];
        ev.name = toValidUtf8(ev.name);
        ev.key = toValidUtf8(ev.key);
        // Completes the event the file already has, so key, name and byte counts carry over; a
        // failed file keeps the last transferredBytes that was reported.
        const auto done = [&](bool success, std::optional<std::string> error,
                              ErrorKind kind = ErrorKind::Protocol) {
            ev.done = true;
            ev.success = success;
            ev.error = error ? std::optional<std::string>(toValidUtf8(*error)) : std::nullopt;
            ev.errorKind = kind;
            return sink(ev);
        };
        if (broken) {
            if (!done(false, broken->message, broken->kind))
                return;
            continue;
        }
        if (hasCommandBreak(remotePaths[i]) || remotePaths[i].empty()) {
            if (!done(false, "Upload failed: unusable remote path"))
                return;
            continue;
        }
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(localPaths[i].c_str(), "rb"));
        struct stat info = {};
        // The check is made on the open handle, so it covers the very file that will be read. A
        // directory can open for reading on Linux, hence the test for a regular file.
        if (!file || ::fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode)) {
            const std::string why = file ? "not a regular file" : std::strerror(errno);
            if (!done(false, "Cannot read local file " + localPaths[i] + ": " + why, ErrorKind::Io))
                return;
            continue;
        }
        ev.totalBytes = info.st_size;
        // The start event goes out before connect, so a slow login happens with the file already
        // shown as started.
        if (!sink(ev))
            return;
        // Called for each file that gets this far, not just the first; files with an unreadable
        // local side never cause a connection.
        if (Outcome<void> c = connect(); !c) {
            broken = c.failure();
            if (!done(false, broken->message, broken->kind))
                return;
            continue;
        }
        auto last = std::chrono::steady_clock::now();
        const auto progress = [&](int64_t sent) {
            const auto now = std::chrono::steady_clock::now();
            // A count that has not grown, or comes too soon, is skipped and answered with true, so
            // the transfer goes on. With reports at 0, 40 and 120 ms, only the last goes out.
            if (sent <= ev.transferredBytes || now - last < std::chrono::milliseconds(100))
                return true;
            last = now;
            ev.transferredBytes = sent;
            return sink(ev);
        };
        const UploadStep step = send(file.get(), info.st_size, remotePaths[i], progress);
        switch (step.result) {
        case UploadStep::Result::Cancelled:
            return;
        case UploadStep::Result::Sent:
            ev.transferredBytes = info.st_size;
            if (!done(true, std::nullopt))
                return;
            break;
        case UploadStep::Result::ConnectionBroken:
            // Kept for the files after this one; the fall through then reports this file with the
            // same error.
            broken = Failure{step.error, step.kind};
            [[fallthrough]];
        case UploadStep::Result::FileFailed:
            if (!done(false, step.error, step.kind))
                return;
            break;
        }
    }
}

void runUploadBatchOnTwo(const std::vector<std::string>& localPaths,
                         const std::vector<std::string>& remotePaths, const ProgressSink& sink,
                         const UploadLane& first, const UploadLane& second)
{
    // Positions alternate: of five files the first lane gets 0, 2 and 4, the second 1 and 3.
    const size_t count = std::min(localPaths.size(), remotePaths.size());
    std::vector<size_t> mine, theirs;
    for (size_t i = 0; i < count; ++i)
        (i % 2 == 0 ? mine : theirs).push_back(i);
    // Every file's reports, kept until its turn: the files before it have all ended.
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable arrived;
        std::vector<std::deque<TransferProgress>> held;
        std::vector<bool> ended;
        bool stopped = false;
        bool secondEnded = false;
    } shared;
    shared.held.resize(count);
    shared.ended.assign(count, false);
    // Reports of one lane: each belongs to the lane's current file until that file's done report.
    const auto laneSink = [&shared](const std::vector<size_t>& files) {
        // The position in files advances on each done report, so a lane must report its files in
        // the given order with one done each. The list is held by reference and must outlive the
        // sink.
        return [&shared, &files, at = size_t(0)](const TransferProgress& p) mutable {
            std::lock_guard lock(shared.mutex);
            if (shared.stopped || at >= files.size())
                return false;
            shared.held[files[at]].push_back(p);
            if (p.done)
                shared.ended[files[at++]] = true;
            shared.arrived.notify_all();
            return true;
        };
    };
    size_t next = 0;
    // Passes on, in file order, every report whose turn came; false once nobody listens.
    const auto passOn = [&] {
        for (;;) {
            std::deque<TransferProgress> due;
            bool ended = false;
            {
                std::lock_guard lock(shared.mutex);
                if (next >= count || shared.stopped)
                    return !shared.stopped;
                // Queue and ended flag are read under one lock, so when ended is seen, the done
                // report is already in due.
                due.swap(shared.held[next]);
                ended = shared.ended[next];
            }
            // The sink is called without the lock, so the other lane can go on queueing while the
            // listener is busy.
            for (const TransferProgress& p : due) {
                if (!sink(p)) {
                    std::lock_guard lock(shared.mutex);
                    shared.stopped = true;
                    return false;
                }
            }
            if (!ended)
                return true;
            ++next;
        }
    };
    std::thread other([&] {
        second(theirs, laneSink(theirs));
        std::lock_guard lock(shared.mutex);
        shared.secondEnded = true;
        shared.arrived.notify_all();
    });
    // Kept as one object because it carries the lane's position; the lambda below refers to it
    // rather than copying it.
    const ProgressSink firstSink = laneSink(mine);
    first(mine, [&](const TransferProgress& p) { return firstSink(p) && passOn(); });
    // The first lane's files are all told; the rest come as the second lane ends them.
    while (passOn() && next < count) {
        std::unique_lock lock(shared.mutex);
        if (shared.secondEnded && shared.held[next].empty()) {
            // A file neither lane ended (its lane stopped early) ends the reports here.
            break;
        }
        // The condition is tested under the lock before sleeping, so a report queued since passOn
        // returned is not missed.
        shared.arrived.wait(lock, [&] { return shared.secondEnded || !shared.held[next].empty(); });
    }
    {
        std::lock_guard lock(shared.mutex);
        // Makes a second lane that is still running get false at its next report, so that the join
        // can end.
        shared.stopped = true;
    }
    other.join();
}

ProgressSink HeldBackProgress::sink()
{
    // Of reports A, B and C, A is posted when B comes, B when C comes, and C by release(). If
    // posting fails, the new report is dropped along with the held one. The sink points at this
    // object, which must outlive it.
    return [this](const TransferProgress& p) {
        if (m_held && !m_post(*m_held)) {
            m_held.reset();
            return false;
        }
        m_held = p;
        return true;
    };
}

bool HeldBackProgress::release()
{
    if (!m_held)
        return true;
    const bool listening = m_post(*m_held);
    m_held.reset();
    return listening;
}

} // namespace velkor::native
