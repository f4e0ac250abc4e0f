/*
 * Runs each remote operation as a fresh library call that carries the host, the user and a packed
 * login. Session calls pass through two layers: `withHostKeyRetry` makes the call, asks about the
 * server's key if that was the failure and calls once more, and `withAuth` inside it packs the
 * login and blanks it afterwards. Pane calls turn other failures into something to show, while
 * transfer calls return them as errors. Since the object can go away during a wait, the code holds
 * a QPointer to itself and checks it before touching members again.
 */
#include "files/SftpFileSystem.h"

#include <QPointer>

#include "files/BrowserAuth.h"
#include "files/TransferSite.h"
#include "native/SshAuth.h"
#include "sessions/WorkspaceEnvironment.h"

namespace velkor {

namespace {

const QString sessionClosedText = QStringLiteral("The session has closed.");
const QString lockedKeyText =
    QStringLiteral("The SSH key of this host is encrypted and the master key is not "
                   "set or does not open it.");

// Only the library's own host-key failure goes on to the trust prompt; any other text is a
// failure of the call, however it reads.
bool isHostKeyFailure(const Error& error)
{
    // Both must hold: the kind alone, or a message that merely reads like a marker, does not open
    // the prompt.
    return error.kind == ErrorKind::HostKey && parseKnownHostMarkerError(error.message).has_value();
}

} // namespace

// Works without a session object, so it neither asks about the server's key nor repeats the call;
// a host-key failure goes back to the caller as it came. The stream starts at offset 0.
QCoro::Task<Result<ChunkStream>> SftpFileSystem::openEditChunks(WorkspaceEnvironment& env, VaultHost host,
                                                                QMap<QString, QString> knownHosts,
                                                                QString remotePath, qint64 chunkBytes)
{
    QCoro::Task<std::optional<QString>> packing = packBrowserAuth(env, host, std::move(knownHosts));
    std::optional<QString> auth = co_await std::move(packing);
    // No packed login means the key could not be opened, so the server is not contacted at all.
    if (!auth)
        co_return makeError(ErrorKind::Auth, lockedKeyText);
    auto opening = env.nativeApi().sftpReadChunks(host.host(), host.port(), host.username(), *auth,
                                                  remotePath, 0, chunkBytes);
    Result<ChunkStream> opened = co_await std::move(opening);
    auth->fill(QChar(0));
    co_return opened;
}

QCoro::Task<Result<qint64>> SftpFileSystem::editFileSize(WorkspaceEnvironment& env, VaultHost host,
                                                         QMap<QString, QString> knownHosts,
                                                         QString remotePath)
{
    QCoro::Task<std::optional<QString>> packing = packBrowserAuth(env, host, std::move(knownHosts));
    std::optional<QString> auth = co_await std::move(packing);
    if (!auth)
        co_return makeError(ErrorKind::Auth, lockedKeyText);
    auto asking = env.nativeApi().sftpStat(host.host(), host.port(), host.username(), *auth, remotePath);
    auto info = co_await std::move(asking);
    // Blanked before the result is looked at, so the failure path passes here too.
    auth->fill(QChar(0));
    if (!info)
        co_return info.error();
    co_return info->sizeBytes;
}

// One `OpenedSshKey` serves the whole life of this object: `withAuth` hands it to every packing.
// The edit-copy functions above have no such object and pack without it.
SftpFileSystem::SftpFileSystem(TransferSite& site, QObject* parent)
    : QObject(parent), m_site(site), m_openedKey(std::make_shared<OpenedSshKey>())
{}

SftpFileSystem::~SftpFileSystem() = default;

// ---- The trust question

QCoro::Task<Result<QMap<QString, QString>>> SftpFileSystem::confirmHostKey(QString errorText)
{
    // The session may close while the question is open, so the check handed over asks for this
    // object first and only then, through it, for the site.
    const QPointer<SftpFileSystem> self(this);
    QCoro::Task<Result<QMap<QString, QString>>> asking = confirmBrowserHostKey(
        m_site.transferEnvironment(), this, &m_site.transferState().hostKeyPromptsPending,
        [self] { return self && self->m_site.transferSiteAlive(); }, std::move(errorText));
    co_return co_await std::move(asking);
}

// Makes at most two calls. The first uses the known hosts as they are now; only a host-key failure
// leads to the question, and the second uses the map that the answer gives. `call` is held by
// value in this coroutine because it may be needed again after the wait. `closed` is the result
// when this object disappears during the question, so each caller decides whether that looks like
// an empty answer or an error.
template<typename T>
QCoro::Task<Result<T>>
SftpFileSystem::withHostKeyRetry(std::function<QCoro::Task<Result<T>>(QMap<QString, QString>)> call,
                                 Result<T> closed)
{
    const QPointer<SftpFileSystem> self(this);
    QCoro::Task<Result<T>> firstCall = call(m_site.transferEnvironment().knownHosts());
    Result<T> first = co_await std::move(firstCall);
    // Once the object is gone the first result is returned untouched, even a host-key failure,
    // since asking needs the site.
    if (first || !self || !isHostKeyFailure(first.error()))
        co_return first;
    QCoro::Task<Result<QMap<QString, QString>>> asking = confirmHostKey(first.error().message);
    Result<QMap<QString, QString>> known = co_await std::move(asking);
    // Has to come before the second call, as the callers' functions capture `this`.
    if (!self)
        co_return std::move(closed);
    // A question that ended without a usable map passes its own error on, not the one of the first
    // call.
    if (!known)
        co_return known.error();
    // Asked once: whatever the second call gives is the result.
    QCoro::Task<Result<T>> secondCall = call(*known);
    co_return co_await std::move(secondCall);
}

// There are two levels of result: no value means this object went away while the login was being
// packed and nothing was sent, whereas an inner `Result` is the answer, good or bad.
template<typename T>
QCoro::Task<std::optional<Result<T>>> SftpFileSystem::withAuth(QMap<QString, QString> knownHosts,
                                                               AuthCall<T> call)
{
    const QPointer<SftpFileSystem> self(this);
    WorkspaceEnvironment& env = m_site.transferEnvironment();
    QCoro::Task<std::optional<QString>> packing =
        packBrowserAuth(env, m_site.transferHost(), std::move(knownHosts), m_openedKey);
    std::optional<QString> auth = co_await std::move(packing);
    if (!self)
        co_return std::nullopt;
    // This is an `Auth` error, so `withHostKeyRetry` returns it without a question about the
    // server's key.
    if (!auth)
        co_return Result<T>(makeError(ErrorKind::Auth, lockedKeyText));
    // Read again after the wait, and kept in this frame so that the reference given to `call`
    // stays valid until the answer is in.
    const VaultHost host = m_site.transferHost();
    QCoro::Task<Result<T>> calling = call(env.nativeApi(), host, *auth);
    Result<T> result = co_await std::move(calling);
    // No member is used after this second wait, so this object is not checked again here; callers
    // that go on to use the site check for themselves.
    auth->fill(QChar(0));
    co_return std::move(result);
}

// ---- The panes' calls: a failure other than the host key is an answer to show, not an error.

QCoro::Task<Result<QList<wire::RemoteFileInfo>>> SftpFileSystem::listOnce(QMap<QString, QString> knownHosts,
                                                                          QString path)
{
    // One attempt at a pane's listing. Success clears the last transfer error, a host-key failure
    // is returned so that the retry can see it, and any other failure is stored in the state and
    // answered with an empty list.
    const QPointer<SftpFileSystem> self(this);
    QCoro::Task<std::optional<Result<QList<wire::RemoteFileInfo>>>> listing =
        withAuth<QList<wire::RemoteFileInfo>>(
            std::move(knownHosts), [path](NativeApi& api, const VaultHost& h, QString auth) {
                return api.sftpList(h.host(), h.port(), h.username(), auth, path);
            });
    std::optional<Result<QList<wire::RemoteFileInfo>>> listed = co_await std::move(listing);
    // With the object gone the state must not be touched, so the answer is just an empty list.
    if (!self || !listed)
        co_return QList<wire::RemoteFileInfo>{};
    if (*listed) {
        m_site.transferState().lastTransferError.reset();
        co_return std::move(*listed);
    }
    // Tested before the error is stored: turned into an empty list, it would never reach the trust
    // question.
    if (isHostKeyFailure(listed->error()))
        co_return listed->error();
    m_site.transferState().lastTransferError = listed->error();
    co_return QList<wire::RemoteFileInfo>{};
}

// A pane closed during the trust question gets an empty listing, not an error. What still fails
// here is a host key, either not accepted or failing again on the second call.
QCoro::Task<Result<RemoteListing>> SftpFileSystem::listFolder(QString path)
{
    QCoro::Task<Result<QList<wire::RemoteFileInfo>>> listing = withHostKeyRetry<QList<wire::RemoteFileInfo>>(
        [this, path](QMap<QString, QString> known) { return listOnce(std::move(known), path); },
        QList<wire::RemoteFileInfo>{});
    Result<QList<wire::RemoteFileInfo>> listed = co_await std::move(listing);
    if (!listed)
        co_return listed.error();
    co_return RemoteListing{std::move(*listed), {QStringLiteral("SFTP listing is not logged yet.")}};
}

QCoro::Task<Result<RemoteLookup<std::optional<QString>>>>
SftpFileSystem::homeOnce(QMap<QString, QString> knownHosts)
{
    using Home = RemoteLookup<std::optional<QString>>;
    const QPointer<SftpFileSystem> self(this);
    QCoro::Task<std::optional<Result<QString>>> asking =
        withAuth<QString>(std::move(knownHosts), [](NativeApi& api, const VaultHost& h, QString auth) {
            return api.sshHomePath(h.host(), h.port(), h.username(), auth);
        });
    std::optional<Result<QString>> home = co_await std::move(asking);
    // A closed session gives neither a value nor a failure text, so there is nothing to show.
    if (!self || !home)
        co_return Home{};
    if (*home)
        co_return Home{(*home)->trimmed(), std::nullopt};
    if (isHostKeyFailure(home->error()))
        co_return home->error();
    // The text travels in `failure`; unlike `listOnce`, this leaves the state's last transfer
    // error alone.
    co_return Home{std::nullopt, home->error().message};
}

QCoro::Task<Result<RemoteLookup<std::optional<QString>>>> SftpFileSystem::homeFolder()
{
    return withHostKeyRetry<RemoteLookup<std::optional<QString>>>(
        [this](QMap<QString, QString> known) { return homeOnce(std::move(known)); },
        RemoteLookup<std::optional<QString>>{});
}

// Lists with the library's `sshList` instead of `sftpList`, and so gets a different record type.
// Failures are sorted as in `homeOnce`: host keys as errors for the retry, others as text beside
// an empty list.
QCoro::Task<Result<RemoteLookup<QList<wire::SshFileInfo>>>>
SftpFileSystem::shellListOnce(QMap<QString, QString> knownHosts, QString path)
{
    using Listing = RemoteLookup<QList<wire::SshFileInfo>>;
    const QPointer<SftpFileSystem> self(this);
    QCoro::Task<std::optional<Result<QList<wire::SshFileInfo>>>> listing = withAuth<QList<wire::SshFileInfo>>(
        std::move(knownHosts), [path](NativeApi& api, const VaultHost& h, QString auth) {
            return api.sshList(h.host(), h.port(), h.username(), auth, path);
        });
    std::optional<Result<QList<wire::SshFileInfo>>> listed = co_await std::move(listing);
    if (!self || !listed)
        co_return Listing{};
    if (*listed)
        co_return Listing{std::move(**listed), std::nullopt};
    if (isHostKeyFailure(listed->error()))
        co_return listed->error();
    co_return Listing{{}, listed->error().message};
}

QCoro::Task<Result<RemoteLookup<QList<wire::SshFileInfo>>>> SftpFileSystem::listOverShell(QString path)
{
    return withHostKeyRetry<RemoteLookup<QList<wire::SshFileInfo>>>(
        [this, path](QMap<QString, QString> known) { return shellListOnce(std::move(known), path); },
        RemoteLookup<QList<wire::SshFileInfo>>{});
}

// ---- The transfers' calls

template<typename T>
QCoro::Task<Result<T>> SftpFileSystem::transferOnce(QMap<QString, QString> knownHosts, AuthCall<T> call)
{
    QCoro::Task<std::optional<Result<T>>> calling = withAuth<T>(std::move(knownHosts), std::move(call));
    std::optional<Result<T>> result = co_await std::move(calling);
    // A transfer must not take a closed session for an empty but successful answer, so the missing
    // value becomes a `Cancelled` error here.
    if (!result)
        co_return makeError(ErrorKind::Cancelled, sessionClosedText);
    co_return std::move(*result);
}

// The common way of all transfer calls: `transferOnce` inside the retry. `call` is copied into the
// function because it can run twice, and a session that closes during the question gives the same
// `Cancelled` error as one that closes while packing.
template<typename T> QCoro::Task<Result<T>> SftpFileSystem::transferCall(AuthCall<T> call)
{
    return withHostKeyRetry<T>(
        [this, call](QMap<QString, QString> known) { return transferOnce<T>(std::move(known), call); },
        makeError(ErrorKind::Cancelled, sessionClosedText));
}

// Makes the same library call as `listOnce` but returns every failure and leaves the state alone,
// so a transfer's listing does not change the error a pane shows.
QCoro::Task<Result<QList<wire::RemoteFileInfo>>> SftpFileSystem::list(QString path)
{
    return transferCall<QList<wire::RemoteFileInfo>>(
        [path](NativeApi& api, const VaultHost& host, QString auth) {
            return api.sftpList(host.host(), host.port(), host.username(), auth, path);
        });
}

QCoro::Task<Result<wire::RemoteStatInfo>> SftpFileSystem::stat(QString path)
{
    // The arguments are captured by value in these functions, since the call starts only after the
    // login is packed and may be repeated after a question.
    return transferCall<wire::RemoteStatInfo>([path](NativeApi& api, const VaultHost& host, QString auth) {
        return api.sftpStat(host.host(), host.port(), host.username(), auth, path);
    });
}

QCoro::Task<Result<void>> SftpFileSystem::mkdirs(QStringList paths)
{
    return transferCall<void>([paths](NativeApi& api, const VaultHost& host, QString auth) {
        return api.sftpMkdirs(host.host(), host.port(), host.username(), auth, paths);
    });
}

QCoro::Task<Result<QByteArray>> SftpFileSystem::read(QString path)
{
    return transferCall<QByteArray>([path](NativeApi& api, const VaultHost& host, QString auth) {
        return api.sftpReadFile(host.host(), host.port(), host.username(), auth, path);
    });
}

// The retry covers only the opening; the chunks are read later from the stream the caller
// receives.
QCoro::Task<Result<ChunkStream>> SftpFileSystem::readChunks(QString path, qint64 offset, qint64 chunkBytes)
{
    return transferCall<ChunkStream>([path, offset, chunkBytes](NativeApi& api, const VaultHost& host,
                                                                QString auth) {
        return api.sftpReadChunks(host.host(), host.port(), host.username(), auth, path, offset, chunkBytes);
    });
}

QCoro::Task<Result<ProgressStream>> SftpFileSystem::upload(QStringList localPaths, QStringList remotePaths)
{
    return transferCall<ProgressStream>(
        [localPaths, remotePaths](NativeApi& api, const VaultHost& host, QString auth) {
            return api.sftpUpload(host.host(), host.port(), host.username(), auth, localPaths, remotePaths);
        });
}

// Whether the path is a folder is taken from the caller and not looked up on the server.
QCoro::Task<Result<ProgressStream>> SftpFileSystem::remove(QString path, bool isDir)
{
    return transferCall<ProgressStream>([path, isDir](NativeApi& api, const VaultHost& host, QString auth) {
        return api.sftpDelete(host.host(), host.port(), host.username(), auth, path, isDir);
    });
}

} // namespace velkor
