#pragma once

#include <functional>

#include <QByteArray>
#include <QList>
#include <QTcpServer>

namespace velkor::test {

// An HTTP server on 127.0.0.1 that answers every request with one canned reply, or one made from
// the request, and keeps what it was sent: for the replies the real backend cannot be made to give
// (a 403, a 500, a body that is not JSON, rows a hostile server would send).
class ScriptedHttpServer final : public QTcpServer
{
    Q_OBJECT

public:
    struct Request
    {
        QByteArray head; // request line and headers
        QByteArray body;
    };

    struct Reply
    {
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray body;
    };
    using Responder = std::function<Reply(const Request&)>;

    ScriptedHttpServer(int status, QByteArray contentType, QByteArray body);
    // Each request answered by what the responder makes of it (a backend that plays a part).
    explicit ScriptedHttpServer(Responder responder);
    quint16 listenPort();
    const QList<Request>& requests() const { return m_requests; }

private:
    void serve();

    Responder m_responder;
    QList<Request> m_requests;
};

} // namespace velkor::test
