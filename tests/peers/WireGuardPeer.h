#pragma once

#include <QString>
#include <QTemporaryDir>

#include "peers/PeerProcess.h"

namespace velkor::test {

// A userspace WireGuard peer (wireguard-go configured with wg) in a network namespace of its own,
// reached from here over a veth pair. Its tunnel address exists only inside the namespace, so a
// server there that listens on it is reachable only through a tunnel to this peer. Needs root
// and network namespaces.
class WireGuardPeer
{
public:
    WireGuardPeer();
    ~WireGuardPeer();
    WireGuardPeer(const WireGuardPeer&) = delete;
    WireGuardPeer& operator=(const WireGuardPeer&) = delete;

    // Empty when the peer runs; otherwise why it cannot (for GTEST_SKIP).
    QString start();
    // Stops the peer's WireGuard process; the namespace stays.
    void stopDevice();
    // Starts it (again) with the same keys and addresses; empty when it runs, else why not.
    QString startDevice();
    void stop();

    QString netns() const { return m_netns; }
    // The peer's address inside the tunnel and the one the client gets.
    QString tunnelAddress() const;
    QString clientAddress() const;
    // The namespace's end of the veth pair (reachable without the tunnel).
    QString directAddress() const;
    // A client config for this peer; the peer's public key can be replaced (a wrong key).
    QString clientConfig(const QString& peerPublicKey = {}, const QString& extraInterface = {},
                         const QString& allowedIps = {}) const;
    QString publicKey() const { return m_serverPublic; }
    // A DNS server on the tunnel address that knows one name (the address it gives); empty when
    // it runs, else why not.
    QString startDns(const QString& name, const QString& address);
    // wireguard-go's own client, for comparison: a TUN device in a second namespace (reached from
    // the peer's over a veth pair of their own) with the address referenceClientAddress(), routed
    // to the tunnel. Empty when it runs, else why not.
    QString startReferenceClient();
    QString referenceNetns() const { return m_netns + QStringLiteral("c"); }
    QString referenceClientAddress() const;
    // A command line run inside the namespace; exit code.
    int runInside(const QStringList& command, QByteArray* out = nullptr) const;

private:
    QTemporaryDir m_dir;
    PeerProcess m_device;
    PeerProcess m_dns;
    PeerProcess m_reference;
    bool m_madeReference = false;
    int m_net = 0;
    int m_netLock = -1;
    QString m_netns;
    QString m_vethHere;
    QString m_interface;
    QString m_clientPrivate;
    QString m_clientPublic;
    QString m_serverPrivate;
    QString m_serverPublic;
    bool m_made = false;
};

} // namespace velkor::test
