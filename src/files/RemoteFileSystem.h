#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <qcorotask.h>

#include "core/Result.h"
#include "core/model/VaultHost.h"
#include "native/NativeApi.h"

namespace velkor {

class TransferSite;
class WorkspaceEnvironment;

using ChunkStream = NativeStreamPtr<wire::DownloadChunkEvent>;
using ProgressStream = NativeStreamPtr<wire::TransferProgressEvent>;

// A folder as a pane shows it: its records and the server's dialogue of the listing.
struct RemoteListing
{
    QList<wire::RemoteFileInfo> entries;
    QStringList logLines;
};

// A lookup whose failure is not about the server's key: the value (empty then) and why not.
template<typename T> struct RemoteLookup
{
    T value{};
    std::optional<QString> failure;
};

// What one protocol is without a session: its log texts, what its browser offers, what a
// resumable download of it records and needs, and the edit copy's stream and size.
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
    QCoro::Task<Result<ChunkStream>> (*openEditChunks)(WorkspaceEnvironment& env, VaultHost host,
                                                       QMap<QString, QString> knownHosts, QString remotePath,
                                                       qint64 chunkBytes) = nullptr;
    QCoro::Task<Result<qint64>> (*editFileSize)(WorkspaceEnvironment& env, VaultHost host,
                                                QMap<QString, QString> knownHosts,
                                                QString remotePath) = nullptr;
};

// What the file browser and the SSH side panel ask of the remote side of one session, with the
// host as the vault holds it now. The SFTP side asks the user about an unknown or changed server
// key once and calls again; the FTP side logs in for each call (the library pools the logins).
class RemoteFileSystem
{
public:
    virtual ~RemoteFileSystem() = default;

    virtual const RemoteProtocol& protocol() const = 0;

    // The listing a pane shows: a failure that is not about the server's key keeps its text as the
    // state's last transfer error and gives an empty folder; only a key left untrusted fails.
    virtual QCoro::Task<Result<RemoteListing>> listFolder(QString path) = 0;
    // The user's home folder; none when the server names none.
    virtual QCoro::Task<Result<RemoteLookup<std::optional<QString>>>> homeFolder() = 0;

    // The calls of the transfers; every failure comes back as it is.
    virtual QCoro::Task<Result<QList<wire::RemoteFileInfo>>> list(QString path) = 0;
    virtual QCoro::Task<Result<wire::RemoteStatInfo>> stat(QString path) = 0;
    virtual QCoro::Task<Result<void>> mkdirs(QStringList paths) = 0;
    virtual QCoro::Task<Result<QByteArray>> read(QString path) = 0;
    virtual QCoro::Task<Result<ChunkStream>> readChunks(QString path, qint64 offset, qint64 chunkBytes) = 0;
    // Each local file to the remote path at the same position in the lists.
    virtual QCoro::Task<Result<ProgressStream>> upload(QStringList localPaths, QStringList remotePaths) = 0;
    virtual QCoro::Task<Result<ProgressStream>> remove(QString path, bool isDir) = 0;
};

// The one place a host's kind picks SFTP or FTP.
std::unique_ptr<RemoteFileSystem> makeRemoteFileSystem(TransferSite& site, ConnectionKind kind);
const RemoteProtocol& remoteProtocol(ConnectionKind kind);
// The kinds whose sessions are a file browser.
QList<ConnectionKind> fileBrowserKinds();

} // namespace velkor
