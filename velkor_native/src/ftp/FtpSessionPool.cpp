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
    if (m_session && m_session->reusable())
        m_pool->giveBack(std::move(m_key), std::move(m_session));
}

FtpSessionPool& FtpSessionPool::instance()
{
    // Never destroyed: closing connections while the process exits would run into libcurl and
    // OpenSSL after their own clean-up. The library's shutdown closes what is idle.
    static FtpSessionPool* pool = new FtpSessionPool;
    return *pool;
}

FtpSessionPool::FtpSessionPool(std::chrono::milliseconds idleClose)
    : m_idleClose(idleClose), m_reaper([this](std::stop_token stop) { reap(stop); })
{}

FtpSessionPool::~FtpSessionPool()
{
    m_reaper.request_stop();
    m_wake.notify_all();
    if (m_reaper.joinable())
        m_reaper.join();
    closeAll();
}

std::string FtpSessionPool::keyOf(const FtpTarget& target, const FtpOptions& options)
{
    // A digest, so that the password itself is never a key of the map.
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const std::string port = std::to_string(target.port);
    const std::string flags = {options.explicitTls ? '1' : '0', options.implicitTls ? '1' : '0',
                               options.allowInsecureTls ? '1' : '0',
                               static_cast<char>('0' + static_cast<int>(options.dataMode)),
                               options.passiveNatWorkaround ? '1' : '0'};
    const char zero = '\0';
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    for (const std::string* part :
         {&target.host, &port, &target.username, &target.password, &options.tlsDomain, &flags}) {
        EVP_DigestUpdate(ctx, part->data(), part->size());
        EVP_DigestUpdate(ctx, &zero, 1);
    }
    EVP_DigestFinal_ex(ctx, digest, &length);
    EVP_MD_CTX_free(ctx);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

FtpSessionPool::Lease FtpSessionPool::take(const FtpTarget& target, const FtpOptions& options)
{
    std::string key = keyOf(target, options);
    for (;;) {
        std::unique_ptr<FtpSession> session;
        {
            std::lock_guard lock(m_mutex);
            const auto it =
                std::find_if(m_idle.rbegin(), m_idle.rend(), [&key](const Idle& i) { return i.key == key; });
            if (it == m_idle.rend())
                break;
            session = std::move(it->session);
            m_idle.erase(std::next(it).base());
        }
        // Closed by the server while it waited (a timeout's 421, or the end of the stream):
        // closed here, outside the lock.
        if (session->stillConnected()) {
            session->beginReusedOperation();
            return Lease(*this, std::move(key), std::move(session), true);
        }
    }
    return Lease(*this, std::move(key), std::make_unique<FtpSession>(target, options), false);
}

FtpSessionPool::Lease FtpSessionPool::fresh(const FtpTarget& target, const FtpOptions& options)
{
    return Lease(*this, keyOf(target, options), std::make_unique<FtpSession>(target, options), false);
}

void FtpSessionPool::giveBack(std::string key, std::unique_ptr<FtpSession> session)
{
    std::vector<std::unique_ptr<FtpSession>> closing;
    {
        std::lock_guard lock(m_mutex);
        if (m_reaper.get_stop_token().stop_requested())
            return;
        m_idle.push_back({std::move(key), std::move(session), std::chrono::steady_clock::now()});
        const std::string& added = m_idle.back().key;
        const auto sameTarget =
            std::count_if(m_idle.begin(), m_idle.end(), [&added](const Idle& i) { return i.key == added; });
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

void FtpSessionPool::closeAll()
{
    std::vector<Idle> closing;
    {
        std::lock_guard lock(m_mutex);
        closing.swap(m_idle);
    }
}

std::size_t FtpSessionPool::idleCount() const
{
    std::lock_guard lock(m_mutex);
    return m_idle.size();
}

void FtpSessionPool::reap(std::stop_token stop)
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
        std::vector<std::unique_ptr<FtpSession>> closing;
        const auto now = std::chrono::steady_clock::now();
        while (!m_idle.empty() && m_idle.front().since + m_idleClose <= now) {
            closing.push_back(std::move(m_idle.front().session));
            m_idle.erase(m_idle.begin());
        }
        // Closing sends QUIT and waits for its answer: not under the lock.
        lock.unlock();
        closing.clear();
        lock.lock();
    }
}

} // namespace velkor::native
