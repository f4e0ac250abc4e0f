#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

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
    static constexpr std::chrono::seconds maxWaitForLent{2};

    // One session lent to one operation, on the calling thread; back into the pool on
    // destruction if it is still usable.
    class Lease
    {
    public:
        Lease(FtpSessionPool& pool, std::string key, std::unique_ptr<FtpSession> session, bool reused);
        ~Lease();
        Lease(Lease&& other) noexcept
            : m_pool(std::exchange(other.m_pool, nullptr)), m_key(std::move(other.m_key)),
              m_session(std::move(other.m_session)), m_reused(other.m_reused)
        {}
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
    // While another operation has one of this target, it waits for that one first, at most as long
    // as the last login to the target took (maxWaitForLent at most, and before any login ended): a
    // login costs more than the short steps of many small files.
    Lease take(const FtpTarget& target, const FtpOptions& options);
    // Always a new session, for a second try after a reused one turned out dropped.
    Lease fresh(const FtpTarget& target, const FtpOptions& options);
    // An idle session of this target, else a new one, never waiting for one lent: for an
    // operation that holds one of the target already and wants a second beside it.
    Lease another(const FtpTarget& target, const FtpOptions& options);
    void closeAll();
    std::size_t idleCount() const;

private:
    static std::string keyOf(const FtpTarget& target, const FtpOptions& options);
    std::optional<Lease> takeIdle(const std::string& key);
    void lent(const std::string& key);
    void returned(const std::string& key, std::unique_ptr<FtpSession> session);

    IdleSessions<FtpSession> m_idle;
    std::mutex m_mutex;
    std::condition_variable m_back;
    std::map<std::string, int> m_lent;                                      // sessions out, by key
    std::map<std::string, std::chrono::steady_clock::duration> m_loginTook; // the last login, by key
};

} // namespace velkor::native
