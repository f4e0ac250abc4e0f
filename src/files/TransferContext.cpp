/*
 * Carries out the shared steps of a session's transfers: checking the tunnel policy, listing a
 * folder, refreshing the view, sending notices and pacing redraws. The coroutines hold a QPointer
 * to this object and test it after each wait, before touching members, because the object may be
 * destroyed meanwhile. Notices go through say(), which drops them once alive() is false.
 */
#include "files/TransferContext.h"

#include <QTimer>

#include "files/BrowserErrors.h"
#include "files/OneShot.h"
#include "files/RemoteFileSystem.h"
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
    // Held by value in the coroutine's frame, so it stays valid across the wait.
    const VaultHost host = m_site.transferHost();
    QCoro::Task<bool> gate =
        m_site.transferWorkspace().checkBrowserTunnelPolicy(host, [self](const QString& message) {
            if (self)
                self->say(tunnelBlockMessage(message), true);
        });
    const bool allowed = co_await std::move(gate);
    // The order matters: `self` must be tested before alive() is called through it.
    co_return allowed&& self && self->alive();
}

// Changes inside the gap collapse into one late signal. After a redraw at 0 ms, a change at 50 ms
// sets a timer for 150 ms, one at 120 ms returns at once, and a single changed() at about 200 ms
// covers both. With `this` as the timer's context, the callback does not run after destruction.
void TransferContext::batchesChanged()
{
    constexpr qint64 gapMs = 200;
    if (m_batchRedrawPending)
        return;
    if (!m_lastBatchRedraw.isValid() || m_lastBatchRedraw.elapsed() >= gapMs) {
        m_lastBatchRedraw.start();
        Q_EMIT changed();
        return;
    }
    m_batchRedrawPending = true;
    QTimer::singleShot(static_cast<int>(gapMs - m_lastBatchRedraw.elapsed()), this, [this] {
        m_batchRedrawPending = false;
        m_lastBatchRedraw.start();
        Q_EMIT changed();
    });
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

void TransferContext::sayError(const Error& error, FileActivity activity)
{
    say(friendlyErrorMessage(error, activity), true);
}

// No value means the folder could not be read, while an empty folder gives empty sets;
// typeDeletes() relies on that difference. `why` is written after the wait, even when this object
// has gone, so the caller must keep it alive until the task ends.
QCoro::Task<std::optional<RemoteFolderNames>> TransferContext::listNames(QString path, QString* why)
{
    const QPointer<TransferContext> self(this);
    QCoro::Task<Result<QList<wire::RemoteFileInfo>>> listing = m_site.transferFileSystem().list(path);
    Result<QList<wire::RemoteFileInfo>> listed = co_await std::move(listing);
    if (!self || !listed) {
        *why = listed ? QString() : listed.error().message;
        co_return std::nullopt;
    }
    RemoteFolderNames names;
    // Entries that parseRemoteEntry() rejects are left out of both sets.
    for (const wire::RemoteFileInfo& info : *listed)
        if (const std::optional<RemoteEntry> e = parseRemoteEntry(info))
            (e->isDir ? names.folders : names.files).insert(e->name);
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
    // Only an exception leads here; the bool the listing gives back is not looked at.
    m_site.transferEnvironment().logError(LogKind::SshError,
                                          QStringLiteral("Best-effort refresh failed: ") + why);
    // Shown as it stands: the message is the app's own, not an error text to map.
    say(failureMessage + QStringLiteral(" Pull to refresh."));
}

} // namespace velkor
