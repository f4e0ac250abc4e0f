/*
 * Turns each folder step into a change of the site's state followed by a new listing through the
 * site, so path and selection are already changed while the listing runs. The steps that move to
 * another folder clear the selection first, because it holds full paths of the folder being left.
 * A typed path is the one step that can be undone: it is listed, judged by the error left in the
 * state, and replaced by the former path if it failed.
 */
#include "files/RemoteNavigation.h"

#include <QObject>
#include <QPointer>

#include "files/BrowserErrors.h"
#include "files/FileBrowserState.h"
#include "files/RemotePaths.h"
#include "files/TransferSite.h"
#include "sessions/WorkspaceEnvironment.h"

namespace velkor {

RemoteNavigation::RemoteNavigation(QObject& owner, TransferSite& site,
                                   std::function<void(const QString&)> notice)
    : m_owner(owner), m_site(site), m_notice(std::move(notice))
{}

QCoro::Task<void> RemoteNavigation::refresh()
{
    QCoro::Task<bool> listing = m_site.refreshTransferListing();
    co_await std::move(listing);
}

QCoro::Task<void> RemoteNavigation::openFolder(QString name)
{
    FileBrowserState& state = m_site.transferState();
    state.remotePath = joinRemotePath(state.remotePath, name);
    clearSelections();
    QCoro::Task<void> listing = refresh();
    co_await std::move(listing);
}

QCoro::Task<void> RemoteNavigation::up()
{
    FileBrowserState& state = m_site.transferState();
    state.remotePath = remoteParentPath(state.remotePath);
    clearSelections();
    QCoro::Task<void> listing = refresh();
    co_await std::move(listing);
}

QCoro::Task<void> RemoteNavigation::goToPath(QString answer)
{
    answer = answer.trimmed();
    // A blank answer leaves path, selection and listing alone.
    if (answer.isEmpty())
        co_return;
    const QPointer<QObject> self(&m_owner);
    FileBrowserState& state = m_site.transferState();
    const QString before = state.remotePath;
    state.remotePath = answer;
    clearSelections();
    QCoro::Task<void> first = refresh();
    // `state` belongs to the site, so after each wait the owner and the site are checked before it
    // is used again.
    co_await std::move(first);
    // A later step that moved elsewhere owns the error shown; only our own path is taken back.
    if (!self || !m_site.transferSiteAlive() || state.remotePath != answer || !state.remoteError)
        co_return;
    // Copied now, because listing the former folder below can replace the error in the state.
    const QString why = *state.remoteError;
    const ErrorKind kind = state.remoteErrorKind;
    state.remotePath = before;
    QCoro::Task<void> back = refresh();
    co_await std::move(back);
    if (!self || !m_site.transferSiteAlive())
        co_return;
    const QString text =
        QString(QStringLiteral("Could not open \"") + answer + QStringLiteral("\". ") + why).trimmed();
    // The toast is a short message; the log keeps the server's words behind it.
    m_site.transferEnvironment().logError(LogKind::SshError, text);
    m_notice(friendlyErrorMessage(makeError(kind, why),
                                  QStringLiteral("Could not open \"") + answer + QLatin1Char('"')));
}

void RemoteNavigation::toggleSelected(const QString& path)
{
    QSet<QString>& selection = m_site.transferState().remoteSelection;
    // `remove` tells whether the path was in the set, so one lookup decides between taking it out
    // and putting it in.
    if (!selection.remove(path))
        selection.insert(path);
    m_site.transferStateChanged();
}

void RemoteNavigation::setAllSelected(std::optional<bool> value)
{
    if (!value)
        return;
    FileBrowserState& state = m_site.transferState();
    if (*value) {
        for (const RemoteEntry& e : state.remoteEntries)
            state.remoteSelection.insert(e.path);
    } else {
        state.remoteSelection.clear();
    }
    m_site.transferStateChanged();
}

void RemoteNavigation::clearSelections()
{
    QSet<QString>& selection = m_site.transferState().remoteSelection;
    // With nothing selected there is no change to report.
    if (selection.isEmpty())
        return;
    selection.clear();
    m_site.transferStateChanged();
}

QList<RemoteEntry> selectedRemoteEntries(const FileBrowserState& state)
{
    QList<RemoteEntry> chosen;
    // Walking the entries rather than the set gives listing order and drops selected paths that
    // are no longer listed.
    for (const RemoteEntry& e : state.remoteEntries)
        if (state.remoteSelection.contains(e.path))
            chosen.append(e);
    return chosen;
}

} // namespace velkor
