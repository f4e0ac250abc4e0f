#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include <libssh/libssh.h>

#include "fileops/Outcome.h"

namespace velkor::native {

// Uploads over an SFTP channel of its own with many write requests in flight. libssh 0.10 has no
// asynchronous writes, and one blocking write per piece costs a round trip each, so this speaks the
// few SFTP v3 messages an upload needs (open, write, close) itself.
class SftpWriter
{
public:
    explicit SftpWriter(ssh_session session);
    ~SftpWriter();
    SftpWriter(const SftpWriter&) = delete;
    SftpWriter& operator=(const SftpWriter&) = delete;

    // Opens the channel and agrees on the protocol version.
    Outcome<void> start();
    // How write() opens its file: created with `mode`; `fresh` refuses a file (or link) that is
    // there already, else it is truncated.
    struct OpenAs
    {
        uint32_t mode = 0644;
        bool fresh = false;
    };
    // Writes size bytes that read() supplies (it fills the buffer and gives the count, 0 at the end)
    // to path. progress gets the bytes the server confirmed and answers false to stop.
    struct Result
    {
        bool ok = false;
        bool cancelled = false;
        bool connectionLost = false;
        bool missing = false; // the server answered that no such file is there
        std::string error;
    };
    Result write(const std::string& path, int64_t size, const std::function<size_t(char*, size_t)>& read,
                 const std::function<bool(int64_t)>& progress, OpenAs as);
    // As write(), in two steps: the open goes out at once (0 when the connection is gone) and
    // its answer is awaited by writeOpened(), so that other requests can travel meanwhile.
    uint32_t sendOpen(const std::string& path, OpenAs as);
    Result writeOpened(uint32_t openId, int64_t size, const std::function<size_t(char*, size_t)>& read,
                       const std::function<bool(int64_t)>& progress);
    // Closes and removes what an open sent ahead made, without waiting between the two; false
    // when the connection is gone (what it made may be left).
    bool dropOpened(uint32_t openId, const std::string& path);
    // replace() in two steps where the server renames over a file in one (offersPosixRename()).
    uint32_t sendPosixRename(const std::string& from, const std::string& to);
    // The status answer of a request sent ahead.
    Result answer(uint32_t id);

    // What a path is, without following a link; asked ahead with sendLstat (0 when the
    // connection is gone) and answered by lstatAnswer.
    struct Lstat
    {
        bool connectionLost = false;
        bool found = false;
        bool isDir = false;
        bool isLink = false;
        bool hasPermissions = false;
        uint32_t permissions = 0;
        std::string error;
    };
    uint32_t sendLstat(const std::string& path);
    Lstat lstatAnswer(uint32_t id);
    // The answer of a request sent ahead is not wanted any more.
    void forget(uint32_t id)
    {
        m_pending.erase(id);
        m_early.erase(id);
    }
    // Reads the answers of every request still out; false when the connection is gone.
    bool drain();

    // Puts `from` in place of `to` in one step where the server offers posix-rename@openssh.com;
    // elsewhere SFTP v3's rename refuses an existing target, so that is removed first.
    Result replace(const std::string& from, const std::string& to);
    Result remove(const std::string& path);
    bool offersPosixRename() const { return m_posixRename; }

    // Nothing arrived on the channel since the last write ended, and it is still open.
    bool quiet();

private:
    struct Reply
    {
        uint8_t type = 0;
        uint32_t id = 0;
        std::string body; // after the id
    };
    bool send(const std::string& packet);
    bool receive(Reply& reply);
    // Sends a request (the id goes in front of afterId); 0 when the connection is gone.
    uint32_t request(uint8_t type, const std::string& afterId);
    // The answer of a request sent; answers of other requests that come first are kept for them.
    bool await(uint32_t id, Reply& reply);
    std::string statusText(const Reply& reply) const;
    std::string lostText() const;
    // Sends one request and reads its status answer.
    Result ask(uint8_t type, const std::string& afterId);

    ssh_session m_session;
    ssh_channel m_channel = nullptr;
    uint32_t m_nextId = 1;
    bool m_posixRename = false;
    std::set<uint32_t> m_pending;      // requests out whose answer someone waits for
    std::map<uint32_t, Reply> m_early; // answers that came before they were asked for
};

} // namespace velkor::native
