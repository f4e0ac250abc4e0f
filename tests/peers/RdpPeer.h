#pragma once

#include <memory>
#include <vector>

#include <QString>
#include <QTemporaryDir>

#include "peers/PeerProcess.h"
#include "peers/XvfbDisplay.h"

namespace velkor::test {

// FreeRDP's shadow server on 127.0.0.1 and a free port, sharing its own Xvfb display.
// Clients log on with NLA against a SAM file that holds the one test user; the server makes
// its TLS certificate in its own config folder on first start.
class RdpPeer
{
public:
    struct Options
    {
        int width = 1024;
        int height = 576;
    };

    static QString userName() { return QStringLiteral("velkortest"); }
    static QString userPassword() { return QStringLiteral("Velkor-rdp-pw1"); }

    RdpPeer();
    explicit RdpPeer(Options options);
    ~RdpPeer();

    // Empty when the server listens; otherwise why it does not (for GTEST_SKIP or a failure message).
    QString start();
    void stop();
    // A new certificate and a restart on the same port: what clients trusted no longer matches.
    QString replaceCertificate();

    // Starts a program on the shared display (xterm, xev ...); it is stopped with the peer.
    PeerProcess& launch(const QString& program, const QStringList& args);

    quint16 port() const { return m_port; }
    const XvfbDisplay& display() const { return m_display; }
    // "SHA256:" and the unpadded Base64 of the SHA-256 of the server's DER certificate.
    QString certificateFingerprint() const;
    QString folder() const { return m_dir.path(); }
    QByteArray log() const { return m_server.output(); }

private:
    Options m_options;
    QTemporaryDir m_dir;
    XvfbDisplay m_display;
    PeerProcess m_server;
    std::vector<std::unique_ptr<PeerProcess>> m_programs;
    quint16 m_port = 0;
};

} // namespace velkor::test
