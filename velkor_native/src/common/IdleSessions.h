/*
 * Keeps open sessions for reuse and closes those that wait too long. Callers take a session out,
 * own it while they use it, and give it back, which stamps it with the current time and puts it at
 * the end of the list. The list therefore stays sorted by age, and both the reaper thread and the
 * limits find the oldest entry from the front. One mutex guards the list; sessions to be closed
 * are first moved out of it.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace velkor::native {

// Open sessions waiting between operations, by the key of their target. One waits at most
// `idleClose` unused; over `maxPerKey` of one key or `maxAll` in all, the oldest goes. A session
// is closed (destroyed) outside the lock: closing may talk to the server.
template<typename Session> class IdleSessions
{
public:
    struct Taken
    {
        std::unique_ptr<Session> session;
        std::chrono::steady_clock::duration idled;
    };

    IdleSessions(std::chrono::milliseconds idleClose, std::size_t maxPerKey, std::size_t maxAll)
        : m_idleClose(idleClose), m_maxPerKey(maxPerKey), m_maxAll(maxAll),
          m_reaper([this](std::stop_token stop) { reap(stop); })
    {}
    // The reaper is joined before the list is emptied. A stop request is also what makes
    // giveBack() refuse sessions from then on.
    ~IdleSessions()
    {
        m_reaper.request_stop();
        m_wake.notify_all();
        if (m_reaper.joinable())
            m_reaper.join();
        closeAll();
    }
    IdleSessions(const IdleSessions&) = delete;
    IdleSessions& operator=(const IdleSessions&) = delete;

    // The most recently used session of the key (the likeliest to be alive), out of the pool.
    std::optional<Taken> take(const std::string& key)
    {
        std::lock_guard lock(m_mutex);
        const auto it =
            std::find_if(m_idle.rbegin(), m_idle.rend(), [&key](const Idle& i) { return i.key == key; });
        if (it == m_idle.rend())
            return std::nullopt;
        Taken taken{std::move(it->session), std::chrono::steady_clock::now() - it->since};
        // A reverse iterator's base() points one element further on, so it is advanced first to
        // erase the element that was found.
        m_idle.erase(std::next(it).base());
        return taken;
    }

    // Each call adds one session, so closing at most one restores both limits. With maxPerKey 2, a
    // third session of a key closes the first of that key, and the total is then back where it
    // was, so maxAll needs no check.
    void giveBack(std::string key, std::unique_ptr<Session> session)
    {
        // Declared outside the locked block so that the session is destroyed after the mutex is
        // released, on the early return too.
        std::unique_ptr<Session> closing;
        {
            std::lock_guard lock(m_mutex);
            if (m_reaper.get_stop_token().stop_requested()) {
                closing = std::move(session);
                return;
            }
            m_idle.push_back({std::move(key), std::move(session), std::chrono::steady_clock::now()});
            const std::string& added = m_idle.back().key;
            const auto sameKey = [&added](const Idle& i) { return i.key == added; };
            if (static_cast<std::size_t>(std::count_if(m_idle.begin(), m_idle.end(), sameKey)) >
                m_maxPerKey) {
                const auto oldest = std::find_if(m_idle.begin(), m_idle.end(), sameKey);
                closing = std::move(oldest->session);
                m_idle.erase(oldest);
            } else if (m_idle.size() > m_maxAll) {
                closing = std::move(m_idle.front().session);
                m_idle.erase(m_idle.begin());
            }
        }
        m_wake.notify_all();
    }

    void closeAll()
    {
        std::vector<Idle> closing; // destroyed after the lock is let go
        std::lock_guard lock(m_mutex);
        closing.swap(m_idle);
    }

    std::size_t count() const
    {
        std::lock_guard lock(m_mutex);
        return m_idle.size();
    }

private:
    struct Idle
    {
        std::string key;
        std::unique_ptr<Session> session;
        std::chrono::steady_clock::time_point since;
    };

    void reap(std::stop_token stop)
    {
        std::unique_lock lock(m_mutex);
        while (!stop.stop_requested()) {
            if (m_idle.empty()) {
                m_wake.wait(lock, stop, [this] { return !m_idle.empty(); });
                continue;
            }
            const auto due = m_idle.front().since + m_idleClose;
            if (std::chrono::steady_clock::now() < due) {
                // The predicate stays false, so a notification does not end this wait; only the
                // due time or a stop does. A session given back meanwhile is due later than the
                // front one, and if the front one was taken, the loop works out a new due time.
                m_wake.wait_until(lock, stop, due, [] { return false; });
                continue;
            }
            std::vector<std::unique_ptr<Session>> closing;
            const auto now = std::chrono::steady_clock::now();
            while (!m_idle.empty() && m_idle.front().since + m_idleClose <= now) {
                closing.push_back(std::move(m_idle.front().session));
                m_idle.erase(m_idle.begin());
            }
            // The list may change while the lock is released, so the loop starts over from its
            // front afterwards.
            lock.unlock();
            closing.clear();
            lock.lock();
        }
    }

    const std::chrono::milliseconds m_idleClose;
    const std::size_t m_maxPerKey;
    const std::size_t m_maxAll;
    mutable std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::vector<Idle> m_idle; // oldest first
    std::jthread m_reaper;    // last: it starts once everything above exists
};

} // namespace velkor::native
