#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "common/IdleSessions.h"
#include "sftp/SftpSession.h"

namespace velkor::native {

// Authenticated SFTP sessions kept open between operations on the same target (host, port, user
// and the credential text, which carries the trusted host keys), so that a batch of many small
// files connects and logs in once instead of once per file. A session waits at most `idleClose`
// unused before it is closed; one the server dropped meanwhile is found out when taken and
// replaced by a new connection. Only a session whose last operation ended cleanly comes back.
class SftpSessionPool
{
public:
    static constexpr std::chrono::seconds defaultIdleClose{30};
    static constexpr std::size_t maxIdlePerTarget = 8;
    static constexpr std::size_t maxIdle = 32;

    // One session lent to one operation, on the calling thread; back into the pool on destruction
    // if it is still usable.
    class Lease
    {
    public:
        Lease(SftpSessionPool& pool, std::string key, std::unique_ptr<SftpSession> session, bool reused,
              std::chrono::steady_clock::duration idled = {});
        ~Lease();
        Lease(Lease&&) = default;
        Lease& operator=(Lease&&) = delete;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        SftpSession& operator*() const { return *m_session; }
        SftpSession* operator->() const { return m_session.get(); }
        // Connected by an earlier operation (so it may have been dropped since).
        bool reused() const { return m_reused; }
        // How long a reused session waited in the pool before this lease.
        std::chrono::steady_clock::duration idled() const { return m_idled; }

    private:
        SftpSessionPool* m_pool;
        std::string m_key;
        std::unique_ptr<SftpSession> m_session;
        bool m_reused;
        std::chrono::steady_clock::duration m_idled;
    };

    static SftpSessionPool& instance();

    explicit SftpSessionPool(std::chrono::milliseconds idleClose = defaultIdleClose);
    ~SftpSessionPool();
    SftpSessionPool(const SftpSessionPool&) = delete;
    SftpSessionPool& operator=(const SftpSessionPool&) = delete;

    // An idle session of this target that still answers, else a new one (not yet open).
    Lease take(const SshTarget& target);
    // Always a new session, for a second try after a reused one turned out dropped.
    Lease fresh(const SshTarget& target);
    // Closes every idle session (the library is shutting down).
    void closeAll();
    std::size_t idleCount() const;

private:
    static std::string keyOf(const SshTarget& target);

    IdleSessions<SftpSession> m_idle;
};

} // namespace velkor::native
