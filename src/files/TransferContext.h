#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcorotask.h>

#include "core/Result.h"
#include "files/BrowserAuth.h"
#include "files/BrowserErrors.h"
#include "files/TransferSite.h"
#include "files/UploadPlan.h"
#include "native/SshAuth.h"
#include "sessions/WorkspaceEnvironment.h"

namespace velkor {

class OneShot;

// What the uploads, downloads and deletes of one session share: the site they run in, whether the
// session still lives, the user's messages, the host-key retry of SFTP calls and the listing.
class TransferContext final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TransferContext)

public:
    TransferContext(TransferSite& site, QObject* parent);

    TransferSite& site() const { return m_site; }
    bool closed() const { return m_closed; }
    bool alive() const;
    // Nothing more starts; whoever waits on a stream that is cut now ends instead of waiting forever.
    void markClosed() { m_closed = true; }
    void cutWaits();
    QList<std::shared_ptr<OneShot>>& cutOnClose() { return m_cutOnClose; }

    QWidget* dialogParent() const;
    void say(const QString& message, bool error = false);
    void sayError(const QString& errorText, FileActivity activity = FileActivity::Upload);

    // The SFTP call with the trusted keys; on an unknown or changed server key asks the user once,
    // stores the answer and calls again.
    template<typename T>
    QCoro::Task<Result<T>> withHostKeyRetry(std::function<QCoro::Task<Result<T>>(QString auth)> call);

    // The App Tunnel gate for the site's host: true when the connection may go ahead and the site
    // is still there once the gate has answered.
    QCoro::Task<bool> passTunnelGate();
    QCoro::Task<std::optional<RemoteFolderNames>> listNames(QString path, QString* why);
    QCoro::Task<void> refresh(QString failureMessage);

Q_SIGNALS:
    void changed();
    void notice(const QString& message, bool error);

private:
    QCoro::Task<Result<QMap<QString, QString>>> confirmHostKey(QString errorText);

    TransferSite& m_site;
    QList<std::shared_ptr<OneShot>> m_cutOnClose;
    bool m_closed = false;
};

template<typename T>
QCoro::Task<Result<T>>
TransferContext::withHostKeyRetry(std::function<QCoro::Task<Result<T>>(QString auth)> call)
{
    const QPointer<TransferContext> self(this);
    QCoro::Task<std::optional<QString>> packing = packBrowserAuth(
        m_site.transferEnvironment(), m_site.transferHost(), m_site.transferEnvironment().knownHosts());
    std::optional<QString> auth = co_await std::move(packing);
    if (!self)
        co_return makeError(ErrorKind::Cancelled, QStringLiteral("The session has closed."));
    if (!auth)
        co_return makeError(ErrorKind::Auth,
                            QStringLiteral("The SSH key of this host is encrypted and the master "
                                           "key is not set or does not open it."));
    QCoro::Task<Result<T>> first = call(*auth);
    Result<T> result = co_await std::move(first);
    auth->fill(QChar(0));
    if (result || !self || result.error().kind != ErrorKind::HostKey ||
        !parseKnownHostMarkerError(result.error().message))
        co_return result;
    QCoro::Task<Result<QMap<QString, QString>>> asking = confirmHostKey(result.error().message);
    Result<QMap<QString, QString>> known = co_await std::move(asking);
    if (!self)
        co_return makeError(ErrorKind::Cancelled, QStringLiteral("The session has closed."));
    if (!known)
        co_return known.error();
    QCoro::Task<std::optional<QString>> repacking =
        packBrowserAuth(m_site.transferEnvironment(), m_site.transferHost(), *known);
    std::optional<QString> again = co_await std::move(repacking);
    if (!self || !again)
        co_return makeError(ErrorKind::Cancelled, QStringLiteral("The session has closed."));
    QCoro::Task<Result<T>> second = call(*again);
    Result<T> retried = co_await std::move(second);
    again->fill(QChar(0));
    co_return retried;
}

} // namespace velkor
