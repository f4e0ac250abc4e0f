#pragma once

#include <string>

#include <QString>

#include "peers/SshdPeer.h"
#include "ssh/AuthText.h"
#include "ssh/SshConnector.h"

namespace velkor::test {

inline std::string str(const QString& s)
{
    return s.toStdString();
}

// A target for the peer's test user; the credential text trusts the peer's key unless told not to.
inline native::SshTarget sshTarget(const SshdPeer& peer, AuthText auth = {}, bool trustHostKey = true)
{
    if (auth.password.empty() && auth.pem.empty())
        auth.password = str(SshdPeer::userPassword());
    if (trustHostKey)
        auth.knownHosts.emplace_back(str(peer.hostKeyId()), str(peer.hostKeyFingerprint()));
    return native::SshTarget{"127.0.0.1", peer.port(), str(SshdPeer::userName()), auth.pack(), false};
}

} // namespace velkor::test
