#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>

#include <libssh/libssh.h>

#include "ssh/SshAuth.h"
#include "ssh/SshError.h"

namespace velkor::native {

// Where and as whom to connect. `auth` is the app's credential text (plain password or record).
struct SshTarget
{
    std::string host;
    uint16_t port = 22;
    std::string username;
    std::string auth;
    bool legacyCompat = false;
};

struct SshConnectLimits
{
    std::chrono::milliseconds connect{15000}; // TCP connect, banner and key exchange
    std::chrono::milliseconds auth{30000};    // all authentication steps together
    std::chrono::seconds io{30};              // each later blocking libssh call (SSH_OPTIONS_TIMEOUT)
};

// Owns a connected, authenticated libssh session: disconnects and frees it on destruction, and
// closes the socket it was lent.
class SshSessionHandle
{
public:
    SshSessionHandle() = default;
    explicit SshSessionHandle(ssh_session session) : m_session(session) {}
    ~SshSessionHandle();
    SshSessionHandle(SshSessionHandle&& other) noexcept
        : m_session(std::exchange(other.m_session, nullptr)), m_socket(std::exchange(other.m_socket, -1)),
          m_lent(std::exchange(other.m_lent, -1))
    {}
    SshSessionHandle& operator=(SshSessionHandle&& other) noexcept;
    SshSessionHandle(const SshSessionHandle&) = delete;
    SshSessionHandle& operator=(const SshSessionHandle&) = delete;

    ssh_session get() const { return m_session; }
    explicit operator bool() const { return m_session != nullptr; }

    // Takes the connected socket and returns the descriptor to give libssh (SSH_OPTIONS_FD), -1
    // when none could be made. libssh closes a descriptor it was given on a socket error but
    // not on a clean disconnect, so it gets a duplicate and the handle closes what is left.
    int lendSocket(int fd);

private:
    void release();

    ssh_session m_session = nullptr;
    int m_socket = -1; // ours, open until the session is gone
    int m_lent = -1;   // the duplicate libssh was given
};

// The one way every SSH-based operation (shell, host statistics, Docker, SFTP, listings) connects:
// parse the credential text, connect with our options (no ssh_config files, TCP_NODELAY,
// TCP keep-alive, algorithm preferences, legacyCompat), verify the host key before any
// authentication, then authenticate. The session comes back in blocking mode with
// SSH_OPTIONS_TIMEOUT set to limits.io; callers that poll switch it to non-blocking themselves.
class SshConnector
{
public:
    // A key that is not trusted fails with kind HostKey and the known-host marker as message.
    static SshResult<SshSessionHandle> connect(const SshTarget& target, const SshConnectLimits& limits = {},
                                               std::stop_token stop = {});
    // As connect, with credentials already parsed (for callers that read the text once).
    static SshResult<SshSessionHandle> connect(const SshTarget& target, const SshCredentials& credentials,
                                               const SshConnectLimits& limits = {},
                                               std::stop_token stop = {});
};

} // namespace velkor::native
