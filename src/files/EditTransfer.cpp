/*
 * Forwards chunked reads and size lookups of a remote file to the shared file calls, moving the
 * arguments on; the environment goes by reference, so it must outlive the returned task.
 */
#include "files/EditTransfer.h"

#include "files/RemoteFileSystem.h"

namespace velkor {

QCoro::Task<Result<NativeStreamPtr<wire::DownloadChunkEvent>>>
openRemoteChunks(WorkspaceEnvironment& env, VaultHost host, QMap<QString, QString> knownHosts,
                 QString remotePath, qint64 chunkBytes)
{
    return openEditChunks(env, std::move(host), std::move(knownHosts), std::move(remotePath), chunkBytes);
}

QCoro::Task<Result<qint64>> remoteFileSize(WorkspaceEnvironment& env, VaultHost host,
                                           QMap<QString, QString> knownHosts, QString remotePath)
{
    return editFileSize(env, std::move(host), std::move(knownHosts), std::move(remotePath));
}

} // namespace velkor
