/*
 * Keeps the local and remote folder state of one file session and fills it by listing. A remote
 * listing goes through the connect step, which hands listRemote a generation; the reply is turned
 * into entries and stored with its log, or its error is stored instead. After each wait the
 * session must still be alive and the generation current, or the result is dropped. Local
 * navigation sets the path first and then lists it without waiting. Views follow the signals and
 * read the state.
 */
#include "files/FileBrowserSession.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcorofuture.h>

#include "files/BrowserErrors.h"
#include "files/CurrentHost.h"
#include "files/FileTransfers.h"
#include "files/RemoteFileSystem.h"
#include "files/RemoteListingStep.h"
#include "files/RemotePaths.h"
#include "sessions/WorkspaceEnvironment.h"
#include "sessions/WorkspaceSession.h"
#include "sessions/WorkspaceState.h"

namespace velkor {

namespace {

// A blank path is the start folder; any other keeps the blanks that end a folder's name.
QString storedRemotePath(const QString& path)
{
    const QString kept = remoteFolderAsWritten(path);
    return kept.isEmpty() ? QStringLiteral(".") : kept;
}

} // namespace

// The kind is read from m_host because the parameter has been moved from by then; m_host therefore
// has to be declared ahead of m_fileSystem.
FileBrowserSession::FileBrowserSession(WorkspaceState& workspace, WorkspaceEnvironment& environment,
                                       QString sessionId, VaultHost host, QObject* parent)
    : QObject(parent), m_workspace(workspace), m_env(environment), m_sessionId(std::move(sessionId)),
      m_host(std::move(host)), m_fileSystem(makeRemoteFileSystem(*this, m_host.kind())),
      m_transfers(new FileTransfers(*this, this))
{}

// The transfers stop before the remote side they call goes.
FileBrowserSession::~FileBrowserSession()
{
    // After an earlier close() this is the second call, so closing the transfers has to bear
    // repeating.
    m_transfers->close();
}

VaultHost FileBrowserSession::host() const
{
    return currentHost(m_env, m_host);
}

void FileBrowserSession::close()
{
    // Set first, so whatever runs while the transfers close already finds alive() false.
    m_closed = true;
    m_transfers->close();
}

WorkspaceState& FileBrowserSession::transferWorkspace() const
{
    return m_workspace;
}

WorkspaceEnvironment& FileBrowserSession::transferEnvironment() const
{
    return m_env;
}

QCoro::Task<bool> FileBrowserSession::refreshTransferListing()
{
    QCoro::Task<bool> listing = listRemoteDirectory();
    co_return co_await std::move(listing);
}

void FileBrowserSession::transferStateChanged()
{
    Q_EMIT changed();
}

bool FileBrowserSession::alive() const
{
    return !m_closed && m_workspace.isLive();
}

// ---- Listings

namespace {

// Reading and ordering a long folder runs on a worker; a short one costs less than the hop.
constexpr qsizetype offThreadEntries = 2000;

// Takes the list by value, so the coroutine owns it and can move it into the worker's lambda. 1999
// entries are read in place, 2000 go to the worker.
QCoro::Task<QList<RemoteEntry>> readListing(QList<wire::RemoteFileInfo> infos)
{
    if (infos.size() < offThreadEntries)
        co_return readRemoteEntries(infos);
    QFuture<QList<RemoteEntry>> reading =
        QtConcurrent::run([infos = std::move(infos)] { return readRemoteEntries(infos); });
    co_return co_await std::move(reading);
}

} // namespace

QCoro::Task<bool> FileBrowserSession::listRemoteDirectory()
{
    // The generation tells this listing from a newer one. listRemote writes clean only when it
    // reaches its end, so a failed or overtaken listing leaves the value the step gave it.
    return listThroughConnectStep({
        .connect = m_listing,
        .site = *this,
        .owner = this,
        .notice = [this](const QString& message) { Q_EMIT notice(message); },
        .list = [this](quint64 generation, bool& clean) { return listRemote(generation, clean); },
        .blocked = [this] { Q_EMIT remoteListed(false); },
    });
}

QCoro::Task<void> FileBrowserSession::listRemote(quint64 generation, bool& clean)
{
    const QPointer<FileBrowserSession> self(this);
    // After every wait: what an overtaken listing found is not the folder shown any more.
    const auto current = [&] { return self && alive() && m_listing.isCurrent(generation); };
    // The old error goes before the call, so the test at the end sees only what came up since.
    // remoteErrorKind is not reset and means something only beside a set remoteError.
    update([&] {
        m_state.remoteLoading = true;
        m_state.remoteError.reset();
    });
    // A copy, since the state's path may change during the wait.
    const QString path = m_state.remotePath; // untrimmed, as the user left it
    QCoro::Task<Result<RemoteListing>> listing = m_fileSystem->listFolder(path);
    Result<RemoteListing> listed = co_await std::move(listing);
    if (!current())
        co_return;
    if (!listed) {
        // The server's key left untrusted: nothing was listed.
        update([&] {
            m_state.remoteEntries.clear();
            m_state.remoteLoading = false;
            m_state.remoteError = listed.error().message;
            m_state.remoteErrorKind = listed.error().kind;
            m_state.connectionLog.clear();
            m_state.remotePath = storedRemotePath(m_state.remotePath);
            m_state.remoteListed = true;
        });
        Q_EMIT remoteListed(false);
        co_return;
    }
    QCoro::Task<QList<RemoteEntry>> reading = readListing(std::move(listed->entries));
    QList<RemoteEntry> entries = co_await std::move(reading);
    // Reading the entries was a second wait, so the check is repeated: a listing overtaken
    // meanwhile must not replace the newer folder's rows.
    if (!current())
        co_return;
    QStringList log = std::move(listed->logLines);
    update([&] {
        m_state.remoteEntries = std::move(entries);
        m_state.remoteLoading = false;
        m_state.connectionLog = std::move(log);
        // An empty listing after a failed call is that failure, told in the server's words.
        if (m_state.remoteEntries.isEmpty() && m_state.lastTransferError &&
            !m_state.lastTransferError->message.trimmed().isEmpty()) {
            // With 0 entries and a last error of "Permission denied", that text becomes the
            // listing's error and clean ends up false. With 3 entries the same last error is
            // ignored.
            m_state.remoteError = m_state.lastTransferError->message;
            m_state.remoteErrorKind = m_state.lastTransferError->kind;
        }
        m_state.remotePath = storedRemotePath(m_state.remotePath);
        m_state.remoteListed = true;
    });
    clean = !m_state.remoteError.has_value();
    Q_EMIT remoteListed(clean);
}

void FileBrowserSession::ensureLocalPath()
{
    if (!m_state.localPath.trimmed().isEmpty())
        return;
    const QString folder = defaultLocalDirectory().trimmed();
    m_state.localPath = folder.isEmpty() ? QStringLiteral(".") : folder;
}

// Nothing here suspends: the folder is read in place between the two updates, so no generation is
// needed as in listRemote. A failed read clears the entries but keeps the path, so the error
// stands beside the folder that was asked for.
QCoro::Task<void> FileBrowserSession::listLocalDirectory()
{
    if (!alive())
        co_return;
    update([&] {
        m_state.localLoading = true;
        m_state.localError.reset();
        ensureLocalPath();
    });
    Result<QList<LocalEntry>> read = readLocalDirectory(m_state.localPath);
    update([&] {
        m_state.localLoading = false;
        m_state.localListed = true;
        if (read) {
            m_state.localEntries = std::move(read).value();
        } else {
            m_state.localEntries.clear();
            m_state.localError = read.error().message;
        }
    });
    co_return;
}

// ---- Navigation

QCoro::Task<void> FileBrowserSession::openLocalFolder(QString path)
{
    m_state.localPath = path;
    co_await listLocalDirectory();
}

QCoro::Task<void> FileBrowserSession::localUp()
{
    m_state.localPath = localParentPath(m_state.localPath);
    co_await listLocalDirectory();
}

QCoro::Task<void> FileBrowserSession::pickedLocalFolder(QString answer)
{
    // A blank answer leaves the path and the listing as they were.
    if (answer.trimmed().isEmpty())
        co_return;
    m_state.localPath = answer.trimmed();
    co_await listLocalDirectory();
}

void FileBrowserSession::saveScrollOffsets(int remote, int local)
{
    // Stored without emitting changed: the pane calls this while it is being destroyed or is
    // leaving the session, when a redraw would be wasted.
    m_state.remoteScrollOffset = remote;
    m_state.localScrollOffset = local;
}

} // namespace velkor
