#include "files/EditTransfer.h"

#include <optional>

#include <QPointer>
#include <qcorosignal.h>

#include "core/model/FtpDataMode.h"
#include "files/BrowserAuth.h"
#include "native/NativeApi.h"
#include "sessions/WorkspaceEnvironment.h"

namespace velkor {

namespace {

const QString lockedKeyText =
    QStringLiteral("The SSH key of this host is encrypted and the master key is not "
                   "set or does not open it.");

bool overFtp(const VaultHost& host)
{
    return host.kind() == ConnectionKind::Ftp;
}

} // namespace

QCoro::Task<Result<NativeStreamPtr<wire::DownloadChunkEvent>>>
openRemoteChunks(WorkspaceEnvironment& env, VaultHost host, QMap<QString, QString> knownHosts,
                 QString remotePath, qint64 chunkBytes)
{
    if (overFtp(host)) {
        auto opening = env.nativeApi().ftpReadChunks(
            host.host(), host.port(), host.username(), host.password(), remotePath, host.ftpUseExplicitTls(),
            host.ftpImplicitTls(), host.ftpAllowInsecureTls(), host.ftpTlsDomain(),
            enumName(host.ftpDataMode()), host.ftpPassiveNatWorkaround(), 0, chunkBytes);
        co_return co_await std::move(opening);
    }
    QCoro::Task<std::optional<QString>> packing = packBrowserAuth(env, host, std::move(knownHosts));
    std::optional<QString> auth = co_await std::move(packing);
    if (!auth)
        co_return makeError(ErrorKind::Auth, lockedKeyText);
    auto opening = env.nativeApi().sftpReadChunks(host.host(), host.port(), host.username(), *auth,
                                                  remotePath, 0, chunkBytes);
    Result<NativeStreamPtr<wire::DownloadChunkEvent>> opened = co_await std::move(opening);
    auth->fill(QChar(0));
    co_return opened;
}

QCoro::Task<Result<qint64>> remoteFileSize(WorkspaceEnvironment& env, VaultHost host,
                                           QMap<QString, QString> knownHosts, QString remotePath)
{
    if (overFtp(host)) {
        auto asking = env.nativeApi().ftpStat(host.host(), host.port(), host.username(), host.password(),
                                              remotePath, host.ftpUseExplicitTls(), host.ftpImplicitTls(),
                                              host.ftpAllowInsecureTls(), host.ftpTlsDomain(),
                                              enumName(host.ftpDataMode()), host.ftpPassiveNatWorkaround());
        auto info = co_await std::move(asking);
        if (!info)
            co_return info.error();
        co_return info->sizeBytes;
    }
    QCoro::Task<std::optional<QString>> packing = packBrowserAuth(env, host, std::move(knownHosts));
    std::optional<QString> auth = co_await std::move(packing);
    if (!auth)
        co_return makeError(ErrorKind::Auth, lockedKeyText);
    auto asking = env.nativeApi().sftpStat(host.host(), host.port(), host.username(), *auth, remotePath);
    auto info = co_await std::move(asking);
    auth->fill(QChar(0));
    if (!info)
        co_return info.error();
    co_return info->sizeBytes;
}

} // namespace velkor
