#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include "core/Result.h"
#include "core/model/VaultHost.h"

namespace velkor {

// What one protocol is without a session: its log texts, what its browser offers and what a
// resumable download of it records and needs.
struct RemoteProtocol
{
    QString statFailed;
    QString downloadStreamError;
    QString uploadFailed;
    bool browserDeletes = false;
    // A download may resume when the server gave no modified time.
    bool resumesWithoutModifiedTime = true;
    // A failure that ends the connection itself (the server's key refused), not only the operation.
    bool (*endsConnection)(const Error& error) = nullptr;
    void (*addResumeFields)(const VaultHost& host, QJsonObject& meta) = nullptr;
    // Upload batches opened ahead of the one whose reports are taken in.
    int uploadBatchesAhead = 1;
};

const RemoteProtocol& sftpProtocol();
const RemoteProtocol& ftpProtocol();

// FTP hosts over FTP; every other kind with files (SFTP, and SSH for its side panel) over SFTP.
const RemoteProtocol& remoteProtocol(ConnectionKind kind);
bool reachedOverFtp(ConnectionKind kind);
// The kinds whose sessions are a file browser.
QList<ConnectionKind> fileBrowserKinds();

} // namespace velkor
