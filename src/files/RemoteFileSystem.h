#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <qcorotask.h>

#include "core/Result.h"
#include "core/model/VaultHost.h"
#include "files/RemoteProtocol.h"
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

// The remote side of a session with a host of this kind.
std::unique_ptr<RemoteFileSystem> makeRemoteFileSystem(TransferSite& site, ConnectionKind kind);

// The edit copy's stream and size for a host without a session; a failure about the server's key
// keeps ErrorKind::HostKey and the library's text, so the caller can ask and call again.
QCoro::Task<Result<ChunkStream>> openEditChunks(WorkspaceEnvironment& env, VaultHost host,
                                                QMap<QString, QString> knownHosts, QString remotePath,
                                                qint64 chunkBytes);
QCoro::Task<Result<qint64>> editFileSize(WorkspaceEnvironment& env, VaultHost host,
                                         QMap<QString, QString> knownHosts, QString remotePath);

} // namespace velkor
