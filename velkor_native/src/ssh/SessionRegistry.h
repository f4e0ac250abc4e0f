#pragma once

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace velkor::native {

// Live sessions of one kind under the app's session ids. A session is registered under a
// generation, so that when it ends it only removes itself, never a newer session that took its
// id (a host-key reconnect opens a new session under the same id).
// A session that leaves the registry (closed, replaced or ended) is kept aside until its worker
// has finished: shutdown waits for those too, or a worker still saying goodbye to its server
// would run on while the process exits and its libraries are torn down.
template<typename T>
class SessionRegistry
{
public:
    uint64_t reserve() { return ++m_generation; }

    // Registers the session; returns the one it replaced, for the caller to close after replying.
    std::shared_ptr<T> put(const std::string& id, uint64_t generation, std::shared_ptr<T> session)
    {
        std::vector<std::shared_ptr<T>> done;
        std::lock_guard lock(m_mutex);
        auto& entry = m_sessions[id];
        std::shared_ptr<T> old = std::move(entry.session);
        entry = {generation, std::move(session)};
        retireLocked(old, done);
        return old;
    }
    std::shared_ptr<T> find(const std::string& id) const
    {
        std::lock_guard lock(m_mutex);
        auto it = m_sessions.find(id);
        return it == m_sessions.end() ? nullptr : it->second.session;
    }
    std::shared_ptr<T> take(const std::string& id)
    {
        std::vector<std::shared_ptr<T>> done;
        std::lock_guard lock(m_mutex);
        auto it = m_sessions.find(id);
        if (it == m_sessions.end())
            return nullptr;
        std::shared_ptr<T> session = std::move(it->second.session);
        m_sessions.erase(it);
        retireLocked(session, done);
        return session;
    }
    // Removes the entry only while it still holds this generation.
    void release(const std::string& id, uint64_t generation)
    {
        std::shared_ptr<T> gone; // destroyed outside the lock
        std::vector<std::shared_ptr<T>> done;
        std::lock_guard lock(m_mutex);
        auto it = m_sessions.find(id);
        if (it != m_sessions.end() && it->second.generation == generation) {
            gone = std::move(it->second.session);
            m_sessions.erase(it);
            retireLocked(gone, done);
        }
    }
    // Every live session and every one whose worker has not finished yet.
    std::vector<std::shared_ptr<T>> takeAll()
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::shared_ptr<T>> all;
        for (auto& [id, entry] : m_sessions)
            all.push_back(std::move(entry.session));
        m_sessions.clear();
        for (auto& session : m_retired) {
            if (!session->finished())
                all.push_back(std::move(session));
        }
        m_retired.clear();
        return all;
    }
    std::size_t size() const
    {
        std::lock_guard lock(m_mutex);
        return m_sessions.size();
    }

private:
    // Finished sessions move to `done`, which the caller destroys once the lock is released.
    void retireLocked(const std::shared_ptr<T>& session, std::vector<std::shared_ptr<T>>& done)
    {
        auto finished = std::partition(m_retired.begin(), m_retired.end(),
                                       [](const std::shared_ptr<T>& s) { return !s->finished(); });
        std::move(finished, m_retired.end(), std::back_inserter(done));
        m_retired.erase(finished, m_retired.end());
        if (session && !session->finished())
            m_retired.push_back(session);
    }

    struct Entry
    {
        uint64_t generation = 0;
        std::shared_ptr<T> session;
    };
    mutable std::mutex m_mutex;
    std::map<std::string, Entry> m_sessions;
    std::vector<std::shared_ptr<T>> m_retired;
    std::atomic<uint64_t> m_generation{0};
};

} // namespace velkor::native
