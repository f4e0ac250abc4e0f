// The file side of an FTP session: whole and chunked reads, uploads and removal.
#include "ftp/FtpSession.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

#include "common/Utf8.h"
#include "fileops/RemotePaths.h"
#include "fileops/RemovalOrder.h"
#include "fileops/UploadBatch.h"
#include "ftp/CurlLibrary.h"

namespace velkor::native {
namespace {

// Replies travel as one wire buffer with a 32-bit length.
constexpr int64_t kMaxWholeFile = std::numeric_limits<int32_t>::max() - 4096;
constexpr int64_t kDefaultChunk = 262144;
constexpr int64_t kMaxChunk = 8 << 20;

// Errors that concern one file; after any other the connection is taken as broken.
bool isFileLevelError(int code)
{
    switch (code) {
    case CURLE_UPLOAD_FAILED:
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_READ_ERROR:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_QUOTE_ERROR:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_REMOTE_DISK_FULL:
    case CURLE_FILESIZE_EXCEEDED:
    case CURLE_PARTIAL_FILE:
        return true;
    default:
        return false;
    }
}

} // namespace

Outcome<std::string> FtpSession::readFile(const std::string& path)
{
    if (hasCommandBreak(path))
        return fail("FTP download failed: the path holds a line break");
    if (auto o = open(); !o)
        return o.failure();
    std::string data;
    const std::string abs = absolute(path);
    prepare(abs, Kind::File);
    // No SIZE before RETR: one round trip less per file, which is most of a small file's cost.
    // libcurl then checks no size at all; the bytes are held against the size the reply before
    // the data names, and where that names none or another, against SIZE after the transfer.
    curlLibrary().easy_setopt(m_curl, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    const auto write = +[](char* p, size_t, size_t n, void* out) -> size_t {
        auto* s = static_cast<std::string*>(out);
        if (static_cast<int64_t>(s->size() + n) > kMaxWholeFile)
            return 0;
        s->append(p, n);
        return n;
    };
    curlLibrary().easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, write);
    curlLibrary().easy_setopt(m_curl, CURLOPT_WRITEDATA, &data);
    m_dialogue.startCapture();
    const int rc = perform();
    const std::vector<std::string> replies = m_dialogue.stopCapture();
    if (rc == CURLE_WRITE_ERROR)
        return fail("FTP download of " + path + " failed: the file is too large to read at once");
    if (rc != CURLE_OK)
        return failure("FTP download of " + path + " failed", rc);
    const int64_t received = static_cast<int64_t>(data.size());
    const std::optional<int64_t> named = namedTransferSize(replies);
    if (named == received)
        return data;
    // Some servers name 0 for any file: SIZE has the last word, and without it a named size does.
    const std::optional<int64_t> size = sizeAfterTransfer(abs);
    if (const std::optional<int64_t> expected = size ? size : named; expected && *expected != received)
        return fail("FTP download of " + path + " failed: received " + std::to_string(received) + " of " +
                    std::to_string(*expected) + " bytes");
    return data;
}

std::optional<int64_t> FtpSession::sizeAfterTransfer(const std::string& absolutePath)
{
    // A server without SIZE, or one that refuses it here, is taken at its word, as libcurl does
    // when SIZE goes before the transfer.
    if (!command("*SIZE " + absolutePath))
        return std::nullopt;
    return sizeInReply(m_dialogue.lastReply());
}

Outcome<int64_t> FtpSession::fileSize(const std::string& path)
{
    Outcome<RemoteEntry> e = stat(path);
    if (!e)
        return e.failure();
    if (e->isDir)
        return fail("FTP download of " + path + " failed: it is a folder");
    curl_off_t size = -1;
    if (!m_mlst)
        curlLibrary().easy_getinfo(m_curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
    else
        size = e->sizeBytes;
    return static_cast<int64_t>(size);
}

void FtpSession::readChunks(const std::string& path, int64_t offset, int64_t chunkSize, const ChunkSink& sink)
{
    DownloadChunk ev;
    ev.key = path;
    ev.name = remoteBaseName(path);
    const auto finish = [&](bool success, std::optional<std::string> error,
                            ErrorKind kind = ErrorKind::Protocol) {
        ev.chunk.clear();
        ev.done = true;
        ev.success = success;
        ev.error = std::move(error);
        ev.errorKind = kind;
        sink(ev);
    };
    if (offset < 0)
        offset = 0;
    if (chunkSize <= 0)
        chunkSize = kDefaultChunk;
    chunkSize = std::min(chunkSize, kMaxChunk);
    Outcome<int64_t> size = fileSize(path);
    if (!size)
        return finish(false, size.error(), size.kind());
    ev.totalBytes = size.value();
    ev.bytesReceived = offset;
    if (ev.totalBytes >= 0 && offset > ev.totalBytes)
        return finish(false, "The remote file is shorter (" + std::to_string(ev.totalBytes) +
                                 " bytes) than the resume offset (" + std::to_string(offset) +
                                 "); it changed since the download started");
    if (ev.totalBytes >= 0 && offset == ev.totalBytes)
        return finish(true, std::nullopt);

    struct State
    {
        DownloadChunk* ev;
        const ChunkSink* sink;
        size_t chunkSize;
        bool stopped = false;
    } st{&ev, &sink, static_cast<size_t>(chunkSize)};
    ev.chunk.reserve(st.chunkSize);
    const auto write = +[](char* p, size_t, size_t n, void* user) -> size_t {
        auto* s = static_cast<State*>(user);
        size_t used = 0;
        while (used < n) {
            const size_t take = std::min(n - used, s->chunkSize - s->ev->chunk.size());
            s->ev->chunk.append(p + used, take);
            used += take;
            if (s->ev->chunk.size() == s->chunkSize) {
                s->ev->bytesReceived += static_cast<int64_t>(s->ev->chunk.size());
                if (!(*s->sink)(*s->ev)) {
                    s->stopped = true;
                    return 0;
                }
                s->ev->chunk.clear();
            }
        }
        return n;
    };
    prepare(absolute(path), Kind::File);
    curlLibrary().easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, write);
    curlLibrary().easy_setopt(m_curl, CURLOPT_WRITEDATA, &st);
    if (offset > 0)
        curlLibrary().easy_setopt(m_curl, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(offset));
    const int rc = perform();
    if (st.stopped)
        return;
    if (rc != CURLE_OK) {
        const Failure f = failure("FTP download of " + path + " failed", rc);
        return finish(false, f.message, f.kind);
    }
    if (!ev.chunk.empty()) {
        ev.bytesReceived += static_cast<int64_t>(ev.chunk.size());
        if (!sink(ev))
            return;
    }
    if (ev.totalBytes >= 0 && ev.bytesReceived != ev.totalBytes)
        return finish(false, "The remote file changed during the download (expected " +
                                 std::to_string(ev.totalBytes) + " bytes, received " +
                                 std::to_string(ev.bytesReceived) + ")");
    finish(true, std::nullopt);
}

void FtpSession::upload(const std::vector<std::string>& localPaths,
                        const std::vector<std::string>& remotePaths, const ProgressSink& sink)
{
    bool swept = false;
    runUploadBatch(
        localPaths, remotePaths, sink,
        [this, &remotePaths, &swept] {
            Outcome<void> opened = open();
            if (opened && !std::exchange(swept, true))
                sweepStale(remotePaths);
            return opened;
        },
        [this](std::FILE* file, int64_t size, const std::string& remote,
               const std::function<bool(int64_t)>& progress) {
            return sendFile(file, size, remote, progress);
        });
}

void FtpSession::uploadPart(const std::vector<std::string>& localPaths,
                            const std::vector<std::string>& remotePaths, const std::vector<size_t>& files,
                            const ProgressSink& sink)
{
    bool swept = false;
    runUploadBatchPart(
        localPaths, remotePaths, files, sink,
        [this, &remotePaths, &files, &swept] {
            Outcome<void> opened = open();
            if (opened && !std::exchange(swept, true)) {
                std::vector<std::string> mine;
                for (const size_t i : files) {
                    if (i < remotePaths.size())
                        mine.push_back(remotePaths[i]);
                }
                sweepStale(mine);
            }
            return opened;
        },
        [this](std::FILE* file, int64_t size, const std::string& remote,
               const std::function<bool(int64_t)>& progress) {
            return sendFile(file, size, remote, progress);
        });
}

void FtpSession::sweepStale(const std::vector<std::string>& remotePaths)
{
    std::vector<std::string> targets;
    targets.reserve(remotePaths.size());
    for (const std::string& p : remotePaths) {
        if (!p.empty() && !hasCommandBreak(p))
            targets.push_back(absolute(p));
    }
    m_stale.sweep(
        targets,
        [this](const std::string& folder) -> std::optional<std::vector<std::string>> {
            Outcome<std::vector<RemoteEntry>> entries = list(folder.empty() ? "." : folder);
            if (!entries)
                return std::nullopt;
            std::vector<std::string> names;
            for (const RemoteEntry& e : entries.value()) {
                if (!e.isDir)
                    names.push_back(e.name);
            }
            return names;
        },
        [this](const std::string& path) { (void)command("DELE " + path); });
}

UploadStep FtpSession::sendFile(std::FILE* file, int64_t size, const std::string& remotePath,
                                const std::function<bool(int64_t)>& progress)
{
    struct Progress
    {
        const std::function<bool(int64_t)>* report;
        bool stopped = false;
    } pr{&progress};
    const auto onProgress = +[](void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) -> int {
        auto* p = static_cast<Progress*>(user);
        if (!(*p->report)(ulnow)) {
            p->stopped = true;
            return 1;
        }
        return 0;
    };
    // Stored beside the target and renamed over it once whole, so that a cut upload never leaves
    // the old file torn.
    const std::string target = absolute(remotePath);
    const std::string temporary = uploadTempPath(target, uploadTag());
    const auto dropTemporary = [&] { (void)command("DELE " + temporary); };
    prepare(temporary, Kind::File);
    curlLibrary().easy_setopt(m_curl, CURLOPT_UPLOAD, 1L);
    curlLibrary().easy_setopt(m_curl, CURLOPT_READDATA, file);
    curlLibrary().easy_setopt(m_curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    curlLibrary().easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
    curlLibrary().easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curlLibrary().easy_setopt(m_curl, CURLOPT_XFERINFODATA, &pr);
    // The rename follows the transfer in the same step, which libcurl only takes once the
    // server confirmed every byte (a short or long file fails the transfer, and no rename goes).
    const std::vector<std::string> rename{"RNFR " + temporary, "RNTO " + target};
    curl_slist* after = nullptr;
    for (const std::string& line : rename)
        after = curlLibrary().slist_append(after, line.c_str());
    curlLibrary().easy_setopt(m_curl, CURLOPT_POSTQUOTE, after);
    const int rc = perform();
    curlLibrary().easy_setopt(m_curl, CURLOPT_POSTQUOTE, nullptr);
    curlLibrary().slist_free_all(after);
    if (pr.stopped) {
        dropTemporary();
        return {UploadStep::Result::Cancelled, {}};
    }
    curl_off_t sent = 0;
    curlLibrary().easy_getinfo(m_curl, CURLINFO_SIZE_UPLOAD_T, &sent);
    if ((rc == CURLE_OK || rc == CURLE_QUOTE_ERROR) && sent == size) {
        // A folder renamed may be the one libcurl remembers standing in.
        m_folderUnchecked = true;
        if (rc == CURLE_OK)
            return {};
        // Most servers rename over an existing file; those that refuse get it removed first. The
        // refused rename is asked once more on its own, for the answer to tell why.
        Outcome<void> moved = commands(rename);
        if (!moved && command("DELE " + target))
            moved = commands(rename);
        if (moved)
            return {};
        dropTemporary();
        return {UploadStep::Result::FileFailed,
                toValidUtf8("Upload of " + remotePath + " failed: " + moved.error()), moved.kind()};
    }
    if (rc == CURLE_OK) {
        dropTemporary();
        return {UploadStep::Result::FileFailed, "Upload of " + remotePath + " failed: the server took " +
                                                    std::to_string(sent) + " of " + std::to_string(size) +
                                                    " bytes"};
    }
    const Failure f = failure("Upload of " + remotePath + " failed", rc);
    // A failure of this file alone (a name the server or libcurl will not take, a reply it did
    // not expect) costs this file only: the files after it still go while the server answers.
    const bool fileLevel = isFileLevelError(rc) || command("NOOP");
    if (fileLevel)
        dropTemporary();
    else
        m_leftovers.push_back(temporary);
    return {fileLevel ? UploadStep::Result::FileFailed : UploadStep::Result::ConnectionBroken, f.message,
            f.kind};
}

void FtpSession::removeLeftovers()
{
    for (const std::string& path : std::exchange(m_leftovers, {}))
        (void)command("DELE " + path);
}

void FtpSession::remove(const std::string& path, bool isDir, const ProgressSink& sink)
{
    TransferProgress ev;
    ev.key = path.empty() ? "." : path;
    ev.name = remoteBaseName(path);
    if (ev.name.empty())
        ev.name = ev.key;
    const auto done = [&](bool success, std::optional<std::string> error,
                          ErrorKind kind = ErrorKind::Protocol) {
        ev.key = path.empty() ? "." : path;
        ev.name = remoteBaseName(path).empty() ? ev.key : remoteBaseName(path);
        ev.done = true;
        ev.success = success;
        ev.error = std::move(error);
        ev.errorKind = kind;
        sink(ev);
    };
    if (hasCommandBreak(path))
        return done(false, "Delete failed: the path holds a line break");
    const std::string abs = absolute(path);
    // Only a path that names an entry, as given and once made absolute: never the root, the login
    // folder itself (".") or a parent.
    const auto namesNoEntry = [](const std::string& p) {
        const std::string base = remoteBaseName(p);
        return p.empty() || base.empty() || base == "/" || base == "." || base == "..";
    };
    if (namesNoEntry(path) || namesNoEntry(abs))
        return done(false, "Delete failed: refusing to delete " + toValidUtf8(path));
    if (auto o = open(); !o)
        return done(false, o.error(), o.kind());
    std::vector<RemoteEntry> items;
    if (isDir) {
        if (auto r = collectForRemoval(
                path, [this](const std::string& dir) { return list(dir); }, items);
            !r)
            return done(false, r.error(), r.kind());
    } else {
        RemoteEntry e;
        e.name = remoteBaseName(path);
        e.path = path;
        items.push_back(std::move(e));
    }
    ev.totalBytes = static_cast<int64_t>(items.size());
    for (const RemoteEntry& item : items) {
        Outcome<void> r = command((item.isDir ? "RMD " : "DELE ") + absolute(item.path));
        if (!r)
            return done(false, toValidUtf8("Deleting " + item.path + " failed: " + r.error()), r.kind());
        ++ev.transferredBytes;
        ev.key = item.path;
        ev.name = item.name.empty() ? item.path : item.name;
        if (!sink(ev))
            return;
    }
    done(true, std::nullopt);
}

} // namespace velkor::native
