#include "sftp/SftpSessionPool.h"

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
        m_pool->m_idle.giveBack(std::move(m_key), std::move(m_session));
}

SftpSessionPool& SftpSessionPool::instance()
{
    // Never destroyed: closing sessions while the process exits would run into libssh and
    // OpenSSL after their own clean-up. The library's shutdown closes what is idle.
    static SftpSessionPool* pool = new SftpSessionPool;
    return *pool;
}

SftpSessionPool::SftpSessionPool(std::chrono::milliseconds idleClose)
    : m_idle(idleClose, maxIdlePerTarget, maxIdle)
{}

SftpSessionPool::~SftpSessionPool() = default;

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
    // One dropped by the server while it waited is closed as the next one is looked at.
    while (std::optional<IdleSessions<SftpSession>::Taken> idle = m_idle.take(key)) {
        if (idle->session->stillConnected())
            return Lease(*this, std::move(key), std::move(idle->session), true, idle->idled);
    }
    return Lease(*this, std::move(key), std::make_unique<SftpSession>(target), false);
}

SftpSessionPool::Lease SftpSessionPool::fresh(const SshTarget& target)
{
    return Lease(*this, keyOf(target), std::make_unique<SftpSession>(target), false);
}

void SftpSessionPool::closeAll()
{
    m_idle.closeAll();
}

std::size_t SftpSessionPool::idleCount() const
{
    return m_idle.count();
}

} // namespace velkor::native
