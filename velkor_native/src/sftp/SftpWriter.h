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
    // Writes size bytes that read() supplies (it fills the buffer and gives the count, 0 at the end)
    // to path, created or truncated with mode 0644. progress gets the bytes the server confirmed and
    // answers false to stop.
    struct Result
    {
        bool ok = false;
        bool cancelled = false;
        bool connectionLost = false;
        std::string error;
    };
    Result write(const std::string& path, int64_t size, const std::function<size_t(char*, size_t)>& read,
                 const std::function<bool(int64_t)>& progress);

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

    ssh_session m_session;
    ssh_channel m_channel = nullptr;
    uint32_t m_nextId = 1;
};

} // namespace velkor::native
