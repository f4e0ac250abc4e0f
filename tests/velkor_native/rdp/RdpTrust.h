#pragma once

#include <optional>

#include <QString>

#include "native/SshAuth.h"
#include "peers/RdpPeer.h"

namespace velkor::test {

// The password argument of an RDP open as the app sends it: the peer's password with its
// certificate trusted.
inline QString peerCredentialText(const RdpPeer& peer)
{
    return packSshAuth({{QStringLiteral("127.0.0.1:%1").arg(peer.port()), peer.certificateFingerprint()}},
                       RdpPeer::userPassword(), std::nullopt);
}

} // namespace velkor::test
