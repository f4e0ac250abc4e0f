#pragma once

#include <QString>
#include <QTemporaryDir>

#include "peers/PeerProcess.h"
#include "peers/TestCertificate.h"

namespace velkor::test {

// vsftpd on 127.0.0.1 in the foreground with its own config in a temporary folder. The test user
// (SshdPeer::userName()) logs in with its password and lands in rootPath(), a fresh folder it owns.
// With TLS the server shows a certificate for certificateName(), signed by caFile().
class VsftpdPeer
{
public:
    enum class Tls
    {
        None,
        Explicit,
        Implicit
    };
    struct Options
    {
        Tls tls = Tls::None;
        QString extraConfig{}; // appended to vsftpd.conf
        // With a network namespace, vsftpd runs inside it and listens on listenAddress there.
        QString netns{};
        QString listenAddress = QStringLiteral("127.0.0.1");
    };

    static QString certificateName() { return QStringLiteral("ftp.velkor.test"); }

    VsftpdPeer();
    explicit VsftpdPeer(Options options);
    ~VsftpdPeer();

    // Empty when vsftpd runs; otherwise why it cannot (for GTEST_SKIP or a failure message).
    QString start();
    void stop();

    quint16 port() const { return m_port; }
    // The listener's process; each connection runs in processes below it.
    qint64 pid() const { return m_process.pid(); }
    QString rootPath() const;
    QString caFile() const { return m_certificate.caFile; }
    QByteArray log() const;
    // Makes a file under rootPath() owned by the test user; returns its local path.
    QString addFile(const QString& relativePath, const QByteArray& content) const;
    // Gives rootPath() and everything below it to the test user (after a test wrote into it).
    void handOver() const;

private:
    Options m_options;
    QTemporaryDir m_dir;
    PeerProcess m_process;
    TestCertificate m_certificate;
    quint16 m_port = 0;
};

} // namespace velkor::test
