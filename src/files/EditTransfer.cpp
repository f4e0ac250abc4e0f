#include "files/EditTransfer.h"

#include <optional>

#include <QPointer>
#include <qcorosignal.h>

#include "core/model/FtpDataMode.h"
#include "files/BrowserAuth.h"
#include "files/TransferWaiter.h"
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

// Waits for the stream's end; the first failed file report or the stream's failure is the outcome.
QCoro::Task<Result<void>> waitForUpload(NativeStreamPtr<wire::TransferProgressEvent> stream)
{
    TransferWaiter waiter;
    std::optional<Error> failed;
    stream->listen(
        &waiter,
        [&failed](const wire::TransferProgressEvent& e) {
            if (e.done && !e.success && !failed)
                failed = makeError(ErrorKind::Io, e.error.value_or(QStringLiteral("Upload failed.")));
        },
        [&waiter, &failed](const Error& error) {
            if (!failed)
                failed = error;
            waiter.finish(failed->message);
        },
        [&waiter, &failed] { waiter.finish(failed ? std::optional(failed->message) : std::nullopt); });
    if (!waiter.isDone())
        co_await qCoro(&waiter, &TransferWaiter::finished);
    stream->cancel();
    if (failed)
        co_return *failed;
    co_return Result<void>{};
}

} // namespace

QCoro::Task<Result<QByteArray>> readRemoteFileBytes(WorkspaceEnvironment& env, VaultHost host,
                                                    QMap<QString, QString> knownHosts, QString remotePath)
{
    if (overFtp(host)) {
        auto reading = env.nativeApi().ftpReadFile(
            host.host(), host.port(), host.username(), host.password(), remotePath, host.ftpUseExplicitTls(),
            host.ftpImplicitTls(), host.ftpAllowInsecureTls(), host.ftpTlsDomain(),
            enumName(host.ftpDataMode()), host.ftpPassiveNatWorkaround());
        Result<QByteArray> bytes = co_await std::move(reading);
        co_return bytes;
    }
    QCoro::Task<std::optional<QString>> packing = packBrowserAuth(env, host, std::move(knownHosts));
    std::optional<QString> auth = co_await std::move(packing);
    if (!auth)
        co_return makeError(ErrorKind::Auth, lockedKeyText);
    auto reading = env.nativeApi().sftpReadFile(host.host(), host.port(), host.username(), *auth, remotePath);
    Result<QByteArray> bytes = co_await std::move(reading);
    auth->fill(QChar(0));
    co_return bytes;
}

QCoro::Task<Result<void>> writeRemoteFile(WorkspaceEnvironment& env, VaultHost host,
                                          QMap<QString, QString> knownHosts, QString localPath,
                                          QString remotePath)
{
    const QStringList locals{localPath};
    const QStringList remotes{remotePath};
    if (overFtp(host)) {
        auto starting = env.nativeApi().ftpUpload(
            host.host(), host.port(), host.username(), host.password(), locals, remotes,
            host.ftpUseExplicitTls(), host.ftpImplicitTls(), host.ftpAllowInsecureTls(), host.ftpTlsDomain(),
            enumName(host.ftpDataMode()), host.ftpPassiveNatWorkaround());
        auto stream = co_await std::move(starting);
        if (!stream)
            co_return stream.error();
        QCoro::Task<Result<void>> waiting = waitForUpload(std::move(*stream));
        co_return co_await std::move(waiting);
    }
    QCoro::Task<std::optional<QString>> packing = packBrowserAuth(env, host, std::move(knownHosts));
    std::optional<QString> auth = co_await std::move(packing);
    if (!auth)
        co_return makeError(ErrorKind::Auth, lockedKeyText);
    auto starting =
        env.nativeApi().sftpUpload(host.host(), host.port(), host.username(), *auth, locals, remotes);
    auto stream = co_await std::move(starting);
    auth->fill(QChar(0));
    if (!stream)
        co_return stream.error();
    QCoro::Task<Result<void>> waiting = waitForUpload(std::move(*stream));
    co_return co_await std::move(waiting);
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
