/*
 * Lends FTP sessions to one operation at a time and takes them back for the next. A session counts
 * as out in m_lent from just before its lease is built until the lease's destructor hands it to
 * returned(), which files a reusable one in m_idle, lowers the count and wakes the threads waiting
 * in take(). m_mutex guards m_lent and m_loginTook; m_idle is called without it held.
 */
#include "ftp/FtpSessionPool.h"

#include <algorithm>

#include <openssl/evp.h>

namespace velkor::native {

FtpSessionPool::Lease::Lease(FtpSessionPool& pool, std::string key, std::unique_ptr<FtpSession> session,
                             bool reused)
    : m_pool(&pool), m_key(std::move(key)), m_session(std::move(session)), m_reused(reused)
{}

FtpSessionPool::Lease::~Lease()
{
    // A moved-from lease has a null m_pool, so a session is handed back and counted down once, by
    // the last holder.
    if (m_pool)
        m_pool->returned(m_key, std::move(m_session));
}

FtpSessionPool& FtpSessionPool::instance()
{
    // Never destroyed: closing connections while the process exits would run into libcurl and
    // OpenSSL after their own clean-up. The library's shutdown closes what is idle.
    static FtpSessionPool* pool = new FtpSessionPool;
    return *pool;
}

FtpSessionPool::FtpSessionPool(std::chrono::milliseconds idleClose)
    : m_idle(idleClose, maxIdlePerTarget, maxIdle)
{}

FtpSessionPool::~FtpSessionPool() = default;

std::string FtpSessionPool::keyOf(const FtpTarget& target, const FtpOptions& options)
{
    // A digest, so that the password itself is never a key of the map.
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const std::string port = std::to_string(target.port);
    // One character per option: explicit TLS alone with data mode 0 gives "10000". Sessions that
    // differ in any of these must not share a key.
    const std::string flags = {options.explicitTls ? '1' : '0', options.implicitTls ? '1' : '0',
                               options.allowInsecureTls ? '1' : '0',
                               static_cast<char>('0' + static_cast<int>(options.dataMode)),
                               options.passiveNatWorkaround ? '1' : '0'};
    const char zero = '\0';
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    for (const std::string* part :
         {&target.host, &port, &target.username, &target.password, &options.tlsDomain, &flags}) {
        EVP_DigestUpdate(ctx, part->data(), part->size());
        // The zero byte ends each part. Without it port "21" with user "1x" and port "211" with
        // user "x" would both feed "211x" and share a key.
        EVP_DigestUpdate(ctx, &zero, 1);
    }
    EVP_DigestFinal_ex(ctx, digest, &length);
    EVP_MD_CTX_free(ctx);
    // The raw digest may hold zero bytes, so its length is passed along.
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::optional<FtpSessionPool::Lease> FtpSessionPool::takeIdle(const std::string& key)
{
    // One closed by the server while it waited (a timeout's 421, or the end of the stream) is
    // closed as the next one is looked at.
    while (std::optional<IdleSessions<FtpSession>::Taken> idle = m_idle.take(key)) {
        if (idle->session->stillConnected()) {
            idle->session->beginReusedOperation();
            lent(key);
            return Lease(*this, key, std::move(idle->session), true);
        }
    }
    return std::nullopt;
}

FtpSessionPool::Lease FtpSessionPool::take(const FtpTarget& target, const FtpOptions& options)
{
    const std::string key = keyOf(target, options);
    if (std::optional<Lease> idle = takeIdle(key))
        return std::move(*idle);
    {
        std::unique_lock lock(m_mutex);
        const auto out = [this, &key] {
            const auto it = m_lent.find(key);
            return it != m_lent.end() && it->second > 0;
        };
        // Before the first login to the target has ended, the one under way is waited for.
        const auto took = m_loginTook.find(key);
        // After a login of 300 ms the wait is at most 300 ms; one of 5 s is cut to maxWaitForLent.
        const std::chrono::steady_clock::duration wait =
            took == m_loginTook.end()
                ? maxWaitForLent
                : std::min<std::chrono::steady_clock::duration>(took->second, maxWaitForLent);
        if (out()) {
            // Fixed once before the loop: returns for other targets also wake this thread, and
            // must not lengthen the wait.
            const auto until = std::chrono::steady_clock::now() + wait;
            while (out() && m_back.wait_until(lock, until) == std::cv_status::no_timeout) {
                // takeIdle() locks m_mutex itself, through lent(), so it must be free here. If
                // another thread got the session first, out() decides whether to wait on.
                lock.unlock();
                if (std::optional<Lease> idle = takeIdle(key))
                    return std::move(*idle);
                lock.lock();
            }
        }
    }
    return fresh(target, options);
}

FtpSessionPool::Lease FtpSessionPool::fresh(const FtpTarget& target, const FtpOptions& options)
{
    std::string key = keyOf(target, options);
    lent(key);
    return Lease(*this, std::move(key), std::make_unique<FtpSession>(target, options), false);
}

FtpSessionPool::Lease FtpSessionPool::another(const FtpTarget& target, const FtpOptions& options)
{
    if (std::optional<Lease> idle = takeIdle(keyOf(target, options)))
        return std::move(*idle);
    return fresh(target, options);
}

void FtpSessionPool::lent(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    ++m_lent[key];
}

void FtpSessionPool::returned(const std::string& key, std::unique_ptr<FtpSession> session)
{
    // Read before the move below, which leaves session empty.
    const bool reusable = session && session->reusable();
    if (reusable) {
        const auto took = session->loginTook();
        if (took.count() > 0) {
            std::lock_guard lock(m_mutex);
            m_loginTook[key] = took;
        }
        // Filed before the count drops and the waiters wake, so that a thread in take() finds the
        // session instead of seeing none out and logging in anew.
        m_idle.giveBack(key, std::move(session));
    }
    {
        std::lock_guard lock(m_mutex);
        if (--m_lent[key] <= 0)
            m_lent.erase(key);
    }
    m_back.notify_all();
    // An unusable session closes here, outside the lock.
    session.reset();
}

void FtpSessionPool::closeAll()
{
    m_idle.closeAll();
}

std::size_t FtpSessionPool::idleCount() const
{
    return m_idle.count();
}

} // namespace velkor::native
