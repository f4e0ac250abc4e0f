#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velkor::native {

class RdpCertificateStore;
class RdpSession;

// The live RDP sessions of one runtime, by the app's session id, and the certificate store they share.
class RdpSessionTable
{
public:
    // False when the id is taken.
    bool add(const std::string& id, std::shared_ptr<RdpSession> session);
    std::shared_ptr<RdpSession> find(const std::string& id) const;
    // Removes the id and returns its session (null when none).
    std::shared_ptr<RdpSession> take(const std::string& id);
    // Removes the id only while it still names this session (a newer one may have taken it).
    void remove(const std::string& id, const RdpSession* session);
    std::vector<std::shared_ptr<RdpSession>> takeAll();

    // Made at first use, in the native data folder (whose override tests set before that).
    std::shared_ptr<RdpCertificateStore> certificates();

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<RdpSession>> m_sessions;
    std::shared_ptr<RdpCertificateStore> m_certificates;
};

} // namespace velkor::native
