#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/SessionWorker.h"

namespace velkor::native {

// The live sessions of one runtime, of every kind, under the app's session ids. A session is
// registered under a generation, so that when it ends it only removes itself, never a newer
// session that took its id (a host-key reconnect opens a new session under the same id).
class SessionRegistry
{
public:
    // One kind's sessions; the kind also names them in "No <kind> session <id>".
    template<typename T> class Of
    {
    public:
        Of(SessionRegistry& registry, std::string kind) : m_registry(registry), m_kind(std::move(kind)) {}

        // One open of a session under an id, made before the session so that its end callbacks
        // can hold it: the session goes in under a generation of its own, and its end removes
        // exactly that entry, never a newer session that took the id since.
        class Claim
        {
        public:
            const std::string& id() const { return m_id; }
            void release() const { m_sessions.release(m_id, m_generation); }

        private:
            friend class Of;
            Claim(Of sessions, std::string id, uint64_t generation)
                : m_sessions(std::move(sessions)), m_id(std::move(id)), m_generation(generation)
            {}
            Of m_sessions;
            std::string m_id;
            uint64_t m_generation;
        };

        const std::string& kind() const { return m_kind; }
        Claim claim(std::string id) { return Claim(*this, std::move(id), reserve()); }
        // Registers the claimed session. A taken id goes to the new session: the one that held it
        // is handed back, for the caller to close after replying (the app opens again under the
        // same id and cancels the old stream itself). One that ended before it was in (its release
        // found nothing) is taken out again at once.
        std::shared_ptr<T> enter(const Claim& claim, std::shared_ptr<T> session)
        {
            std::shared_ptr<T> replaced = put(claim.m_id, claim.m_generation, session);
            if (session->ended())
                claim.release();
            return replaced;
        }

        uint64_t reserve() { return m_registry.reserve(); }
        // Registers the session; returns the one it replaced, for the caller to close after replying.
        std::shared_ptr<T> put(const std::string& id, uint64_t generation, std::shared_ptr<T> session)
        {
            return std::static_pointer_cast<T>(m_registry.put({m_kind, id}, generation, std::move(session)));
        }
        std::shared_ptr<T> find(const std::string& id) const
        {
            return std::static_pointer_cast<T>(m_registry.find({m_kind, id}));
        }
        std::shared_ptr<T> take(const std::string& id)
        {
            return std::static_pointer_cast<T>(m_registry.take({m_kind, id}));
        }
        // Removes the entry only while it still holds this generation.
        void release(const std::string& id, uint64_t generation) const
        {
            m_registry.release({m_kind, id}, generation);
        }

    private:
        SessionRegistry& m_registry;
        std::string m_kind;
    };

    template<typename T> Of<T> of(std::string kind) { return Of<T>(*this, std::move(kind)); }

    // Closes every session of every kind, then waits for all of them together, at most limit.
    void closeAll(std::chrono::milliseconds limit);
    std::size_t size() const;

private:
    using Key = std::pair<std::string, std::string>; // kind, id
    struct Entry
    {
        uint64_t generation = 0;
        std::shared_ptr<SessionWorker> session;
    };

    uint64_t reserve() { return ++m_generation; }
    // Returns the session that held the key, if any.
    std::shared_ptr<SessionWorker> put(const Key& key, uint64_t generation,
                                       std::shared_ptr<SessionWorker> session);
    std::shared_ptr<SessionWorker> find(const Key& key) const;
    std::shared_ptr<SessionWorker> take(const Key& key);
    void release(const Key& key, uint64_t generation);

    mutable std::mutex m_mutex;
    std::map<Key, Entry> m_sessions;
    std::atomic<uint64_t> m_generation{0};
};

} // namespace velkor::native
