#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "common/IdleSessions.h"
#include "ftp/FtpSession.h"

namespace velkor::native {

// Logged-in FTP control connections kept open between operations on the same target (host,
// port, user, password and the host's FTP options), so that the listing before an upload, the
// upload and the listing after it log in once. A connection waits at most `idleClose` unused
// before it is closed; one the server closed meanwhile is found out when taken. Only a session
// whose every step ended with a clean answer comes back.
class FtpSessionPool
{
public:
    static constexpr std::chrono::seconds defaultIdleClose{30};
    static constexpr std::size_t maxIdlePerTarget = 4;
    static constexpr std::size_t maxIdle = 16;

    // One session lent to one operation, on the calling thread; back into the pool on
    // destruction if it is still usable.
    class Lease
    {
    public:
        Lease(FtpSessionPool& pool, std::string key, std::unique_ptr<FtpSession> session, bool reused);
        ~Lease();
        Lease(Lease&&) = default;
        Lease& operator=(Lease&&) = delete;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        FtpSession& operator*() const { return *m_session; }
        FtpSession* operator->() const { return m_session.get(); }
        bool reused() const { return m_reused; }

    private:
        FtpSessionPool* m_pool;
        std::string m_key;
        std::unique_ptr<FtpSession> m_session;
        bool m_reused;
    };

    static FtpSessionPool& instance();

    explicit FtpSessionPool(std::chrono::milliseconds idleClose = defaultIdleClose);
    ~FtpSessionPool();
    FtpSessionPool(const FtpSessionPool&) = delete;
    FtpSessionPool& operator=(const FtpSessionPool&) = delete;

    // An idle session of this target whose connection is still open, else a new one (not yet open).
    Lease take(const FtpTarget& target, const FtpOptions& options);
    // Always a new session, for a second try after a reused one turned out dropped.
    Lease fresh(const FtpTarget& target, const FtpOptions& options);
    void closeAll();
    std::size_t idleCount() const;

private:
    static std::string keyOf(const FtpTarget& target, const FtpOptions& options);

    IdleSessions<FtpSession> m_idle;
};

} // namespace velkor::native
