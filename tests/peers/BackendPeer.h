#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include "peers/PeerProcess.h"

namespace velkor::test {

// The account backend: an in-memory database engine behind a small HTTP front (backend/backend.mjs)
// on 127.0.0.1, with the schema, access methods and permissions the app relies on, and one
// administrator made at start. Each peer starts with an empty database.
class BackendPeer
{
public:
    BackendPeer() = default;
    ~BackendPeer();

    // Empty when the backend runs; otherwise why it cannot.
    QString start();
    void stop();
    quint16 port() const { return m_port; }
    QUrl url() const;
    QByteArray log() const { return m_process.output(); }

    static QString adminEmail() { return QStringLiteral("admin@velkor.test"); }
    static QString adminPassword() { return QStringLiteral("admin-secret-1"); }

private:
    QTemporaryDir m_dir;
    PeerProcess m_process;
    quint16 m_port = 0;
};

} // namespace velkor::test
