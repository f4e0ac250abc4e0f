/*
 * Chooses between the FTP and the SFTP implementation by the connection kind alone, for a
 * session's file system and for edit copies of a host without a session. A kind that is not FTP
 * goes to SFTP, so an SSH host lands there too. Known host keys matter to the SFTP branches only;
 * the FTP ones leave them unused.
 */
#include "files/RemoteFileSystem.h"

#include "files/FtpFileSystem.h"
#include "files/SftpFileSystem.h"

namespace velkor {

std::unique_ptr<RemoteFileSystem> makeRemoteFileSystem(TransferSite& site, ConnectionKind kind)
{
    if (reachedOverFtp(kind))
        return std::make_unique<FtpFileSystem>(site);
    return std::make_unique<SftpFileSystem>(site);
}

QCoro::Task<Result<ChunkStream>> openEditChunks(WorkspaceEnvironment& env, VaultHost host,
                                                QMap<QString, QString> knownHosts, QString remotePath,
                                                qint64 chunkBytes)
{
    // The kind is read before `host` is moved into the chosen call.
    if (reachedOverFtp(host.kind()))
        return FtpFileSystem::openEditChunks(env, std::move(host), std::move(remotePath), chunkBytes);
    return SftpFileSystem::openEditChunks(env, std::move(host), std::move(knownHosts), std::move(remotePath),
                                          chunkBytes);
}

QCoro::Task<Result<qint64>> editFileSize(WorkspaceEnvironment& env, VaultHost host,
                                         QMap<QString, QString> knownHosts, QString remotePath)
{
    if (reachedOverFtp(host.kind()))
        return FtpFileSystem::editFileSize(env, std::move(host), std::move(remotePath));
    return SftpFileSystem::editFileSize(env, std::move(host), std::move(knownHosts), std::move(remotePath));
}

} // namespace velkor
