/*
 * Maps a kind and id to a live session and the generation it was registered under. All methods
 * lock the same mutex, and sessions leave the map by being moved out, so that closing or
 * destroying them happens without the lock.
 */
#include "common/SessionRegistry.h"

#include <algorithm>

namespace velkor::native {

std::shared_ptr<SessionWorker> SessionRegistry::put(const Key& key, uint64_t generation,
                                                    std::shared_ptr<SessionWorker> session)
{
    std::lock_guard lock(m_mutex);
    auto it = m_sessions.try_emplace(key).first;
    // Null when try_emplace has just created the entry, so a new key returns no replaced session.
    std::shared_ptr<SessionWorker> old = std::move(it->second.session);
    it->second = {generation, std::move(session)};
    return old;
}

std::shared_ptr<SessionWorker> SessionRegistry::find(const Key& key) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_sessions.find(key);
    // The caller gets shared ownership, so the session outlives its removal from the map by
    // another thread.
    return it == m_sessions.end() ? nullptr : it->second.session;
}

std::shared_ptr<SessionWorker> SessionRegistry::take(const Key& key)
{
    std::lock_guard lock(m_mutex);
    auto it = m_sessions.find(key);
    if (it == m_sessions.end())
        return nullptr;
    std::shared_ptr<SessionWorker> session = std::move(it->second.session);
    m_sessions.erase(it);
    return session;
}

void SessionRegistry::release(const Key& key, uint64_t generation)
{
    std::shared_ptr<SessionWorker> gone; // destroyed outside the lock
    std::lock_guard lock(m_mutex);
    auto it = m_sessions.find(key);
    // If generation 5 was replaced by 7, a late release of 5 finds 7 here and leaves the entry
    // alone.
    if (it != m_sessions.end() && it->second.generation == generation) {
        gone = std::move(it->second.session);
        m_sessions.erase(it);
    }
}

void SessionRegistry::closeAll(std::chrono::milliseconds limit)
{
    std::vector<std::shared_ptr<SessionWorker>> all;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [key, entry] : m_sessions)
            all.push_back(std::move(entry.session));
        m_sessions.clear();
    }
    // All are asked to close before any is waited for, so they wind down in parallel. The lock is
    // free by now, as a session that ends may call release().
    for (auto& session : all)
        session->close();
    // One deadline for all: with a limit of 500 ms, if the first takes 300, the second gets 200.
    // Once it has passed, the rest are only checked with a zero wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (auto& session : all)
        session->waitFinished(std::chrono::duration_cast<std::chrono::milliseconds>(std::max(
            deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero())));
}

std::size_t SessionRegistry::size() const
{
    std::lock_guard lock(m_mutex);
    return m_sessions.size();
}

} // namespace velkor::native
