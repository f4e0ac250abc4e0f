#include "files/SshFilePanelSession.h"

#include <QPointer>

#include "files/BrowserAuth.h"
#include "files/BrowserErrors.h"
#include "files/CurrentHost.h"
#include "files/FileTransfers.h"
#include "files/SftpFileSystem.h"
#include "native/NativeApi.h"
#include "native/SshAuth.h"
#include "sessions/WorkspaceEnvironment.h"
#include "sessions/WorkspaceState.h"

namespace velkor {

namespace {

bool blank(const std::optional<QString>& text)
{
    return !text || text->trimmed().isEmpty();
}

// Only the library's own host-key failure goes on to the trust prompt; any other text is a
// failure of the call, however it reads.
bool isHostKeyFailure(const Error& error)
{
    return error.kind == ErrorKind::HostKey && parseKnownHostMarkerError(error.message).has_value();
}

const QString lockedKeyText =
    QStringLiteral("The SSH key of this host is encrypted and the master key is not "
                   "set or does not open it.");

} // namespace

SshFilePanelSession::SshFilePanelSession(WorkspaceState& workspace, WorkspaceEnvironment& environment,
                                         QString sessionId, VaultHost host, QObject* parent)
    : QObject(parent), m_workspace(workspace), m_env(environment), m_sessionId(std::move(sessionId)),
      m_host(std::move(host)), m_fileSystem(std::make_unique<SftpFileSystem>(*this)),
      m_transfers(new FileTransfers(*this, this))
{
    m_state.remotePath.clear(); // the home folder is not known yet
}

VaultHost SshFilePanelSession::host() const
{
    return currentHost(m_env, m_host);
}

SshFilePanelSession::~SshFilePanelSession()
{
    m_transfers->close();
}

void SshFilePanelSession::close()
{
    m_closed = true;
    m_transfers->close();
}

RemoteFileSystem& SshFilePanelSession::transferFileSystem() const
{
    return *m_fileSystem;
}

QCoro::Task<bool> SshFilePanelSession::refreshTransferListing()
{
    const QPointer<SshFilePanelSession> self(this);
    QCoro::Task<void> listing = listDirectory();
    co_await std::move(listing);
    co_return self && !m_state.remoteError;
}

QString SshFilePanelSession::backendMissingNotice()
{
    return QStringLiteral("The file browser backend is not available. Rebuild the application and restart "
                          "it fully.");
}

bool SshFilePanelSession::alive() const
{
    return !m_closed && m_workspace.isLive() && m_workspace.sessionById(m_sessionId) != nullptr;
}

// ---- Native calls

template<typename T>
QCoro::Task<Result<T>>
SshFilePanelSession::withHostKeyRetry(std::function<QCoro::Task<Result<T>>(QMap<QString, QString>)> call)
{
    const QPointer<SshFilePanelSession> self(this);
    QCoro::Task<Result<T>> firstCall = call(m_env.knownHosts());
    Result<T> first = co_await std::move(firstCall);
    if (first || !self)
        co_return first;
    const QPointer<SshFilePanelSession> owner(this);
    QCoro::Task<Result<QMap<QString, QString>>> asking = confirmBrowserHostKey(
        m_env, this, &m_state.hostKeyPromptsPending, [owner] { return owner && owner->alive(); },
        first.error().message);
    Result<QMap<QString, QString>> known = co_await std::move(asking);
    if (!self)
        co_return T{};
    if (!known)
        co_return known.error();
    // Asked once: whatever the second call gives is the result.
    QCoro::Task<Result<T>> secondCall = call(*known);
    co_return co_await std::move(secondCall);
}

QCoro::Task<Result<QList<wire::RemoteFileInfo>>>
SshFilePanelSession::sftpListDirectory(QMap<QString, QString> known, QString path)
{
    const QPointer<SshFilePanelSession> self(this);
    QCoro::Task<std::optional<QString>> packing = packBrowserAuth(m_env, host(), std::move(known));
    std::optional<QString> auth = co_await std::move(packing);
    if (!self)
        co_return QList<wire::RemoteFileInfo>{};
    if (!auth) {
        m_state.lastTransferError = lockedKeyText;
        co_return QList<wire::RemoteFileInfo>{};
    }
    const VaultHost h = host();
    auto listing = m_env.nativeApi().sftpList(h.host(), h.port(), h.username(), *auth, path);
    Result<QList<wire::RemoteFileInfo>> listed = co_await std::move(listing);
    auth->fill(QChar(0));
    if (!self)
        co_return QList<wire::RemoteFileInfo>{};
    if (listed) {
        m_state.lastTransferError.reset();
        co_return listed;
    }
    if (isHostKeyFailure(listed.error()))
        co_return listed.error();
    m_state.lastTransferError = listed.error().message;
    co_return QList<wire::RemoteFileInfo>{};
}

QCoro::Task<Result<std::optional<QString>>> SshFilePanelSession::homeDirectory(QMap<QString, QString> known)
{
    const QPointer<SshFilePanelSession> self(this);
    QCoro::Task<std::optional<QString>> packing = packBrowserAuth(m_env, host(), std::move(known));
    std::optional<QString> auth = co_await std::move(packing);
    if (!self)
        co_return std::optional<QString>{};
    if (!auth) {
        m_lastFileBrowserError = lockedKeyText;
        co_return std::optional<QString>{};
    }
    const VaultHost h = host();
    auto asking = m_env.nativeApi().sshHomePath(h.host(), h.port(), h.username(), *auth);
    Result<QString> home = co_await std::move(asking);
    auth->fill(QChar(0));
    if (!self)
        co_return std::optional<QString>{};
    if (home) {
        m_lastFileBrowserError.reset();
        co_return std::optional<QString>(home->trimmed());
    }
    if (isHostKeyFailure(home.error()))
        co_return home.error();
    m_lastFileBrowserError = home.error().message;
    co_return std::optional<QString>{};
}

QCoro::Task<Result<QList<wire::SshFileInfo>>>
SshFilePanelSession::sshListFallback(QMap<QString, QString> known, QString path)
{
    const QPointer<SshFilePanelSession> self(this);
    QCoro::Task<std::optional<QString>> packing = packBrowserAuth(m_env, host(), std::move(known));
    std::optional<QString> auth = co_await std::move(packing);
    if (!self)
        co_return QList<wire::SshFileInfo>{};
    if (!auth) {
        m_lastFileBrowserError = lockedKeyText;
        co_return QList<wire::SshFileInfo>{};
    }
    const VaultHost h = host();
    auto listing = m_env.nativeApi().sshList(h.host(), h.port(), h.username(), *auth, path);
    Result<QList<wire::SshFileInfo>> listed = co_await std::move(listing);
    auth->fill(QChar(0));
    if (!self)
        co_return QList<wire::SshFileInfo>{};
    if (listed) {
        m_lastFileBrowserError.reset();
        co_return listed;
    }
    if (isHostKeyFailure(listed.error()))
        co_return listed.error();
    m_lastFileBrowserError = listed.error().message;
    co_return QList<wire::SshFileInfo>{};
}

// ---- Opening and listing

QCoro::Task<void> SshFilePanelSession::toggle()
{
    m_open = !m_open;
    Q_EMIT changed();
    Q_EMIT openChanged(m_open);
    if (!m_open)
        co_return;
    co_await shown();
}

QCoro::Task<void> SshFilePanelSession::shown()
{
    if (!m_open || m_state.remoteLoading)
        co_return;
    if (m_homeKnown && m_state.remoteListed)
        co_return;
    // A home folder the server did not name last time is asked for again.
    if (!m_homeKnown)
        m_state.remotePath.clear();
    co_await listDirectory();
}

QCoro::Task<void> SshFilePanelSession::resolveHome()
{
    if (!m_state.remotePath.trimmed().isEmpty())
        co_return;
    const QPointer<SshFilePanelSession> self(this);
    QCoro::Task<Result<std::optional<QString>>> lookup = withHostKeyRetry<std::optional<QString>>(
        [this](QMap<QString, QString> known) { return homeDirectory(std::move(known)); });
    Result<std::optional<QString>> home = co_await std::move(lookup);
    if (!self || !alive())
        co_return;
    if (!home) {
        // A refused or pending trust question: the listings below ask again through their own.
        m_backendMissing = false;
        m_state.remotePath = QStringLiteral(".");
        m_state.remoteError = home.error().message;
        co_return;
    }
    if (!*home) {
        m_backendMissing = true;
        m_state.remotePath = QStringLiteral(".");
        m_state.remoteError = !blank(m_lastFileBrowserError)
                                  ? QStringLiteral("File browser backend error: ") + *m_lastFileBrowserError
                                  : backendMissingNotice();
        co_return;
    }
    m_backendMissing = false;
    m_homeKnown = true;
    m_state.remotePath = (*home)->isEmpty() ? QStringLiteral(".") : **home;
}

QCoro::Task<void> SshFilePanelSession::listDirectory()
{
    const QPointer<SshFilePanelSession> self(this);
    QCoro::Task<bool> gate = m_workspace.checkBrowserTunnelPolicy(host(), [self](const QString& message) {
        if (self)
            Q_EMIT self->notice(friendlyErrorMessage(message));
    });
    const bool allowed = co_await std::move(gate);
    if (!self || !alive())
        co_return;
    if (!allowed) {
        update([&] {
            m_state.remoteLoading = false;
            m_state.remoteError = QStringLiteral("Blocked by App Tunnel policy.");
        });
        co_return;
    }
    update([&] {
        m_state.remoteLoading = true;
        m_state.remoteError.reset();
    });
    QCoro::Task<void> resolving = resolveHome();
    co_await std::move(resolving);
    if (!self || !alive())
        co_return;
    const auto finish = [&] {
        // The path keeps its blanks: a folder's name may end in one.
        m_state.remoteLoading = false;
        m_state.remoteListed = true;
    };
    if (m_backendMissing) {
        // Nothing to list from a server that names no home folder; the next show asks again.
        update(finish);
        co_return;
    }
    const QString path = m_state.remotePath; // untrimmed, as the user left it
    QCoro::Task<Result<QList<wire::RemoteFileInfo>>> sftp = withHostKeyRetry<QList<wire::RemoteFileInfo>>(
        [this, path](QMap<QString, QString> known) { return sftpListDirectory(std::move(known), path); });
    Result<QList<wire::RemoteFileInfo>> listed = co_await std::move(sftp);
    if (!self || !alive())
        co_return;
    QList<RemoteEntry> entries = listed ? readRemoteEntries(*listed) : QList<RemoteEntry>{};
    if (entries.isEmpty()) {
        QCoro::Task<Result<QList<wire::SshFileInfo>>> second = withHostKeyRetry<QList<wire::SshFileInfo>>(
            [this, path](QMap<QString, QString> known) { return sshListFallback(std::move(known), path); });
        Result<QList<wire::SshFileInfo>> fallback = co_await std::move(second);
        if (!self || !alive())
            co_return;
        if (!fallback) {
            update([&] {
                m_state.remoteEntries.clear();
                m_state.remoteError = fallback.error().message;
                finish();
            });
            co_return;
        }
        entries = readRemoteEntries(*fallback);
    }
    update([&] {
        m_state.remoteEntries = sortEntries(std::move(entries));
        if (m_state.remoteEntries.isEmpty() && !blank(m_lastFileBrowserError))
            m_state.remoteError = QStringLiteral("File browser backend error: ") + *m_lastFileBrowserError;
        finish();
    });
}

} // namespace velkor
