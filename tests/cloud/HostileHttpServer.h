#pragma once

#include <QProcess>
#include <QStringList>

#include "support/TestSupport.h"

namespace velkor::test {

// hostile_http_server.py in a process of its own, so that its floods do not wait for the test's
// event loop: an endless chunked reply, a trickle, a huge Content-Length, a reply of empty rows.
class HostileHttpServer
{
public:
    // mode as the script names it; tls: a certificate and its key, for https.
    explicit HostileHttpServer(const QString& mode, const QStringList& extra = {})
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("python3"),
                        QStringList{QStringLiteral(VELKOR_HOSTILE_HTTP_SERVER), mode} + extra);
        if (m_process.waitForStarted() && waitUntil([this] { return m_process.canReadLine(); }, 20000))
            m_port = m_process.readLine().trimmed().toUShort();
    }
    ~HostileHttpServer()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    HostileHttpServer(const HostileHttpServer&) = delete;
    HostileHttpServer& operator=(const HostileHttpServer&) = delete;

    // 0 when the server did not start.
    quint16 port() const { return m_port; }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace velkor::test
