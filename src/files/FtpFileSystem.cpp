/*
 * Turns file operations on a remote site into FTP calls of the native API, adding the host's
 * address, login and connection options to each call. The member operations ask the site for its
 * host every time they run, so no connection data is kept here between calls. The two edit
 * functions take the environment and host as arguments instead and use no member. Errors from the
 * native API mostly pass through to the caller; listFolder differs, as it records the outcome in
 * the site's shared transfer state and answers a failure with a listing that holds a log line.
 */
#include "files/FtpFileSystem.h"

#include <QPointer>

#include "core/model/FtpDataMode.h"
#include "files/RemoteEntry.h"
#include "files/TransferSite.h"
#include "sessions/WorkspaceEnvironment.h"

// The FTP options of a host, in the order every FTP operation takes them.
#define VK_FTP_OPTIONS(h)                                                                                    \
    (h).ftpUseExplicitTls(), (h).ftpImplicitTls(), (h).ftpAllowInsecureTls(), (h).ftpTlsDomain(),            \
        enumName((h).ftpDataMode()), (h).ftpPassiveNatWorkaround()

namespace velkor {

QCoro::Task<Result<ChunkStream>> FtpFileSystem::openEditChunks(WorkspaceEnvironment& env, VaultHost host,
                                                               QString remotePath, qint64 chunkBytes)
{
    // The 0 is the read offset: an edit reads the file from its first byte, in pieces of
    // chunkBytes.
    auto opening = env.nativeApi().ftpReadChunks(host.host(), host.port(), host.username(), host.password(),
                                                 remotePath, VK_FTP_OPTIONS(host), 0, chunkBytes);
    co_return co_await std::move(opening);
}

QCoro::Task<Result<qint64>> FtpFileSystem::editFileSize(WorkspaceEnvironment& env, VaultHost host,
                                                        QString remotePath)
{
    auto asking = env.nativeApi().ftpStat(host.host(), host.port(), host.username(), host.password(),
                                          remotePath, VK_FTP_OPTIONS(host));
    auto info = co_await std::move(asking);
    if (!info)
        co_return info.error();
    // The size comes from a stat, so asking for it reads none of the file's content.
    co_return info->sizeBytes;
}

FtpFileSystem::FtpFileSystem(TransferSite& site, QObject* parent) : QObject(parent), m_site(site) {}

FtpFileSystem::~FtpFileSystem() = default;

NativeApi& FtpFileSystem::api() const
{
    // Looked up through the site on each call, so this needs a live m_site; a coroutine must not
    // call it after an await without first checking that the object still exists.
    return m_site.transferEnvironment().nativeApi();
}

// A failed listing still returns a value, not an error: callers find the failure in
// lastTransferError and in the single log line. Use list() where the error itself is needed.
QCoro::Task<Result<RemoteListing>> FtpFileSystem::listFolder(QString path)
{
    // The object can be destroyed while the reply is awaited. The guard is a local, so it outlives
    // the object and can tell.
    const QPointer<FtpFileSystem> self(this);
    const VaultHost h = m_site.transferHost();
    Result<wire::FtpListingReply> reply =
        co_await api().ftpList(h.host(), h.port(), h.username(), h.password(), path, VK_FTP_OPTIONS(h));
    // From here on m_site is used, which must not happen once the object is gone; the empty
    // listing just ends the coroutine.
    if (!self)
        co_return RemoteListing{};
    if (reply) {
        // A success clears the error of an earlier listing, so the state tells of the latest one
        // to finish.
        m_site.transferState().lastTransferError.reset();
        FtpListingResult result = parseFtpListingResult(*reply);
        co_return RemoteListing{std::move(result.entries), std::move(result.logLines)};
    }
    m_site.transferState().lastTransferError = reply.error();
    co_return RemoteListing{{}, {QStringLiteral("FTP listing failed: ") + reply.error().message}};
}

QCoro::Task<Result<RemoteLookup<std::optional<QString>>>> FtpFileSystem::homeFolder()
{
    // An FTP login starts in its home folder: the start folder "." is it.
    co_return RemoteLookup<std::optional<QString>>{};
}

// Unlike listFolder, this hands the error to the caller, leaves the shared transfer state alone
// and drops the reply's log lines. It touches no member after the await, so it needs no guard for
// a destroyed object.
QCoro::Task<Result<QList<wire::RemoteFileInfo>>> FtpFileSystem::list(QString path)
{
    const VaultHost host = m_site.transferHost();
    QCoro::Task<Result<wire::FtpListingReply>> listing =
        api().ftpList(host.host(), host.port(), host.username(), host.password(), path, VK_FTP_OPTIONS(host));
    Result<wire::FtpListingReply> reply = co_await std::move(listing);
    if (!reply)
        co_return reply.error();
    co_return std::move(reply->entries);
}

QCoro::Task<Result<wire::RemoteStatInfo>> FtpFileSystem::stat(QString path)
{
    const VaultHost host = m_site.transferHost();
    QCoro::Task<Result<wire::RemoteFileInfo>> stating =
        api().ftpStat(host.host(), host.port(), host.username(), host.password(), path, VK_FTP_OPTIONS(host));
    Result<wire::RemoteFileInfo> info = co_await std::move(stating);
    if (!info)
        co_return info.error();
    // FTP answers with the same record type that a listing holds, so the fields are copied over
    // one by one. Any other field of the stat record keeps its default.
    wire::RemoteStatInfo stat;
    stat.path = info->path;
    stat.sizeBytes = info->sizeBytes;
    stat.modifiedEpochMs = info->modifiedEpochMs;
    stat.isDir = info->isDir;
    co_return stat;
}

QCoro::Task<Result<void>> FtpFileSystem::mkdirs(QStringList paths)
{
    const VaultHost host = m_site.transferHost();
    // The native task is returned as it is, without awaiting it here, so its result or error
    // reaches the caller unchanged.
    return api().ftpMkdirs(host.host(), host.port(), host.username(), host.password(), paths,
                           VK_FTP_OPTIONS(host));
}

QCoro::Task<Result<QByteArray>> FtpFileSystem::read(QString path)
{
    const VaultHost host = m_site.transferHost();
    return api().ftpReadFile(host.host(), host.port(), host.username(), host.password(), path,
                             VK_FTP_OPTIONS(host));
}

QCoro::Task<Result<ChunkStream>> FtpFileSystem::readChunks(QString path, qint64 offset, qint64 chunkBytes)
{
    const VaultHost host = m_site.transferHost();
    // The offset and chunk size follow the connection options, whereas the path goes before them;
    // the order matters because the macro expands to six plain arguments.
    return api().ftpReadChunks(host.host(), host.port(), host.username(), host.password(), path,
                               VK_FTP_OPTIONS(host), offset, chunkBytes);
}

QCoro::Task<Result<ProgressStream>> FtpFileSystem::upload(QStringList localPaths, QStringList remotePaths)
{
    const VaultHost host = m_site.transferHost();
    // One call carries both lists, so the whole batch reports through the one stream that comes
    // back.
    return api().ftpUpload(host.host(), host.port(), host.username(), host.password(), localPaths,
                           remotePaths, VK_FTP_OPTIONS(host));
}

QCoro::Task<Result<ProgressStream>> FtpFileSystem::remove(QString path, bool isDir)
{
    // Whether the path is a folder is taken from the caller; it is not looked up on the server
    // first.
    const VaultHost host = m_site.transferHost();
    return api().ftpDelete(host.host(), host.port(), host.username(), host.password(), path, isDir,
                           VK_FTP_OPTIONS(host));
}

} // namespace velkor
