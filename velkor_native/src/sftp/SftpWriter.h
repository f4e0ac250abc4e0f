#pragma once

#include <cstdint>
#include <functional>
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
    std::string statusText(const Reply& reply) const;
    std::string lostText() const;
    // Sends one request and reads its status answer.
    Result ask(uint8_t type, const std::string& afterId);

    ssh_session m_session;
    ssh_channel m_channel = nullptr;
    uint32_t m_nextId = 1;
    bool m_posixRename = false;
};

} // namespace velkor::native
