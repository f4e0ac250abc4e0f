#include "sftp/SftpSessionPool.h"

#include <algorithm>

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace velkor::native {

SftpSessionPool::Lease::Lease(SftpSessionPool& pool, std::string key, std::unique_ptr<SftpSession> session,
                              bool reused, std::chrono::steady_clock::duration idled)
    : m_pool(&pool), m_key(std::move(key)), m_session(std::move(session)), m_reused(reused), m_idled(idled)
{}

SftpSessionPool::Lease::~Lease()
{
    if (m_session && m_session->reusable())
        m_pool->giveBack(std::move(m_key), std::move(m_session));
}

SftpSessionPool& SftpSessionPool::instance()
{
    // Never destroyed: closing sessions while the process exits would run into libssh and
    // OpenSSL after their own clean-up. The library's shutdown closes what is idle.
    static SftpSessionPool* pool = new SftpSessionPool;
    return *pool;
}

SftpSessionPool::SftpSessionPool(std::chrono::milliseconds idleClose)
    : m_idleClose(idleClose), m_reaper([this](std::stop_token stop) { reap(stop); })
{}

SftpSessionPool::~SftpSessionPool()
{
    m_reaper.request_stop();
    m_wake.notify_all();
    if (m_reaper.joinable())
        m_reaper.join();
    closeAll();
}

std::string SftpSessionPool::keyOf(const SshTarget& target)
{
    // A digest, so that the credential text itself is never a key of the map.
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const std::string port = std::to_string(target.port);
    const char zero = '\0';
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    for (const std::string* part : {&target.host, &port, &target.username, &target.auth}) {
        EVP_DigestUpdate(ctx, part->data(), part->size());
        EVP_DigestUpdate(ctx, &zero, 1);
    }
    const char legacy = target.legacyCompat ? '1' : '0';
    EVP_DigestUpdate(ctx, &legacy, 1);
    EVP_DigestFinal_ex(ctx, digest, &length);
    EVP_MD_CTX_free(ctx);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

SftpSessionPool::Lease SftpSessionPool::take(const SshTarget& target)
{
    std::string key = keyOf(target);
    for (;;) {
        std::unique_ptr<SftpSession> session;
        std::chrono::steady_clock::time_point since;
        {
            std::lock_guard lock(m_mutex);
            // The most recently used first: the likeliest to be alive.
            const auto it =
                std::find_if(m_idle.rbegin(), m_idle.rend(), [&key](const Idle& i) { return i.key == key; });
            if (it == m_idle.rend())
                break;
            session = std::move(it->session);
            since = it->since;
            m_idle.erase(std::next(it).base());
        }
        // Dropped by the server while it waited: closed here, outside the lock.
        if (session->stillConnected())
            return Lease(*this, std::move(key), std::move(session), true,
                         std::chrono::steady_clock::now() - since);
    }
    return Lease(*this, std::move(key), std::make_unique<SftpSession>(target), false);
}

SftpSessionPool::Lease SftpSessionPool::fresh(const SshTarget& target)
{
    return Lease(*this, keyOf(target), std::make_unique<SftpSession>(target), false);
}

void SftpSessionPool::giveBack(std::string key, std::unique_ptr<SftpSession> session)
{
    std::vector<std::unique_ptr<SftpSession>> closing;
    {
        std::lock_guard lock(m_mutex);
        if (m_reaper.get_stop_token().stop_requested())
            return; // closed as `session` goes out of scope
        m_idle.push_back({std::move(key), std::move(session), std::chrono::steady_clock::now()});
        const std::string& added = m_idle.back().key;
        const auto sameTarget =
            std::count_if(m_idle.begin(), m_idle.end(), [&added](const Idle& i) { return i.key == added; });
        // Over a limit: the oldest of the target, else the oldest of all, goes.
        if (static_cast<std::size_t>(sameTarget) > maxIdlePerTarget) {
            const auto oldest = std::find_if(m_idle.begin(), m_idle.end(),
                                             [&added](const Idle& i) { return i.key == added; });
            closing.push_back(std::move(oldest->session));
            m_idle.erase(oldest);
        } else if (m_idle.size() > maxIdle) {
            closing.push_back(std::move(m_idle.front().session));
            m_idle.erase(m_idle.begin());
        }
    }
    m_wake.notify_all();
}

void SftpSessionPool::closeAll()
{
    std::vector<Idle> closing;
    {
        std::lock_guard lock(m_mutex);
        closing.swap(m_idle);
    }
}

std::size_t SftpSessionPool::idleCount() const
{
    std::lock_guard lock(m_mutex);
    return m_idle.size();
}

void SftpSessionPool::reap(std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    while (!stop.stop_requested()) {
        if (m_idle.empty()) {
            m_wake.wait(lock, stop, [this] { return !m_idle.empty(); });
            continue;
        }
        const auto due = m_idle.front().since + m_idleClose;
        if (std::chrono::steady_clock::now() < due) {
            m_wake.wait_until(lock, stop, due, [] { return false; });
            continue;
        }
        std::vector<std::unique_ptr<SftpSession>> closing;
        const auto now = std::chrono::steady_clock::now();
        while (!m_idle.empty() && m_idle.front().since + m_idleClose <= now) {
            closing.push_back(std::move(m_idle.front().session));
            m_idle.erase(m_idle.begin());
        }
        // Disconnecting takes a moment: not under the lock.
        lock.unlock();
        closing.clear();
        lock.lock();
    }
}

} // namespace velkor::native
