/*
 * Holds sessions in a map by id, behind one mutex that each method locks for its whole body.
 * Sessions are handed out as shared pointers, so one that was looked up stays alive even if
 * another thread erases its entry meanwhile. The certificate store is built on demand under the
 * same lock.
 */
#include "rdp/RdpSessionTable.h"

#include "rdp/NativeDataFolder.h"
#include "rdp/RdpCertificateStore.h"
#include "rdp/RdpSession.h"

namespace velkor::native {

bool RdpSessionTable::add(const std::string& id, std::shared_ptr<RdpSession> session)
{
    std::lock_guard lock(m_mutex);
    return m_sessions.emplace(id, std::move(session)).second;
}

std::shared_ptr<RdpSession> RdpSessionTable::find(const std::string& id) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_sessions.find(id);
    return it == m_sessions.end() ? nullptr : it->second;
}

std::shared_ptr<RdpSession> RdpSessionTable::take(const std::string& id)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_sessions.find(id);
    if (it == m_sessions.end())
        return nullptr;
    auto session = std::move(it->second);
    m_sessions.erase(it);
    return session;
}

void RdpSessionTable::remove(const std::string& id, const RdpSession* session)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_sessions.find(id);
    // The pointer is only compared, never dereferenced. If id "a" now names session B, a late
    // remove("a", A) leaves B in place.
    if (it != m_sessions.end() && it->second.get() == session)
        m_sessions.erase(it);
}

std::vector<std::shared_ptr<RdpSession>> RdpSessionTable::takeAll()
{
    std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<RdpSession>> all;
    for (auto& [id, session] : m_sessions)
        all.push_back(std::move(session));
    // The loop left null pointers behind; without this, find() would return null while add() still
    // refused those ids.
    m_sessions.clear();
    return all;
}

std::shared_ptr<RdpCertificateStore> RdpSessionTable::certificates()
{
    std::lock_guard lock(m_mutex);
    // Checked under the lock, so two first callers get the same store.
    if (!m_certificates)
        m_certificates = std::make_shared<RdpCertificateStore>(nativeDataFolder() + "/" +
                                                               RdpCertificateStore::fileName);
    return m_certificates;
}

} // namespace velkor::native
