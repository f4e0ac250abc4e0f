#pragma once

#include <QString>
#include <QTemporaryDir>

#include "peers/PeerProcess.h"

namespace velkor::test {

class WireGuardPeer;

// A TCP server of our own making behind a WireGuard peer (hostile_tcp_server.py): it speaks TCP
// itself on a TUN device in the peer's namespace, so that it can answer with the windows and
// options no kernel sends. The port a connection goes to picks the form (see the script).
class HostileTcpPeer
{
public:
    explicit HostileTcpPeer(const WireGuardPeer& peer);
    ~HostileTcpPeer();
    HostileTcpPeer(const HostileTcpPeer&) = delete;
    HostileTcpPeer& operator=(const HostileTcpPeer&) = delete;

    // Empty when it listens, else why not.
    QString start();
    // Inside the peer's tunnel network, so that the client's AllowedIPs take it.
    QString address() const { return m_address; }
    // One line per connection's end ("port 7030: received 4096").
    QByteArray output() const { return m_server.output(); }

private:
    const WireGuardPeer& m_peer;
    QString m_address;
    QTemporaryDir m_dir;
    PeerProcess m_server;
};

} // namespace velkor::test
