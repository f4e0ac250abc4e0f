/*
 * Plays an HTTP server for tests on top of plain TCP. Bytes are gathered per connection until a
 * request is complete; it is then recorded, handed to the responder, answered, and the connection
 * is closed. The record and the responder are shared by all connections. Everything runs on the
 * event loop of the server's thread, so a test has to keep that loop turning while it waits for a
 * reply.
 */
#include "ScriptedHttpServer.h"

#include <QTcpSocket>

namespace velkor::test {

// The canned reply becomes a responder that ignores the request, so serve() knows one way of
// answering.
ScriptedHttpServer::ScriptedHttpServer(int status, QByteArray contentType, QByteArray body)
    : ScriptedHttpServer(
          [reply = Reply{status, std::move(contentType), std::move(body)}](const Request&) { return reply; })
{}

ScriptedHttpServer::ScriptedHttpServer(Responder responder) : m_responder(std::move(responder))
{
    connect(this, &QTcpServer::newConnection, this, &ScriptedHttpServer::serve);
}

quint16 ScriptedHttpServer::listenPort()
{
    // Port 0 lets the system pick a free one. Later calls find the server listening and return the
    // same port.
    if (!isListening())
        listen(QHostAddress::LocalHost, 0);
    return serverPort();
}

void ScriptedHttpServer::serve()
{
    while (QTcpSocket* socket = nextPendingConnection()) {
        auto* buffer = new QByteArray;
        // The buffer belongs to the connection and is freed along with it.
        connect(socket, &QTcpSocket::disconnected, socket, [socket, buffer] {
            delete buffer;
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buffer->left(end);
            qsizetype length = 0;
            for (const QByteArray& line : head.split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            // A request may come in pieces. With a head of 40 bytes and a Content-Length of 10,
            // nothing is answered before 40 + 4 + 10 = 54 bytes are there. Without that header the
            // length is 0.
            if (buffer->size() < end + 4 + length)
                return;
            m_requests.append({head, buffer->mid(end + 4, length)});
            buffer->clear();
            const Reply answer = m_responder(m_requests.last());
            QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) +
                               " Scripted\r\nContent-Type: " + answer.contentType +
                               "\r\nContent-Length: " + QByteArray::number(answer.body.size()) +
                               "\r\nConnection: close\r\n\r\n" + answer.body;
            socket->write(reply);
            socket->disconnectFromHost();
        });
    }
}

} // namespace velkor::test
