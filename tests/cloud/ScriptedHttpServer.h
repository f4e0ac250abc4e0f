#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpServer>

namespace velkor::test {

// An HTTP server on 127.0.0.1 that answers every request with one canned reply and keeps what it
// was sent: for the replies the real backend cannot be made to give (a 403, a 500, a body that is
// not JSON).
class ScriptedHttpServer final : public QTcpServer
{
    Q_OBJECT

public:
    struct Request
    {
        QByteArray head; // request line and headers
        QByteArray body;
    };

    ScriptedHttpServer(int status, QByteArray contentType, QByteArray body);
    quint16 listenPort();
    const QList<Request>& requests() const { return m_requests; }

private:
    void serve();

    int m_status;
    QByteArray m_contentType;
    QByteArray m_body;
    QList<Request> m_requests;
};

} // namespace velkor::test
