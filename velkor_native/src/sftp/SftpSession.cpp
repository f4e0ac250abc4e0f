/*
 * Runs file operations over one SFTP connection: listing, reading, uploading, making folders and
 * deleting. Public operations call open() first, which connects once and then keeps m_sftp for
 * later calls. Reads go through readFrom, which keeps many requests in flight but hands data on in
 * order. Uploads run through runUploadBatch and sendFile, which write a temporary file through
 * m_writer and rename it, while m_ahead holds requests sent early for coming files. m_interrupted
 * marks a session cut off midway, and reusable() and stillConnected() tell whether it can be lent
 * again.
 */
#include "sftp/SftpSession.h"

#include <fcntl.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <memory>

#include <openssl/crypto.h>

#include "common/Utf8.h"
#include "fileops/RemotePaths.h"
#include "fileops/RemovalOrder.h"
#include "ssh/SshWait.h"

namespace velkor::native {
namespace {

// Read requests of 128 KiB, 32 in flight: about 4 MiB on the way keeps a loopback link full.
constexpr uint32_t kReadSize = 128 * 1024;
constexpr size_t kReadsInFlight = 32;
// 2,147,479,551 bytes, a little under 2 GiB; readFile refuses anything larger.
constexpr int64_t kMaxWholeFile = std::numeric_limits<int32_t>::max() - 4096;
constexpr int64_t kDefaultChunk = 262144;
constexpr int64_t kMaxChunk = 8 << 20;
// Files of an upload batch whose target is asked about before their turn.
constexpr std::size_t kLstatsAhead = 16;

// unique_ptr does not call its deleter on null, so a failed libssh call can be wrapped directly
// and tested as a bool.
struct AttributesFree
{
    void operator()(sftp_attributes a) const { sftp_attributes_free(a); }
};
using Attributes = std::unique_ptr<sftp_attributes_struct, AttributesFree>;

// sftp_close talks to the server over the session, so a RemoteFile has to go before the session is
// freed.
struct FileClose
{
    void operator()(sftp_file f) const { sftp_close(f); }
};
using RemoteFile = std::unique_ptr<sftp_file_struct, FileClose>;

struct DirClose
{
    void operator()(sftp_dir d) const { sftp_closedir(d); }
};
using RemoteDir = std::unique_ptr<sftp_dir_struct, DirClose>;

// The 64-bit time wins when it is set; a zero there falls back to the 32-bit field. 1,700,000,000
// seconds become 1,700,000,000,000 ms.
int64_t modifiedMs(const sftp_attributes_struct& a)
{
    const uint64_t seconds = a.mtime64 ? a.mtime64 : a.mtime;
    return static_cast<int64_t>(seconds) * 1000;
}

// Takes the type field first and then the file type bits of the mode, if the server sent one:
// 040755 masked with 0170000 gives 0040000, a folder.
bool isDirType(const sftp_attributes_struct& a)
{
    if (a.type == SSH_FILEXFER_TYPE_DIRECTORY)
        return true;
    return (a.flags & SSH_FILEXFER_ATTR_PERMISSIONS) && (a.permissions & 0170000) == 0040000;
}

bool isLinkType(const sftp_attributes_struct& a)
{
    if (a.type == SSH_FILEXFER_TYPE_SYMLINK)
        return true;
    return (a.flags & SSH_FILEXFER_ATTR_PERMISSIONS) && (a.permissions & 0170000) == 0120000;
}

} // namespace

// Nothing connects here; the first operation does, through open().
SftpSession::SftpSession(SshTarget target, SshConnectLimits limits)
    : m_target(std::move(target)), m_limits(limits)
{}

SftpSession::~SftpSession()
{
    // Freed in the body, because members are destroyed after it and the SFTP channel belongs to
    // the SSH session that m_ssh holds.
    if (m_sftp)
        sftp_free(m_sftp);
    OPENSSL_cleanse(m_target.auth.data(), m_target.auth.size());
}

// Does nothing once m_sftp is set. That happens only after sftp_init succeeded, so a call after a
// failed open connects anew from the start.
Outcome<void> SftpSession::open()
{
    if (m_sftp)
        return {};
    m_hostKeyRejected = false;
    SshResult<SshSessionHandle> connected = SshConnector::connect(m_target, m_limits);
    if (!connected) {
        // The marker goes up unchanged: the app parses it to ask the user.
        m_hostKeyRejected = connected.error().kind == SshErrorKind::HostKey;
        return toFailure(connected.error());
    }
    m_ssh = std::move(connected.value());
    sftp_session sftp = sftp_new(m_ssh.get());
    if (!sftp)
        return fail("SFTP is not available on " + m_target.host + ": " + toValidUtf8Error(m_ssh.get()));
    if (sftp_init(sftp) != SSH_OK) {
        const std::string why = toValidUtf8Error(m_ssh.get());
        // m_sftp does not hold this handle yet, so the destructor would not free it.
        sftp_free(sftp);
        return fail("SFTP is not available on " + m_target.host + ": " + why);
    }
    m_sftp = sftp;
    return {};
}

// Describes the last SFTP status, so it has to be called right after the failing request, before
// another one replaces that status. Needs an open session.
std::string SftpSession::errorText() const
{
    switch (sftp_get_error(m_sftp)) {
    case SSH_FX_NO_SUCH_FILE:
    case SSH_FX_NO_SUCH_PATH:
        return "No such file or folder";
    case SSH_FX_PERMISSION_DENIED:
        return "Permission denied";
    case SSH_FX_FILE_ALREADY_EXISTS:
        return "It already exists";
    case SSH_FX_OP_UNSUPPORTED:
        return "The server does not support this";
    case SSH_FX_NO_CONNECTION:
    case SSH_FX_CONNECTION_LOST:
        return "The connection was lost";
    default: {
        const std::string libssh = toValidUtf8Error(m_ssh.get());
        return libssh.empty() ? std::string("The server reported a failure") : libssh;
    }
    }
}

// Asks both layers: the last SFTP status can name a lost connection, and the SSH session can be
// disconnected or in a fatal error while the SFTP status says nothing of it.
bool SftpSession::connectionLost() const
{
    const int code = sftp_get_error(m_sftp);
    return code == SSH_FX_NO_CONNECTION || code == SSH_FX_CONNECTION_LOST || !ssh_is_connected(m_ssh.get()) ||
           ssh_get_error_code(m_ssh.get()) == SSH_FATAL;
}

// Whether another operation may use this session. Answers still queued would stay in it and be
// searched by later reads, so a session with any of them is refused.
bool SftpSession::reusable() const
{
    return m_sftp && !m_interrupted && ssh_is_connected(m_ssh.get()) &&
           ssh_get_error_code(m_ssh.get()) != SSH_FATAL && unreadAnswers() == 0;
}

// Walks libssh's own queue of answers that were read from the channel but not yet claimed by their
// request.
std::size_t SftpSession::unreadAnswers() const
{
    std::size_t n = 0;
    for (sftp_request_queue q = m_sftp ? m_sftp->queue : nullptr; q; q = q->next)
        ++n;
    return n;
}

// A stricter check than reusable(), as it looks at the channel itself without waiting.
bool SftpSession::stillConnected()
{
    if (!reusable())
        return false;
    // An idle channel has nothing to read, so 0 is the only good answer: a positive count means
    // stray bytes, a negative one an error or the channel's end.
    if (ssh_channel_poll_timeout(m_sftp->channel, 0, 0) != 0)
        return false;
    if (m_writer && !m_writer->quiet())
        return false;
    // Asked again, since the poll may have taken in packets that show the connection closed.
    return reusable();
}

// Builds on errorText(), so it too must directly follow the failing call. The Network kind matters
// to callers: onPooledSession repeats a call on a new connection for that kind alone.
Failure SftpSession::failure(const std::string& what) const
{
    return fail(toValidUtf8(what + ": " + errorText()),
                connectionLost() ? ErrorKind::Network : ErrorKind::Protocol);
}

Outcome<std::vector<RemoteEntry>> SftpSession::list(const std::string& path)
{
    if (auto o = open(); !o)
        return o.failure();
    RemoteDir dir(sftp_opendir(m_sftp, path.c_str()));
    if (!dir)
        return failure("SFTP listing of " + path + " failed");
    std::vector<RemoteEntry> out;
    for (;;) {
        // Null means either the end or a failure; sftp_dir_eof tells which, so that a listing cut
        // short is not returned as a whole one.
        Attributes a(sftp_readdir(m_sftp, dir.get()));
        if (!a) {
            if (sftp_dir_eof(dir.get()))
                break;
            return failure("SFTP listing of " + path + " failed");
        }
        // The raw name is kept for requests to the server; the entry itself gets the valid UTF-8
        // form.
        const std::string name = a->name ? a->name : "";
        // Names that could turn into a path outside the folder (or are not a name) are dropped.
        if (!isSafeRemoteName(name))
            continue;
        RemoteEntry e;
        e.name = toValidUtf8(name);
        e.path = toValidUtf8(joinRemoteChild(path, name));
        e.isDir = isDirType(*a);
        e.sizeBytes = e.isDir ? 0 : static_cast<int64_t>(a->size);
        e.modifiedEpochMs = modifiedMs(*a);
        // Only the kind and the size come from the target; the time stays the link's own. A link
        // whose target cannot be asked about keeps what the listing said.
        if (isLinkType(*a)) {
            // A link shows as what it points at, so a linked folder can be opened.
            if (Attributes target{sftp_stat(m_sftp, joinRemoteChild(path, name).c_str())}) {
                e.isDir = isDirType(*target);
                e.sizeBytes = e.isDir ? 0 : static_cast<int64_t>(target->size);
            }
        }
        out.push_back(std::move(e));
    }
    return out;
}

Outcome<RemoteEntry> SftpSession::stat(const std::string& path)
{
    if (auto o = open(); !o)
        return o.failure();
    // sftp_stat follows links, so a link is reported with its target's kind, size and time.
    Attributes a(sftp_stat(m_sftp, path.c_str()));
    if (!a)
        return failure("SFTP stat of " + path + " failed");
    RemoteEntry e;
    e.name = toValidUtf8(remoteBaseName(path));
    e.path = toValidUtf8(path);
    e.isDir = isDirType(*a);
    // Unlike in list(), a folder keeps the size the server gives.
    e.sizeBytes = static_cast<int64_t>(a->size);
    e.modifiedEpochMs = modifiedMs(*a);
    return e;
}

// Tries to create the folder first and looks closer only on failure: an existing folder counts as
// success, a file of that name fails, and a missing parent is created by recursion. With only a
// present, a/b/c fails, the call for a/b succeeds, and a/b/c is then tried once more.
Outcome<void> SftpSession::ensureDir(const std::string& path, int depth)
{
    if (sftp_mkdir(m_sftp, path.c_str(), 0755) == SSH_OK)
        return {};
    // The code and the message are both taken now, because the sftp_stat below replaces the
    // session's last status.
    const int code = sftp_get_error(m_sftp);
    const Failure why = failure("Creating folder " + path + " failed");
    if (Attributes a{sftp_stat(m_sftp, path.c_str())}) {
        if (isDirType(*a))
            return {};
        return fail(toValidUtf8("Creating folder " + path + " failed: a file of that name exists"));
    }
    const std::string parent = remoteParent(path);
    // The recursion ends at the root, at ".", at a path that is its own parent, or after 64
    // levels. Failures other than a missing path return the first message.
    if (code == SSH_FX_NO_SUCH_FILE && depth < 64 && parent != path && parent != "/" && parent != ".") {
        if (auto p = ensureDir(parent, depth + 1); !p)
            return p;
        if (sftp_mkdir(m_sftp, path.c_str(), 0755) == SSH_OK)
            return {};
        return failure("Creating folder " + path + " failed");
    }
    return why;
}

// Stops at the first folder that fails; those already created stay.
Outcome<void> SftpSession::mkdirs(const std::vector<std::string>& dirs)
{
    if (auto o = open(); !o)
        return o;
    for (std::string dir : dirs) {
        // "photos/2024//" becomes "photos/2024". A lone "/" is kept by the size test and skipped
        // below.
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        if (dir.empty() || dir == "." || dir == "/")
            continue;
        if (auto r = ensureDir(dir, 0); !r)
            return r;
    }
    return {};
}

// Reads from offset to the end of the file and passes the data to consume in file order. Gives
// true when the end was reached, false when consume stopped it, and a failure on a read error. In
// all three cases the loop first collects the answers still in flight, so that none stays behind
// in the session.
Outcome<bool> SftpSession::readFrom(sftp_file file, int64_t offset, int64_t sizeHint,
                                    const std::function<bool(const char*, size_t)>& consume)
{
    struct Request
    {
        int64_t offset;
        uint32_t length;
        int id;
    };
    std::deque<Request> inFlight;
    int64_t next = offset;
    bool eof = false;
    bool stopped = false;
    std::string error;
    // A request reads at the handle's current position, so each one seeks first; filling a gap
    // goes back behind requests already sent.
    const auto issue = [&](int64_t at, uint32_t length) -> int {
        sftp_seek64(file, static_cast<uint64_t>(at));
        return sftp_async_read_begin(file, length);
    };
    // How far the data came: a file that grew past the size it had is read on to its end.
    int64_t reached = offset;
    // Tops up the requests in flight. With a hint of 300,000 from offset 0 they go out at 0,
    // 131,072 and 262,144, and the next position, 393,216, waits. The comparison includes equality
    // so that a file of exactly the hinted size still gets the request that finds its end. A
    // negative hint sets no bound.
    const auto fill = [&] {
        while (!eof && !stopped && error.empty() && inFlight.size() < kReadsInFlight &&
               (sizeHint < 0 || next <= std::max(sizeHint, reached))) {
            const int id = issue(next, kReadSize);
            if (id < 0) {
                error = errorText();
                return;
            }
            inFlight.push_back({next, kReadSize, id});
            next += kReadSize;
        }
    };
    // Not zeroed: each read fills what it hands on, and thousands of small files would each clear
    // the whole buffer for the few bytes they hold.
    const std::unique_ptr<char[]> buffer(new char[kReadSize]);
    fill();
    while (!inFlight.empty()) {
        const Request r = inFlight.front();
        inFlight.pop_front();
        // Answers of requests after an end, a stop or an error are read and dropped. At the end
        // libssh answers 0 without reading them, which would leave them queued in the session for
        // good (and a session lent again slower with every file): it is told the end is not there.
        if (eof)
            file->eof = 0;
        const int n = sftp_async_read(file, buffer.get(), r.length, static_cast<uint32_t>(r.id));
        // Whatever this answer held, the file's order or outcome is already decided, so it is only
        // taken off the queue.
        if (eof || stopped || !error.empty())
            continue;
        if (n < 0) {
            error = errorText();
            continue;
        }
        if (n == 0) {
            eof = true;
            continue;
        }
        // consume sees a chunk before the next request is collected, so its refusal stops the data
        // at once, while the loop goes on to empty inFlight.
        if (!consume(buffer.get(), static_cast<size_t>(n))) {
            stopped = true;
            continue;
        }
        reached = std::max(reached, r.offset + n);
        // A short answer before the end: fetch the rest of its range before anything after it.
        int64_t at = r.offset + n;
        // If 32,768 of 131,072 bytes came, the other 98,304 are asked for at r.offset + 32,768.
        // The requests behind this one are not touched meanwhile, which keeps the bytes in order.
        uint32_t missing = r.length - static_cast<uint32_t>(n);
        while (missing > 0 && !stopped) {
            const int id = issue(at, missing);
            const int got =
                id < 0 ? -1 : sftp_async_read(file, buffer.get(), missing, static_cast<uint32_t>(id));
            if (got < 0) {
                error = errorText();
                break;
            }
            // The end lies inside this range, so the requests behind it can only be past the end
            // and are dropped by the outer loop.
            if (got == 0) {
                eof = true;
                break;
            }
            if (!consume(buffer.get(), static_cast<size_t>(got)))
                stopped = true;
            at += got;
            reached = std::max(reached, at);
            missing -= static_cast<uint32_t>(got);
        }
        // Sends nothing after an end, a stop or an error, so inFlight then only shrinks and the
        // loop finishes.
        fill();
    }
    if (!error.empty())
        return fail(error);
    return eof;
}

// Reads a whole file into memory, up to kMaxWholeFile.
Outcome<std::string> SftpSession::readFile(const std::string& path)
{
    if (auto o = open(); !o)
        return o.failure();
    RemoteFile file(sftp_open(m_sftp, path.c_str(), O_RDONLY, 0));
    if (!file)
        return failure("SFTP download of " + path + " failed");
    std::string data;
    int64_t sizeHint = -1;
    // Attributes are optional here: without them the hint stays -1 and only the limit in the
    // consumer bounds the read.
    if (Attributes a{sftp_fstat(file.get())}) {
        if (isDirType(*a))
            return fail(toValidUtf8("SFTP download of " + path + " failed: it is a folder"));
        if (static_cast<int64_t>(a->size) > kMaxWholeFile)
            return fail(
                toValidUtf8("SFTP download of " + path + " failed: the file is too large to read at once"));
        data.reserve(a->size);
        sizeHint = static_cast<int64_t>(a->size);
    }
    // readFrom reports a stop by its consumer as a plain false, so this flag carries the reason
    // out.
    bool tooLarge = false;
    Outcome<bool> read = readFrom(file.get(), 0, sizeHint, [&](const char* p, size_t n) {
        // Checked again before each append, because the file may have grown since its size was
        // asked.
        if (static_cast<int64_t>(data.size() + n) > kMaxWholeFile) {
            tooLarge = true;
            return false;
        }
        data.append(p, n);
        return true;
    });
    if (tooLarge)
        return fail(
            toValidUtf8("SFTP download of " + path + " failed: the file is too large to read at once"));
    if (!read)
        return fail(toValidUtf8("SFTP download of " + path + " failed: " + read.error()));
    return data;
}

// Sends the file as events of chunkSize bytes, a shorter one for the rest, and then a final event
// with done set and no data. If the sink refuses a chunk, no final event follows.
void SftpSession::readChunks(const std::string& path, int64_t offset, int64_t chunkSize,
                             const ChunkSink& sink)
{
    DownloadChunk ev;
    ev.key = toValidUtf8(path);
    ev.name = toValidUtf8(remoteBaseName(path));
    // Clears the chunk so that the closing event does not repeat data, and makes the error text
    // valid UTF-8.
    const auto finish = [&](bool success, std::optional<std::string> error,
                            ErrorKind kind = ErrorKind::Protocol) {
        ev.chunk.clear();
        ev.done = true;
        ev.success = success;
        ev.error = error ? std::optional<std::string>(toValidUtf8(*error)) : std::nullopt;
        ev.errorKind = kind;
        sink(ev);
    };
    offset = std::max<int64_t>(offset, 0);
    // 0 or less gives 262,144 bytes, and 20 MiB is cut to 8 MiB.
    chunkSize = chunkSize <= 0 ? kDefaultChunk : std::min(chunkSize, kMaxChunk);
    if (auto o = open(); !o)
        return finish(false, o.error(), o.kind());
    RemoteFile file(sftp_open(m_sftp, path.c_str(), O_RDONLY, 0));
    if (!file) {
        const Failure f = failure("SFTP download of " + path + " failed");
        return finish(false, f.message, f.kind);
    }
    // Required here, unlike in readFile: the size is reported with the events and compared with
    // what arrived.
    Attributes a(sftp_fstat(file.get()));
    if (!a) {
        const Failure f = failure("SFTP download of " + path + " failed");
        return finish(false, f.message, f.kind);
    }
    if (isDirType(*a))
        return finish(false, "SFTP download of " + path + " failed: it is a folder");
    ev.totalBytes = static_cast<int64_t>(a->size);
    ev.bytesReceived = offset;
    // An offset equal to the size passes: the first read finds the end, no chunk is sent, and the
    // download ends as a success.
    if (offset > ev.totalBytes)
        return finish(false, "The remote file is shorter (" + std::to_string(ev.totalBytes) +
                                 " bytes) than the resume offset (" + std::to_string(offset) +
                                 "); it changed since the download started");
    const size_t size = static_cast<size_t>(chunkSize);
    ev.chunk.reserve(size);
    bool listenerGone = false;
    Outcome<bool> read = readFrom(file.get(), offset, ev.totalBytes, [&](const char* p, size_t n) {
        // Reads and chunks need not line up. With chunks of 100,000 bytes, a read of 131,072 sends
        // one chunk and leaves 31,072 in the buffer for the next.
        while (n > 0) {
            const size_t take = std::min(n, size - ev.chunk.size());
            ev.chunk.append(p, take);
            p += take;
            n -= take;
            if (ev.chunk.size() == size) {
                ev.bytesReceived += static_cast<int64_t>(size);
                if (!sink(ev)) {
                    listenerGone = true;
                    return false;
                }
                ev.chunk.clear();
            }
        }
        return true;
    });
    if (listenerGone) {
        // Makes reusable() refuse this session from now on.
        m_interrupted = true;
        return;
    }
    if (!read)
        return finish(false, "SFTP download of " + path + " failed: " + read.error(), read.kind());
    // The rest that never filled a whole chunk.
    if (!ev.chunk.empty()) {
        ev.bytesReceived += static_cast<int64_t>(ev.chunk.size());
        if (!sink(ev)) {
            m_interrupted = true;
            return;
        }
    }
    // bytesReceived started at the offset, so it compares with the whole size even on a resumed
    // download. It catches a file that shrank or grew while it was read.
    if (ev.bytesReceived != ev.totalBytes)
        return finish(false, "The remote file changed during the download (expected " +
                                 std::to_string(ev.totalBytes) + " bytes, received " +
                                 std::to_string(ev.bytesReceived) + ")");
    finish(true, std::nullopt);
}

// Sends lstat requests for coming files until 16 are waiting. m_batchAsked only moves forward, so
// an entry of the batch is asked about ahead at most once. Does nothing outside upload(), but
// within it needs m_writer.
void SftpSession::askAhead()
{
    if (!m_batch)
        return;
    while (m_batchAsked < m_batch->size() && m_ahead.size() < kLstatsAhead) {
        const std::string& next = (*m_batch)[m_batchAsked++];
        // Such a path is not sent ahead; if its turn comes, sendFile finds no entry for it and
        // asks then.
        if (next.empty() || hasCommandBreak(next))
            continue;
        Ahead ahead;
        ahead.path = next;
        ahead.lstatId = m_writer->sendLstat(next);
        m_ahead.push_back(std::move(ahead));
    }
}

// Takes back what was sent early for a file that will not use it. If the writer cannot undo an
// early open, the temporary file's path is kept in m_leftovers for a later removal.
void SftpSession::dropAhead(const Ahead& ahead)
{
    m_writer->forget(ahead.lstatId);
    if (ahead.openId != 0 && !m_writer->dropOpened(ahead.openId, ahead.temporary))
        m_leftovers.push_back(ahead.temporary);
}

// Decides from the lstat answer where an upload goes and with which mode. Returns a step when the
// file must be refused; otherwise returns nothing and has filled target and as.
std::optional<UploadStep> SftpSession::placeFor(const std::string& remotePath, const SftpWriter::Lstat& there,
                                                std::string& target, SftpWriter::OpenAs& as)
{
    if (there.connectionLost)
        return UploadStep{UploadStep::Result::ConnectionBroken,
                          toValidUtf8("Upload of " + remotePath + " failed: " + there.error),
                          ErrorKind::Network};
    // The file replaced keeps its mode; a link keeps pointing where it did and its target is the
    // file replaced.
    target = remotePath;
    as = SftpWriter::OpenAs{.mode = 0644, .fresh = true};
    bool isDir = there.found && there.isDir;
    bool hasMode = there.found && there.hasPermissions;
    uint32_t mode = there.permissions;
    if (there.found && there.isLink) {
        // The link's real path becomes the target, because a rename onto the link itself would
        // replace the link. If the server cannot resolve it, target stays the given path.
        if (char* real = sftp_canonicalize_path(m_sftp, remotePath.c_str())) {
            target = real;
            ssh_string_free_char(real);
        }
        // The lstat described the link, so the kind and mode are asked of the target. A link to
        // nothing counts as neither a folder nor a file with a mode, which leaves 0644.
        Attributes linked{sftp_stat(m_sftp, target.c_str())};
        isDir = linked && isDirType(*linked);
        hasMode = linked && (linked->flags & SSH_FILEXFER_ATTR_PERMISSIONS);
        mode = linked ? linked->permissions : 0;
    }
    if (isDir)
        return UploadStep{UploadStep::Result::FileFailed,
                          toValidUtf8("Upload of " + remotePath + " failed: a folder of that name exists")};
    // 0104755 becomes 0755.
    if (hasMode)
        as.mode = mode & 0777; // never set-id bits a write would clear
    return std::nullopt;
}

// Opens the temporary file of the next upload early. Only the front entry is considered, and one
// already opened is left alone, so at most one file is opened ahead.
void SftpSession::openNextAhead()
{
    if (m_ahead.empty() || m_ahead.front().openId != 0)
        return;
    Ahead& next = m_ahead.front();
    // The answer is stored in the entry, since sendFile uses it again if this open does not come
    // about.
    if (!next.there)
        next.there = m_writer->lstatAnswer(next.lstatId);
    // A link or a folder waits for its turn, where it takes requests of its own.
    if (next.there->connectionLost || (next.there->found && (next.there->isLink || next.there->isDir)))
        return;
    SftpWriter::OpenAs as;
    if (placeFor(next.path, *next.there, next.target, as))
        return;
    next.temporary = uploadTempPath(next.target, uploadTag());
    next.openId = m_writer->sendOpen(next.temporary, as);
    // Id 0 means no open to wait for. The name is noted for removal, and sendFile will choose a
    // new temporary name when the turn comes.
    if (next.openId == 0)
        m_leftovers.push_back(next.temporary);
}

// Uploads one file: finds or sends its early requests, writes a temporary file, and renames it
// over the target. The target is left as it was until that rename.
UploadStep SftpSession::sendFile(std::FILE* file, int64_t size, const std::string& remotePath,
                                 const std::function<bool(int64_t)>& progress)
{
    // Started with the first file and kept for the following ones.
    if (!m_writer) {
        auto writer = std::make_unique<SftpWriter>(m_ssh.get());
        if (Outcome<void> started = writer->start(); !started)
            return {UploadStep::Result::ConnectionBroken, started.error(), started.kind()};
        m_writer = std::move(writer);
    }
    const auto failed = [&](const SftpWriter::Result& r) -> UploadStep {
        return {r.connectionLost ? UploadStep::Result::ConnectionBroken : UploadStep::Result::FileFailed,
                toValidUtf8("Upload of " + remotePath + " failed: " + r.error),
                r.connectionLost ? ErrorKind::Network : ErrorKind::Protocol};
    };
    // What is there is asked a few files ahead, and the next file's open goes with this one's
    // rename, so that answers are in when a file's turn comes instead of a round trip each.
    askAhead();
    Ahead mine;
    mine.path = remotePath;
    bool asked = false;
    // The queue is in batch order, so entries ahead of this path belong to files passed over. If
    // no entry matches, the queue ends up empty and asked stays false.
    while (!m_ahead.empty()) {
        Ahead front = std::move(m_ahead.front());
        m_ahead.pop_front();
        if (front.path == remotePath) {
            mine = std::move(front);
            asked = true;
            break;
        }
        dropAhead(front); // its file did not come (its local file could not be read)
    }
    std::string target = mine.target;
    // Written beside the target and renamed over it once whole, so that a cut upload never leaves
    // the old file torn.
    std::string temporary = mine.temporary;
    uint32_t openId = mine.openId;
    // Not opened ahead: the target, mode and temporary name are settled now, from the early lstat
    // answer if there is one.
    if (openId == 0) {
        if (!mine.there)
            mine.there = m_writer->lstatAnswer(asked ? mine.lstatId : m_writer->sendLstat(remotePath));
        SftpWriter::OpenAs as;
        if (std::optional<UploadStep> refused = placeFor(remotePath, *mine.there, target, as))
            return *refused;
        temporary = uploadTempPath(target, uploadTag());
        openId = m_writer->sendOpen(temporary, as);
    }
    const SftpWriter::Result r = m_writer->writeOpened(
        openId, size, [file](char* into, size_t n) { return std::fread(into, 1, n, file); }, progress);
    // With the connection gone the temporary file cannot be deleted here, so its path is handed
    // on: sftpUpload collects these through takeLeftovers and removes them on a new session. After
    // any other failure this connection can still remove it.
    if (r.connectionLost)
        m_leftovers.push_back(temporary);
    else if (!r.ok)
        m_writer->remove(temporary);
    // Tested after the cleanup above, so that a cancelled upload also deals with its temporary
    // file.
    if (r.cancelled) {
        m_interrupted = true;
        return {UploadStep::Result::Cancelled, {}};
    }
    if (!r.ok)
        return failed(r);
    SftpWriter::Result moved;
    // This rename replaces an existing target in a single step. Without it, replace() has to do
    // the job.
    if (m_writer->offersPosixRename()) {
        const uint32_t renameId = m_writer->sendPosixRename(temporary, target);
        if (renameId != 0) {
            // Sent between the rename and the wait for its answer, so that the next file's
            // requests share that round trip.
            askAhead();
            openNextAhead();
        }
        moved = m_writer->answer(renameId);
    } else {
        moved = m_writer->replace(temporary, target);
    }
    // The data was written but never took its place, so the temporary file is treated as after a
    // failed write.
    if (!moved.ok) {
        if (moved.connectionLost)
            m_leftovers.push_back(temporary);
        else
            m_writer->remove(temporary);
        return failed(moved);
    }
    return {};
}

// Supplies m_stale with a way to list a folder and a way to delete a file; which names are stale
// is decided there. Failed deletions are ignored, so a sweep cannot fail the upload.
void SftpSession::sweepStale(const std::vector<std::string>& remotePaths)
{
    m_stale.sweep(
        remotePaths,
        [this](const std::string& folder) -> std::optional<std::vector<std::string>> {
            RemoteDir listing(sftp_opendir(m_sftp, folder.empty() ? "." : folder.c_str()));
            if (!listing)
                return std::nullopt;
            std::vector<std::string> names;
            // Bounded: a folder past this many entries is not looked through further.
            constexpr std::size_t most = 1'000'000;
            while (names.size() < most) {
                Attributes a(sftp_readdir(m_sftp, listing.get()));
                // An error ends the loop just as the end does, and the names read so far are used.
                if (!a)
                    break;
                if (a->name && !isDirType(*a))
                    names.emplace_back(a->name);
            }
            return names;
        },
        [this](const std::string& path) { (void)sftp_unlink(m_sftp, path.c_str()); });
}

// Uploads localPaths[i] to remotePaths[i]; the caller has to pass lists of equal length. Results
// go to the sink, and files a lost connection left behind wait in m_leftovers.
void SftpSession::upload(const std::vector<std::string>& localPaths,
                         const std::vector<std::string>& remotePaths, const ProgressSink& sink)
{
    // A batch its listener left is not lent again: what it cut off is not known here.
    const ProgressSink listened = [this, &sink](const TransferProgress& p) {
        const bool more = sink(p);
        if (!more)
            m_interrupted = true;
        return more;
    };
    // Borrowed from the caller for this call only, which is why it is cleared below before
    // upload() returns.
    m_batch = &remotePaths;
    m_batchAsked = 0;
    bool swept = false;
    runUploadBatch(
        localPaths, remotePaths, listened,
        [this, &remotePaths, &swept] {
            // The opener may run more than once in a batch; swept limits the sweep to the first
            // time it succeeds.
            Outcome<void> opened = open();
            // Before this batch asks anything ahead, while the channel is quiet.
            if (opened && !std::exchange(swept, true))
                sweepStale(remotePaths);
            return opened;
        },
        [this](std::FILE* file, int64_t size, const std::string& remote,
               const std::function<bool(int64_t)>& progress) {
            return sendFile(file, size, remote, progress);
        });
    m_batch = nullptr;
    // What was sent ahead for files that never had their turn (the batch ended early) is taken
    // back, and every answer read, so that the session is lent again with nothing unread.
    for (const Ahead& ahead : std::exchange(m_ahead, {}))
        dropAhead(ahead);
    // An interrupted session will not be lent again, so its answers need no reading. A drain that
    // fails puts this one in the same state.
    if (m_writer && !m_interrupted && !m_writer->drain())
        m_interrupted = true;
}

// Lists one folder for remove(). Names and paths stay raw, because they go back to the server in
// the delete requests.
Outcome<std::vector<RemoteEntry>> SftpSession::listForRemoval(const std::string& dir)
{
    std::vector<RemoteEntry> children;
    RemoteDir listing(sftp_opendir(m_sftp, dir.c_str()));
    if (!listing)
        return failure("Deleting " + dir + " failed");
    for (;;) {
        // What the folder holds as it is: a link is one entry, never what it points at.
        Attributes a(sftp_readdir(m_sftp, listing.get()));
        if (!a) {
            if (sftp_dir_eof(listing.get()))
                break;
            return failure("Deleting " + dir + " failed");
        }
        const std::string name = a->name ? a->name : "";
        if (name == "." || name == "..")
            continue;
        // list() skips such a name, but here that would leave an entry behind, and the folder
        // could not be removed after its other contents were gone.
        if (!isSafeRemoteName(name))
            return fail(toValidUtf8("Deleting " + dir + " failed: it holds a name that is not a name"));
        RemoteEntry e;
        e.name = name;
        e.path = joinRemoteChild(dir, name);
        // A link to a folder is marked as no folder, so it is unlinked itself and its target's
        // contents stay.
        e.isDir = !isLinkType(*a) && isDirType(*a);
        children.push_back(std::move(e));
    }
    return children;
}

// Deletes a file, a link or a whole folder tree, with an event for each entry removed and a
// closing one with done set.
void SftpSession::remove(const std::string& path, bool isDir, const ProgressSink& sink)
{
    (void)isDir; // the server's own answer decides, so a stale listing never follows a link
    TransferProgress ev;
    const std::string key = toValidUtf8(path.empty() ? "." : path);
    const std::string name = toValidUtf8(remoteBaseName(path).empty() ? key : remoteBaseName(path));
    ev.key = key;
    ev.name = name;
    const auto done = [&](bool success, std::optional<std::string> error,
                          ErrorKind kind = ErrorKind::Protocol) {
        // The per-entry events below overwrite key and name, so the closing event puts back those
        // of the path asked for.
        ev.key = key;
        ev.name = name;
        ev.done = true;
        ev.success = success;
        ev.error = error ? std::optional<std::string>(toValidUtf8(*error)) : std::nullopt;
        ev.errorKind = kind;
        if (!sink(ev))
            m_interrupted = true;
    };
    // "docs/.." has the base ".." and is refused. A NUL is refused because c_str() ends there: a
    // path of "a", NUL, "b" would delete "a".
    const std::string base = remoteBaseName(path);
    // Only a path that names an entry: never the root ("/", "//"), a folder's own "." or its parent.
    if (base.empty() || base == "/" || base == "." || base == ".." || path.find('\0') != std::string::npos)
        return done(false, "Delete failed: refusing to delete " + path);
    if (auto o = open(); !o)
        return done(false, o.error(), o.kind());
    // lstat, not stat, so that a link is judged as a link and not by its target.
    Attributes a(sftp_lstat(m_sftp, path.c_str()));
    if (!a) {
        const Failure f = failure("Deleting " + path + " failed");
        return done(false, f.message, f.kind);
    }
    std::vector<RemoteEntry> items;
    // The whole tree is collected before anything is deleted, so a folder that cannot be listed
    // fails the call with nothing removed.
    if (!isLinkType(*a) && isDirType(*a)) {
        if (auto r = collectForRemoval(
                path, [this](const std::string& dir) { return listForRemoval(dir); }, items);
            !r)
            return done(false, r.error(), r.kind());
    } else {
        RemoteEntry e;
        e.name = base;
        e.path = path;
        items.push_back(std::move(e));
    }
    // The byte fields count entries here: with 5 items, transferredBytes runs from 1 to 5 of 5.
    ev.totalBytes = static_cast<int64_t>(items.size());
    for (const RemoteEntry& item : items) {
        // rmdir takes only an empty folder, so items has to hold a folder's contents before the
        // folder itself.
        const int rc =
            item.isDir ? sftp_rmdir(m_sftp, item.path.c_str()) : sftp_unlink(m_sftp, item.path.c_str());
        // Stops at the first failure; entries deleted before it are not restored.
        if (rc != SSH_OK) {
            const Failure f = failure("Deleting " + item.path + " failed");
            return done(false, f.message, f.kind);
        }
        ++ev.transferredBytes;
        ev.key = toValidUtf8(item.path);
        ev.name = toValidUtf8(item.name.empty() ? item.path : item.name);
        if (!sink(ev)) {
            m_interrupted = true;
            return;
        }
    }
    done(true, std::nullopt);
}

// Best effort: a failed open or unlink is not reported, as the upload's own outcome has already
// gone out.
void SftpSession::removeLeftovers(const std::vector<std::string>& paths)
{
    if (paths.empty() || !open())
        return;
    for (const std::string& path : paths)
        sftp_unlink(m_sftp, path.c_str());
}

// Asks the server to resolve "." on each call and keeps no copy. takeForStream relies on that
// round trip to find out whether an idle session still answers.
Outcome<std::string> SftpSession::homePath()
{
    if (auto o = open(); !o)
        return o.failure();
    char* home = sftp_canonicalize_path(m_sftp, ".");
    if (!home)
        return failure("Finding the home folder failed");
    std::string out = toValidUtf8(home);
    ssh_string_free_char(home);
    return out;
}

} // namespace velkor::native
