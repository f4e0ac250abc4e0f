/*
 * Speaks SFTP version 3 over one libssh channel, so that requests can be sent ahead and their
 * answers collected later. start() opens the channel and shakes hands, and has to succeed before
 * other requests are made. Requests after that go through request(), which numbers them and
 * records the number as pending; await() reads packets until the wanted number turns up and sets
 * answers to other pending requests aside. The sending methods return the number for a later call
 * to redeem, with 0 meaning the send failed. Uploads build on this with a window of unanswered
 * writes.
 */
#include "sftp/SftpWriter.h"

#include <deque>
#include <vector>

#include "common/Utf8.h"
#include "ssh/SshWait.h"

namespace velkor::native {
namespace {

// SFTP v3 (draft-ietf-secsh-filexfer-02).
constexpr uint8_t kInit = 1, kVersion = 2, kOpen = 3, kClose = 4, kWrite = 6, kLstat = 7, kRemove = 13,
                  kRename = 18, kStatus = 101, kHandle = 102, kAttrs = 105, kExtended = 200;
// Two separate sets of bits: the first four go into the flags of an open, the last three into the
// flags in front of file attributes. The value 0x02 occurs in both with different meanings, so
// they must not be mixed.
constexpr uint32_t kOpenWrite = 0x02, kOpenCreate = 0x08, kOpenTruncate = 0x10, kOpenExclusive = 0x20,
                   kAttrSize = 0x01, kAttrUidGid = 0x02, kAttrPermissions = 0x04;
constexpr uint32_t kNoSuchFile = 2;
constexpr std::string_view kPosixRename = "posix-rename@openssh.com";
// 64 KiB pieces, 32 in flight: 2 MiB on the way, about what OpenSSH's client keeps outstanding.
constexpr size_t kPiece = 64 * 1024;
constexpr size_t kInFlight = 32;
// Bounds the buffer that a length field from the server can make receive() allocate.
constexpr uint32_t kMaxReply = 256 * 1024;

// Big-endian, as SFTP wants its integers: 65536 becomes the bytes 00 01 00 00.
void putU32(std::string& s, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        s += static_cast<char>((v >> shift) & 0xff);
}

void putU64(std::string& s, uint64_t v)
{
    putU32(s, static_cast<uint32_t>(v >> 32));
    putU32(s, static_cast<uint32_t>(v));
}

// A length in bytes and then the bytes themselves, with no terminator, so binary handles and file
// data go through here as well as paths.
void putString(std::string& s, std::string_view v)
{
    putU32(s, static_cast<uint32_t>(v.size()));
    s.append(v);
}

// The caller must have checked that four bytes exist at this position. The cast to uint8_t keeps a
// byte such as 0xff from being sign-extended and overwriting the higher bytes already gathered.
uint32_t getU32(std::string_view s, size_t at)
{
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v = (v << 8) | static_cast<uint8_t>(s[at + i]);
    return v;
}

// A packet: length, type, then the body (which starts with the request id for all but INIT).
std::string packet(uint8_t type, const std::string& body)
{
    std::string out;
    // The length counts the type byte but not itself: INIT with its four-byte version has length 5
    // and takes 9 bytes on the wire.
    putU32(out, static_cast<uint32_t>(body.size() + 1));
    out += static_cast<char>(type);
    out += body;
    return out;
}

} // namespace

SftpWriter::SftpWriter(ssh_session session) : m_session(session) {}

// Only the channel is released here. The session belongs to the caller and must still be alive at
// this point, because closing the channel uses it.
SftpWriter::~SftpWriter()
{
    if (m_channel) {
        ssh_channel_close(m_channel);
        ssh_channel_free(m_channel);
    }
}

// True only when nothing is owed and nothing has arrived: a poll result above 0 means bytes nobody
// asked for, a negative one an error or the end of the channel. The zero timeout keeps this from
// waiting.
bool SftpWriter::quiet()
{
    return m_channel && m_pending.empty() && ssh_channel_poll_timeout(m_channel, 0, 0) == 0 &&
           !ssh_channel_is_eof(m_channel);
}

std::string SftpWriter::lostText() const
{
    const std::string why = toValidUtf8Error(m_session);
    return "The connection was lost" + (why.empty() ? std::string() : ": " + why);
}

// libssh may take fewer bytes than offered, so the rest is offered again. After a false, part of a
// packet may already be out, so the channel cannot carry further requests.
bool SftpWriter::send(const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        const int n =
            ssh_channel_write(m_channel, data.data() + done, static_cast<uint32_t>(data.size() - done));
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool SftpWriter::receive(Reply& reply)
{
    const auto readExactly = [&](char* into, size_t count) {
        size_t got = 0;
        while (got < count) {
            const int n = ssh_channel_read(m_channel, into + got, static_cast<uint32_t>(count - got), 0);
            if (n <= 0)
                return false;
            got += static_cast<size_t>(n);
        }
        return true;
    };
    char head[4];
    if (!readExactly(head, 4))
        return false;
    const uint32_t length = getU32(std::string_view(head, 4), 0);
    // The smallest packet is a type byte and a four-byte id, hence 5. A length outside the range
    // ends like a lost connection, since the start of the next packet can no longer be found.
    if (length < 5 || length > kMaxReply)
        return false;
    std::string body(length, '\0');
    if (!readExactly(body.data(), length))
        return false;
    reply.type = static_cast<uint8_t>(body[0]);
    reply.id = getU32(body, 1);
    reply.body = body.substr(5);
    return true;
}

// Common codes get a fixed wording; others use the server's own message if it sent one. That
// message follows the code as length and text, and is made valid UTF-8 because the server chooses
// its bytes.
std::string SftpWriter::statusText(const Reply& reply) const
{
    if (reply.type != kStatus || reply.body.size() < 4)
        return "The server sent an unexpected answer";
    switch (getU32(reply.body, 0)) {
    case 2:
        return "No such file or folder";
    case 3:
        return "Permission denied";
    case 6:
    case 7:
        return "The connection was lost";
    case 8:
        return "The server does not support this";
    default:
        break;
    }
    if (reply.body.size() >= 8) {
        const uint32_t n = getU32(reply.body, 4);
        if (reply.body.size() >= 8 + n && n > 0)
            return toValidUtf8(reply.body.substr(8, n));
    }
    return "The server reported a failure";
}

Outcome<void> SftpWriter::start()
{
    m_channel = ssh_channel_new(m_session);
    // A channel that fails here stays in m_channel, and the destructor frees it.
    if (!m_channel || ssh_channel_open_session(m_channel) != SSH_OK ||
        ssh_channel_request_subsystem(m_channel, "sftp") != SSH_OK)
        return fail("SFTP is not available: " + toValidUtf8Error(m_session));
    std::string init;
    putU32(init, 3);
    Reply version;
    // VERSION carries no request id: its first four bytes are the version itself.
    if (!send(packet(kInit, init)) || !receive(version) || version.type != kVersion)
        return fail("SFTP did not start: " + lostText());
    // The extensions the server offers follow as name and data pairs.
    const std::string_view ext = version.body;
    for (size_t at = 0; at + 4 <= ext.size();) {
        const uint32_t nameLength = getU32(ext, at);
        // Compared by subtraction, so that a huge length cannot wrap around and pass. A truncated
        // list just ends the scan, keeping what was recognised before it.
        if (nameLength > ext.size() - at - 4)
            break;
        const std::string_view name = ext.substr(at + 4, nameLength);
        at += 4 + nameLength;
        if (at + 4 > ext.size())
            break;
        const uint32_t dataLength = getU32(ext, at);
        if (dataLength > ext.size() - at - 4)
            break;
        const std::string_view data = ext.substr(at + 4, dataLength);
        at += 4 + dataLength;
        if (name == kPosixRename && data == "1")
            m_posixRename = true;
    }
    return {};
}

uint32_t SftpWriter::request(uint8_t type, const std::string& afterId)
{
    const uint32_t id = m_nextId++;
    if (m_nextId == 0)
        m_nextId = 1; // 0 stays "nothing sent"
    std::string body;
    putU32(body, id);
    body += afterId;
    if (!send(packet(type, body)))
        return 0;
    // Pending only once fully sent, so drain() does not wait for an answer to a request that
    // failed to go out.
    m_pending.insert(id);
    return id;
}

// Redeem an id only once: afterwards it is no longer pending, and a second wait would read on for
// an answer that does not come.
bool SftpWriter::await(uint32_t id, Reply& reply)
{
    if (auto early = m_early.find(id); early != m_early.end()) {
        reply = std::move(early->second);
        m_early.erase(early);
        m_pending.erase(id);
        return true;
    }
    for (;;) {
        if (!receive(reply))
            return false;
        if (reply.id == id) {
            m_pending.erase(id);
            return true;
        }
        // Kept for the request that waits for it; the answer of one given up is dropped.
        if (m_pending.count(reply.id) != 0)
            m_early[reply.id] = std::move(reply);
    }
}

// Reads and discards the answers still owed, so that the channel can be used again. False means
// the connection failed before they were all in.
bool SftpWriter::drain()
{
    while (!m_pending.empty()) {
        Reply reply;
        if (!await(*m_pending.begin(), reply))
            return false;
    }
    m_early.clear();
    return true;
}

SftpWriter::Result SftpWriter::ask(uint8_t type, const std::string& afterId)
{
    return answer(request(type, afterId));
}

SftpWriter::Result SftpWriter::answer(uint32_t id)
{
    Result result;
    Reply reply;
    if (id == 0 || !await(id, reply)) {
        result.connectionLost = true;
        result.error = lostText();
        return result;
    }
    if (reply.type != kStatus || reply.body.size() < 4) {
        result.error = "The server sent an unexpected answer";
        return result;
    }
    if (getU32(reply.body, 0) != 0) {
        result.error = statusText(reply);
        // Lets callers such as replace() treat an absent file as fine without comparing error
        // texts.
        result.missing = getU32(reply.body, 0) == kNoSuchFile;
        return result;
    }
    result.ok = true;
    return result;
}

uint32_t SftpWriter::sendLstat(const std::string& path)
{
    std::string body;
    putString(body, path);
    return request(kLstat, body);
}

SftpWriter::Lstat SftpWriter::lstatAnswer(uint32_t id)
{
    Lstat out;
    Reply reply;
    if (id == 0 || !await(id, reply)) {
        out.connectionLost = true;
        out.error = lostText();
        return out;
    }
    if (reply.type != kAttrs) {
        out.error = statusText(reply);
        return out;
    }
    // flags, then size, owner and group, permissions as the flags say.
    const std::string_view a = reply.body;
    if (a.size() < 4)
        return out;
    out.found = true;
    const uint32_t flags = getU32(a, 0);
    size_t at = 4;
    // Fields left out by the server take no space, so each flag moves the position. With all three
    // flags set the permissions start at 4 + 8 + 8 = 20; with size and permissions only, at 12.
    if (flags & kAttrSize)
        at += 8;
    if (flags & kAttrUidGid)
        at += 8;
    if ((flags & kAttrPermissions) && at + 4 <= a.size()) {
        out.hasPermissions = true;
        out.permissions = getU32(a, at);
        // The bits under 0170000 hold the file type: 040755 gives 040000, a folder, while a
        // regular file's 0100644 matches neither test.
        out.isDir = (out.permissions & 0170000) == 0040000;
        out.isLink = (out.permissions & 0170000) == 0120000;
    }
    return out;
}

SftpWriter::Result SftpWriter::remove(const std::string& path)
{
    std::string body;
    putString(body, path);
    return ask(kRemove, body);
}

// The extension replaces an existing target in one step. A plain version 3 rename does not
// overwrite, so the target is removed first, and one that was not there counts as removed.
SftpWriter::Result SftpWriter::replace(const std::string& from, const std::string& to)
{
    if (m_posixRename)
        return answer(sendPosixRename(from, to));
    if (Result removed = remove(to); !removed.ok && !removed.missing)
        return removed;
    std::string paths;
    putString(paths, from);
    putString(paths, to);
    return ask(kRename, paths);
}

uint32_t SftpWriter::sendOpen(const std::string& path, OpenAs as)
{
    std::string open;
    putString(open, path);
    // Exclusive makes the open fail if the path already exists; truncate empties and reuses what
    // is there.
    putU32(open, kOpenWrite | kOpenCreate | (as.fresh ? kOpenExclusive : kOpenTruncate));
    putU32(open, kAttrPermissions);
    putU32(open, as.mode);
    return request(kOpen, open);
}

// Undoes an open that was sent ahead and is no longer wanted. If the server refused the open there
// is nothing to undo, and that is a success too; false is kept for a lost connection.
bool SftpWriter::dropOpened(uint32_t openId, const std::string& path)
{
    Reply reply;
    if (openId == 0 || !await(openId, reply))
        return false;
    std::string name;
    putString(name, path);
    if (reply.type == kHandle && reply.body.size() >= 4 && reply.body.size() >= 4 + getU32(reply.body, 0)) {
        std::string close;
        putString(close, std::string_view(reply.body).substr(4, getU32(reply.body, 0)));
        const uint32_t closeId = request(kClose, close);
        const uint32_t removeId = closeId ? request(kRemove, name) : 0;
        if (removeId == 0 || !await(closeId, reply) || !await(removeId, reply))
            return false;
    }
    return true;
}

uint32_t SftpWriter::sendPosixRename(const std::string& from, const std::string& to)
{
    std::string body;
    putString(body, kPosixRename);
    putString(body, from);
    putString(body, to);
    return request(kExtended, body);
}

SftpWriter::Result SftpWriter::write(const std::string& path, int64_t size,
                                     const std::function<size_t(char*, size_t)>& read,
                                     const std::function<bool(int64_t)>& progress, OpenAs as)
{
    return writeOpened(sendOpen(path, as), size, read, progress);
}

// Takes over the open request's answer and closes the handle on the ordinary success, failure and
// cancel paths. The remote file itself stays, even when incomplete, for the caller to deal with.
SftpWriter::Result SftpWriter::writeOpened(uint32_t openId, int64_t size,
                                           const std::function<size_t(char*, size_t)>& read,
                                           const std::function<bool(int64_t)>& progress)
{
    Result result;
    const auto lost = [&] {
        result.connectionLost = true;
        result.error = lostText();
        return result;
    };
    Reply reply;
    if (openId == 0 || !await(openId, reply))
        return lost();
    if (reply.type != kHandle || reply.body.size() < 4) {
        result.error = statusText(reply);
        return result;
    }
    const uint32_t handleLength = getU32(reply.body, 0);
    if (reply.body.size() < 4 + handleLength)
        return lost();
    const std::string handle = reply.body.substr(4, handleLength);

    std::deque<std::pair<uint32_t, size_t>> inFlight; // request id and its byte count
    std::vector<char> buffer(kPiece);
    int64_t offset = 0, confirmed = 0;
    bool readFailed = false;
    std::string failure;
    uint32_t closeId = 0;
    std::string close;
    putString(close, handle);
    // The close goes out right after the last write: the server answers in order, so its answer
    // still tells whether every byte was kept, one round trip sooner.
    const auto sendClose = [&] {
        if (closeId == 0)
            closeId = request(kClose, close);
        return closeId != 0;
    };
    // Two phases share this loop: filling the window while there is data, then collecting answers.
    // 150000 bytes go out as 65536, 65536 and 18928. After a failure or cancel no more is sent,
    // but outstanding answers are still read so that none is left for the next operation. An empty
    // file skips the loop.
    while ((offset < size && !readFailed && failure.empty()) || !inFlight.empty()) {
        while (offset < size && !readFailed && failure.empty() && inFlight.size() < kInFlight) {
            const size_t want = static_cast<size_t>(std::min<int64_t>(kPiece, size - offset));
            const size_t got = read(buffer.data(), want);
            if (got == 0) {
                readFailed = true;
                break;
            }
            std::string w;
            putString(w, handle);
            putU64(w, static_cast<uint64_t>(offset));
            putString(w, std::string_view(buffer.data(), got));
            const uint32_t id = request(kWrite, w);
            if (id == 0)
                return lost();
            inFlight.emplace_back(id, got);
            offset += static_cast<int64_t>(got);
        }
        if ((offset >= size || readFailed || !failure.empty()) && !sendClose())
            return lost();
        if (inFlight.empty())
            break;
        const auto [id, done] = inFlight.front();
        inFlight.pop_front();
        if (!await(id, reply))
            return lost();
        if (reply.type != kStatus || reply.body.size() < 4 || getU32(reply.body, 0) != 0) {
            if (failure.empty())
                failure = statusText(reply);
            continue;
        }
        // Answers are taken in sending order, so until a write fails this is an unbroken length
        // from the start of the file, not merely what was sent.
        confirmed += static_cast<int64_t>(done);
        if (failure.empty() && !progress(confirmed)) {
            result.cancelled = true;
            failure = "cancelled";
        }
    }
    // Covers the cases where the loop did not send the close, such as an empty file; otherwise the
    // request already sent is reused.
    if (!sendClose() || !await(closeId, reply))
        return lost();
    if (result.cancelled)
        return result;
    if (!failure.empty()) {
        result.error = failure;
        return result;
    }
    if (readFailed) {
        result.error = "the local file could not be read";
        return result;
    }
    // The close answers whether the server kept every byte.
    if (reply.type != kStatus || reply.body.size() < 4 || getU32(reply.body, 0) != 0) {
        result.error = statusText(reply);
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace velkor::native
