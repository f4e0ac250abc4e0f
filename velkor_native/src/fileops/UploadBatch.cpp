#include "fileops/UploadBatch.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>

#include <openssl/rand.h>

#include "common/Utf8.h"
#include "fileops/RemotePaths.h"

namespace velkor::native {
namespace {

struct FileCloser
{
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

std::string uploadTag()
{
    unsigned char bytes[6] = {};
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        // Only the uniqueness matters here, not secrecy.
        const auto t = std::chrono::steady_clock::now().time_since_epoch().count();
        std::memcpy(bytes, &t, sizeof bytes);
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

void runUploadBatch(const std::vector<std::string>& localPaths, const std::vector<std::string>& remotePaths,
                    const ProgressSink& sink, const std::function<Outcome<void>()>& connect,
                    const SendFile& send)
{
    const size_t count = std::min(localPaths.size(), remotePaths.size());
    std::optional<Failure> broken;
    for (size_t i = 0; i < count; ++i) {
        TransferProgress ev;
        // The same remote path may come twice in a batch; the position keeps the keys apart.
        ev.key = std::to_string(i) + ":" + remotePaths[i];
        ev.name = remoteBaseName(remotePaths[i]);
        if (ev.name.empty())
            ev.name = remotePaths[i].empty() ? std::string("(unnamed)") : remotePaths[i];
        ev.name = toValidUtf8(ev.name);
        ev.key = toValidUtf8(ev.key);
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
        if (!file || ::fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode)) {
            const std::string why = file ? "not a regular file" : std::strerror(errno);
            if (!done(false, "Cannot read local file " + localPaths[i] + ": " + why, ErrorKind::Io))
                return;
            continue;
        }
        ev.totalBytes = info.st_size;
        if (!sink(ev))
            return;
        if (Outcome<void> c = connect(); !c) {
            broken = c.failure();
            if (!done(false, broken->message, broken->kind))
                return;
            continue;
        }
        auto last = std::chrono::steady_clock::now();
        const auto progress = [&](int64_t sent) {
            const auto now = std::chrono::steady_clock::now();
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
            broken = Failure{step.error, step.kind};
            [[fallthrough]];
        case UploadStep::Result::FileFailed:
            if (!done(false, step.error, step.kind))
                return;
            break;
        }
    }
}

} // namespace velkor::native
