#include "files/TransferContext.h"

#include "files/BrowserErrors.h"
#include "files/OneShot.h"
#include "files/TransferFtpOptions.h"
#include "native/NativeApi.h"
#include "sessions/WorkspaceState.h"

namespace velkor {

TransferContext::TransferContext(TransferSite& site, QObject* parent) : QObject(parent), m_site(site) {}

void TransferContext::cutWaits()
{
    for (const std::shared_ptr<OneShot>& s : m_cutOnClose)
        s->fire();
    m_cutOnClose.clear();
}

bool TransferContext::alive() const
{
    return !m_closed && m_site.transferSiteAlive();
}

QCoro::Task<bool> TransferContext::passTunnelGate()
{
    const QPointer<TransferContext> self(this);
    const VaultHost host = m_site.transferHost();
    QCoro::Task<bool> gate = m_site.transferWorkspace().checkTunnelPolicy(host, m_site.transferSessionId());
    const bool allowed = co_await std::move(gate);
    co_return allowed&& self && self->alive();
}

QWidget* TransferContext::dialogParent() const
{
    return m_site.transferEnvironment().dialogParent();
}

void TransferContext::say(const QString& message, bool error)
{
    if (alive())
        Q_EMIT notice(message, error);
}

void TransferContext::sayError(const QString& errorText)
{
    say(friendlyErrorMessage(errorText), true);
}

QCoro::Task<Result<QMap<QString, QString>>> TransferContext::confirmHostKey(QString errorText)
{
    const QPointer<TransferContext> self(this);
    QCoro::Task<Result<QMap<QString, QString>>> asking = confirmBrowserHostKey(
        m_site.transferEnvironment(), this, &m_site.transferState().hostKeyPromptsPending,
        [self] { return self && self->alive(); }, std::move(errorText));
    co_return co_await std::move(asking);
}

QCoro::Task<std::optional<RemoteFolderNames>> TransferContext::listNames(QString path, QString* why)
{
    const QPointer<TransferContext> self(this);
    const VaultHost host = m_site.transferHost();
    RemoteFolderNames names;
    const auto add = [&names](const std::optional<RemoteEntry>& e) {
        if (e)
            (e->isDir ? names.folders : names.files).insert(e->name);
    };
    if (m_site.transfersOverSftp()) {
        NativeApi& api = m_site.transferEnvironment().nativeApi();
        std::function<QCoro::Task<Result<QList<wire::RemoteFileInfo>>>(QString)> call = [&api, host,
                                                                                         path](QString auth) {
            return api.sftpList(host.host(), host.port(), host.username(), auth, path);
        };
        QCoro::Task<Result<QList<wire::RemoteFileInfo>>> listing = withHostKeyRetry(std::move(call));
        Result<QList<wire::RemoteFileInfo>> listed = co_await std::move(listing);
        if (!self || !listed) {
            *why = listed ? QString() : listed.error().message;
            co_return std::nullopt;
        }
        for (const wire::RemoteFileInfo& info : *listed)
            add(parseRemoteEntry(info));
        co_return names;
    }
    QCoro::Task<Result<wire::FtpListingReply>> listing = m_site.transferEnvironment().nativeApi().ftpList(
        host.host(), host.port(), host.username(), host.password(), path, VK_FTP_OPTIONS(host));
    Result<wire::FtpListingReply> reply = co_await std::move(listing);
    if (!self || !reply) {
        *why = reply ? QString() : reply.error().message;
        co_return std::nullopt;
    }
    for (const wire::RemoteFileInfo& info : reply->entries)
        add(parseRemoteEntry(info));
    co_return names;
}

QCoro::Task<void> TransferContext::refresh(QString failureMessage)
{
    const QPointer<TransferContext> self(this);
    if (!alive())
        co_return;
    // A listing that ends with an error line has said so in the pane; only a refresh that could
    // not run at all is a notice of its own.
    QString why;
    try {
        QCoro::Task<bool> listing = m_site.refreshTransferListing();
        co_await std::move(listing);
        co_return;
    } catch (const std::exception& e) {
        why = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    m_site.transferEnvironment().logError(LogKind::SshError,
                                          QStringLiteral("Best-effort refresh failed: ") + why);
    // Shown as it stands: the message is the app's own, not an error text to map.
    say(failureMessage + QStringLiteral(" Pull to refresh."));
}

} // namespace velkor
