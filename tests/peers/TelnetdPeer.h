#pragma once

#include <QString>
#include <QTemporaryDir>

#include "peers/PeerProcess.h"

namespace velkor::test {

// busybox's telnetd on 127.0.0.1 with the system's login program: the connection shows a real
// login prompt for the test user of SshdPeer (same user name and password).
class TelnetdPeer
{
public:
    struct Options
    {
        // With a network namespace, telnetd runs inside it and listens on listenAddress there.
        QString netns;
        QString listenAddress = QStringLiteral("127.0.0.1");
    };

    TelnetdPeer() = default;
    explicit TelnetdPeer(Options options) : m_options(std::move(options)) {}
    ~TelnetdPeer();

    // Empty when telnetd runs; otherwise why it cannot.
    QString start();
    void stop();
    quint16 port() const { return m_port; }
    // The text shown before the login prompt.
    static QString issueText() { return QStringLiteral("Velkor test telnetd"); }
    QByteArray log() const { return m_process.output(); }

private:
    bool listensInside() const;

    Options m_options;
    QTemporaryDir m_dir;
    PeerProcess m_process;
    quint16 m_port = 0;
};

} // namespace velkor::test
