/*
 * Copies a remote file into a temporary folder, opens it in an editor and, after a save the user
 * confirms, uploads it again. editRemoteFile checks, downloads and opens the file, then registers
 * an EditSession in m_sessions. Its watcher leads through onEditFileChanged and a debounce timer
 * to uploadEditedFile, and a finished upload goes on to verifyUploadedFile. The coroutines may
 * resume after this object is gone or the workspace session has closed, so they test a QPointer,
 * and mostly alive() too, before touching members again.
 */
#include "files/ExternalEditing.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QUrl>

#include "core/Clock.h"
#include "files/BrowserAuth.h"
#include "files/BrowserErrors.h"
#include "files/CurrentHost.h"
#include "files/EditFiles.h"
#include "files/EditTransfer.h"
#include "files/FileTransfers.h"
#include "files/LocalFileWatcher.h"
#include "files/OneShot.h"
#include "files/PartFileWriter.h"
#include "files/RemotePaths.h"
#include "native/NativeApi.h"
#include "native/NativeError.h"
#include "native/SshAuth.h"
#include "platform/DialogAwait.h"
#include "sessions/WorkspaceEnvironment.h"
#include "sessions/WorkspaceState.h"
#include "widgets/ConfirmDialog.h"
#include "widgets/FormatBytes.h"
#include "widgets/PlainText.h"
#include "widgets/SnackBar.h"

namespace velkor {

// Held by shared pointer: m_sessions has one reference and a running upload another. The
// destructor, and with it the removal of the copy, runs when the last of them goes.
struct ExternalEditing::EditSession
{
    RemoteEntry entry;
    QString localPath;
    QString folder; // the copy's own temporary folder, removed with the edit session
    std::unique_ptr<LocalFileWatcher> watcher;
    std::unique_ptr<ClockTimer> debounce;
    bool uploading = false;
    // Change notices before this time on m_clock are reported as ignored and start no upload; one
    // at exactly this time counts as a save.
    qint64 ignoreChangesUntilMs = 0;

    ~EditSession()
    {
        // The timer and the watcher go first, so deleting the copy cannot be noticed as a change
        // to it.
        debounce.reset();
        watcher.reset();
        // An empty path would make QDir mean the current working directory, and the recursive
        // removal would then delete that.
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
    }
};

namespace {

// Both conditions are needed: the error must be of the host key kind and its text must parse as a
// marker. Otherwise it is passed on as an ordinary failure, without a question.
bool isHostKeyFailure(const Error& error)
{
    return error.kind == ErrorKind::HostKey && parseKnownHostMarkerError(error.message).has_value();
}

} // namespace

ExternalEditing::ExternalEditing(WorkspaceState& workspace, WorkspaceEnvironment& environment,
                                 QString sessionId, VaultHost host, Clock& clock,
                                 std::function<QCoro::Task<void>()> refresh, QObject* parent)
    : QObject(parent), m_workspace(workspace), m_env(environment), m_sessionId(std::move(sessionId)),
      m_host(std::move(host)), m_clock(clock), m_refresh(std::move(refresh))
{
    // The edit sessions end with the workspace session, even while something else still holds
    // its record.
    connect(&m_workspace, &WorkspaceState::changed, this, [this] {
        // m_ended keeps later change signals from ending the sessions again.
        if (!m_ended && !m_workspace.sessionById(m_sessionId))
            endAll();
    });
    // The workspace is already being destroyed when this runs, so endAll must not touch
    // m_workspace. It sets m_ended, which makes alive() stop before it reads that reference.
    connect(&m_workspace, &QObject::destroyed, this, [this] { endAll(); });
}

// Final for this object: m_ended is never set back, so alive() stays false from here on. A second
// call finds an empty map and changes nothing.
void ExternalEditing::endAll()
{
    m_ended = true;
    for (auto& [key, edit] : m_sessions) {
        // Clearing the map alone is not enough, because a session still held by an upload would
        // keep its timer and watcher, and their callbacks point to this object.
        edit->debounce.reset();
        edit->watcher.reset();
    }
    m_sessions.clear();
}

ExternalEditing::~ExternalEditing()
{
    // An upload still running keeps its edit session alive; nothing of it may call back here.
    endAll();
}

ExternalEditing* ExternalEditing::of(const QObject& owner)
{
    // Works only when this object was created with the owner as its direct parent; without such a
    // child the result is null.
    return owner.findChild<ExternalEditing*>(QString(), Qt::FindDirectChildrenOnly);
}

QString ExternalEditing::editKey(const QString& remotePath) const
{
    // Session "s1", host id "h2" and path "/srv/a.txt" give "s1|h2|/srv/a.txt". The first two
    // parts are the same for the whole object, so a path has at most one edit session here.
    return m_sessionId + QLatin1Char('|') + m_host.id() + QLatin1Char('|') + remotePath;
}

QString ExternalEditing::localPathOf(const QString& key) const
{
    const auto it = m_sessions.find(key);
    return it == m_sessions.end() ? QString() : it->second->localPath;
}

bool ExternalEditing::alive() const
{
    // The order matters: m_ended is tested first because m_workspace may no longer exist once it
    // is set.
    return !m_ended && m_workspace.isLive() && m_env.isMounted() &&
           m_workspace.sessionById(m_sessionId) != nullptr;
}

void ExternalEditing::show(const QString& text, bool warning)
{
    // The signal goes out even when the page is not mounted; only the snack bar needs a parent
    // widget on screen.
    Q_EMIT message(text, warning);
    if (!m_env.isMounted())
        return;
    if (warning)
        SnackBar::showError(m_env.dialogParent(), text);
    else
        SnackBar::show(m_env.dialogParent(), text);
}

// True means only that the editor was started or the system accepted the request. With an empty
// editor the caller must have ruled out executable types first, because nothing here looks at the
// type.
bool ExternalEditing::openInExternalEditor(const QString& editor, const QString& filePath)
{
    const QString program = editor.trimmed();
    // The whole setting is taken as the program and the path as one argument, so blanks in either
    // split nothing; "edit -w" would be looked up as a program of that name.
    if (!program.isEmpty())
        return QProcess::startDetached(program, {filePath});
    return QDesktopServices::openUrl(QUrl::fromLocalFile(filePath));
}

// Makes at most two calls. The first uses the known keys; if it fails over the host key, the user
// is asked, and the second uses the keys that answer returned. A failure of the second call is
// returned as it is, without another question.
template<typename T>
QCoro::Task<Result<T>>
ExternalEditing::withHostKeyRetry(std::function<QCoro::Task<Result<T>>(QMap<QString, QString>)> call)
{
    const QPointer<ExternalEditing> self(this);
    QCoro::Task<Result<T>> firstCall = call(m_env.knownHosts());
    Result<T> first = co_await std::move(firstCall);
    // Success, any other kind of failure and a destroyed owner all end here with the first result.
    if (first || !self || !isHostKeyFailure(first.error()))
        co_return first;
    QCoro::Task<Result<QMap<QString, QString>>> asking = confirmBrowserHostKey(
        m_env, this, &m_hostKeyPromptsPending, [self] { return self && self->alive(); },
        first.error().message);
    Result<QMap<QString, QString>> known = co_await std::move(asking);
    // The stored call captures its owner, so it must not run again once that is gone.
    if (!self)
        co_return makeError(
            ErrorKind::Cancelled,
            QStringLiteral("The server's host key was not trusted, so nothing was sent to it."));
    // The error from the question replaces the first failure.
    if (!known)
        co_return known.error();
    QCoro::Task<Result<T>> secondCall = call(*known);
    co_return co_await std::move(secondCall);
}

QCoro::Task<bool> ExternalEditing::ask(QString title, QString text, QString no, QString yes)
{
    QPointer<ConfirmDialog> dialog = new ConfirmDialog(title, text, yes, m_env.dialogParent());
    dialog->cancelButton()->setText(no);
    // The label whose text equals the question is made selectable, so that a path in it can be
    // copied.
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->text() == text)
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    QCoro::Task<int> waiting = openAndWait(dialog.data());
    const int code = co_await std::move(waiting);
    if (dialog)
        dialog->deleteLater();
    // Closing the dialog without choosing a button gives no answer, which counts as "no".
    co_return ConfirmDialog::answerOf(code).value_or(false);
}

QCoro::Task<void> ExternalEditing::editRemoteFile(RemoteEntry entry)
{
    if (entry.isDir)
        co_return;
    const QPointer<ExternalEditing> self(this);
    QCoro::Task<bool> gate =
        m_workspace.checkBrowserTunnelPolicy(currentHost(m_env, m_host), [self](const QString& message) {
            if (self)
                self->show(tunnelBlockMessage(message), true);
        });
    const bool allowed = co_await std::move(gate);
    // This test comes back after each wait below: the pointer first, since alive() is itself a
    // member call.
    if (!self || !allowed || !alive())
        co_return;
    // Read once and used for both the type check and the launch, so a setting changed during the
    // download cannot pair an unchecked type with the default application.
    const QString editor = m_env.externalEditorPath().trimmed();
    // A program, script or installer is never handed to the default application, which would run it.
    if (editor.isEmpty() && isExecutableFileType(entry.name)) {
        show(QStringLiteral("Files of this type are not opened with the default application. Set an external "
                            "editor in the settings to edit it."));
        co_return;
    }

    // The size comes from the listing; a file of exactly askAboveBytes is opened without a
    // question.
    if (entry.sizeBytes > askAboveBytes) {
        QCoro::Task<bool> asking =
            ask(QStringLiteral("Edit a large file?"),
                visibleText(entry.name) + QStringLiteral(" is ") + formatBytes(entry.sizeBytes) +
                    QStringLiteral(". Editing copies all of it to this computer and uploads all of it again "
                                   "after each save.\n\nEdit it anyway?"),
                QStringLiteral("Cancel"), QStringLiteral("Edit"));
        const bool go = co_await std::move(asking);
        if (!self || !go || !alive())
            co_return;
    }

    // The copy is made first and the file streamed into it, so a large file never sits in memory.
    std::optional<EditTempFile> copy = writeEditTempFile(QByteArray(), entry.name);
    auto file = copy ? std::make_unique<QFile>(copy->path) : nullptr;
    if (!copy || !file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // When writeEditTempFile fails it has removed its own folder. Once it succeeds, the folder
        // belongs to this coroutine, and each early exit has to delete it until the edit session
        // takes it over.
        if (copy)
            QDir(copy->folder).removeRecursively();
        show(QStringLiteral("Could not create local edit file."));
        co_return;
    }
    QCoro::Task<std::optional<Error>> reading = download(entry.path, std::move(file));
    const std::optional<Error> failed = co_await std::move(reading);
    if (!self || !alive() || failed) {
        // Uses only a local value, so the copy is removed even when the owner no longer exists;
        // logging and the message need it alive.
        QDir(copy->folder).removeRecursively();
        if (self && failed && alive()) {
            m_env.logError(LogKind::SshError, QStringLiteral("Edit download failed: ") + failed->message);
            show(friendlyErrorMessage(*failed, FileActivity::Edit), true);
        }
        co_return;
    }
    if (!openInExternalEditor(editor, copy->path)) {
        QDir(copy->folder).removeRecursively();
        show(QStringLiteral("Could not open external editor."));
        co_return;
    }
    m_env.logInfo(LogKind::SystemMaintenance, QStringLiteral("Editing ") + entry.path);

    const QString key = editKey(entry.path);
    if (!alive()) {
        QDir(copy->folder).removeRecursively();
        co_return;
    }
    // Editing the same path again ends the earlier session first, so two watched copies never
    // upload to one remote file.
    dispose(key);
    auto edit = std::make_shared<EditSession>();
    edit->entry = entry;
    edit->localPath = copy->path;
    edit->folder = copy->folder;
    // The grace period is set before the watcher starts, so even its first notice is measured
    // against it.
    edit->ignoreChangesUntilMs = m_clock.nowMs() + graceMs;
    edit->watcher = std::make_unique<LocalFileWatcher>(copy->path, m_clock);
    // Captures the key, not the session, which would otherwise hold a reference to itself through
    // its own watcher. The signal is connected before start(), so no notice is missed.
    connect(edit->watcher.get(), &LocalFileWatcher::changed, this, [this, key] {
        if (m_env.isMounted())
            onEditFileChanged(key);
    });
    edit->watcher->start();
    m_sessions[key] = std::move(edit);
    Q_EMIT editStarted(key, copy->path);
}

// Streams the remote file into the given open file and returns no value on success, else the
// error. It takes over the file but not its folder, which the caller removes on failure.
QCoro::Task<std::optional<Error>> ExternalEditing::download(QString remotePath, std::unique_ptr<QFile> into)
{
    const QPointer<ExternalEditing> self(this);
    // Taken once, so a retry after the host key question goes to the same host settings as the
    // first try.
    const VaultHost host = currentHost(m_env, m_host);
    QCoro::Task<Result<NativeStreamPtr<wire::DownloadChunkEvent>>> opening =
        withHostKeyRetry<NativeStreamPtr<wire::DownloadChunkEvent>>(
            [this, host, remotePath](QMap<QString, QString> known) {
                return openRemoteChunks(m_env, host, std::move(known), remotePath, chunkBytes);
            });
    Result<NativeStreamPtr<wire::DownloadChunkEvent>> opened = co_await std::move(opening);
    if (!self)
        co_return makeError(ErrorKind::Cancelled, QStringLiteral("The session has closed."));
    if (!opened)
        co_return opened.error();
    NativeStreamPtr<wire::DownloadChunkEvent> stream = std::move(opened).value();
    PartFileWriter writer(std::move(into));
    auto finished = std::make_shared<OneShot>();
    // Starts out as a failure that only a final success event clears, so a stream that just closes
    // is not mistaken for a complete file.
    auto failure = std::make_shared<std::optional<Error>>(
        makeError(ErrorKind::Protocol, QStringLiteral("The download ended before the whole file came.")));
    auto received = std::make_shared<qint64>(0);
    NativeStream<wire::DownloadChunkEvent>* raw = stream.get();
    // The callbacks hold the writer by reference and the stream as a raw pointer. Both live in
    // this coroutine's frame, which stays suspended until finished fires.
    raw->listen(
        this,
        [finished, failure, received, raw, &writer](const wire::DownloadChunkEvent& event) {
            // Once the outcome is settled, a late event must neither change it nor reach the
            // writer.
            if (finished->hasFired())
                return;
            if (event.done) {
                if (event.success)
                    failure->reset();
                else
                    *failure = makeError(nativeErrorKind(event.errorKind),
                                         event.error && !event.error->trimmed().isEmpty()
                                             ? *event.error
                                             : QStringLiteral("The server gave no reason."));
                finished->fire();
                return;
            }
            *received += event.chunk.size();
            // The server side's running total has to match the bytes counted here. After chunks of
            // 100 and 50 bytes the count is 150, so a reported 200 stops the download; a total
            // below 1 is not compared.
            if (writer.failed() || (event.bytesReceived >= 1 && event.bytesReceived != *received)) {
                *failure =
                    writer.failed()
                        ? makeError(ErrorKind::Io,
                                    QStringLiteral("The local copy for editing could not be written."))
                        : makeError(ErrorKind::Protocol,
                                    QStringLiteral("The parts of the file came out of order, so the copy was "
                                                   "dropped."));
                raw->cancel();
                finished->fire();
                return;
            }
            if (!event.chunk.isEmpty())
                writer.append(event.chunk);
        },
        [finished, failure](const Error& error) {
            *failure = error;
            finished->fire();
        },
        [finished] { finished->fire(); });
    QCoro::Task<void> waiting = finished->wait();
    co_await std::move(waiting);
    // The stream is stopped before the writer is finished, so the file is closed with nothing more
    // being delivered to it.
    stream->cancel();
    QCoro::Task<bool> closing = writer.finish();
    const bool written = co_await std::move(closing);
    if (!self)
        co_return makeError(ErrorKind::Cancelled, QStringLiteral("The session has closed."));
    // The stream's own reason comes before a failed write, which is reported only when the
    // transfer itself succeeded.
    if (*failure)
        co_return **failure;
    if (!written)
        co_return makeError(ErrorKind::Io,
                            QStringLiteral("The local copy for editing could not be written."));
    co_return std::nullopt;
}

void ExternalEditing::dispose(const QString& key)
{
    // Its watch and timer stop now; the copy goes with the last reference (an upload still
    // running keeps one until it ends).
    const auto it = m_sessions.find(key);
    if (it == m_sessions.end())
        return;
    // Stopped by hand because erasing the entry destroys the session only if no upload holds it.
    it->second->debounce.reset();
    it->second->watcher.reset();
    m_sessions.erase(it);
}

void ExternalEditing::onEditFileChanged(const QString& key)
{
    const auto it = m_sessions.find(key);
    if (it == m_sessions.end())
        return;
    EditSession& edit = *it->second;
    if (m_clock.nowMs() < edit.ignoreChangesUntilMs) {
        Q_EMIT noticeIgnored(key);
        return;
    }
    // Assigning a new timer drops the one still waiting, so a burst of saves leads to one upload,
    // debounceMs after the last of them.
    edit.debounce = m_clock.startTimer(debounceMs, [this, key] { m_env.spawn(uploadEditedFile(key)); });
}

// The key is taken by value because the timer and map entry it came from may be gone before the
// coroutine ends.
QCoro::Task<void> ExternalEditing::uploadEditedFile(QString key)
{
    const auto it = m_sessions.find(key);
    if (it == m_sessions.end())
        co_return;
    // This reference keeps the local copy on disk through the questions and the upload, even if
    // dispose or endAll drops the map entry meanwhile.
    const std::shared_ptr<EditSession> edit = it->second;
    if (edit->uploading) {
        // Not queued: a later save starts a new upload.
        Q_EMIT uploadSkipped(key);
        co_return;
    }
    edit->uploading = true;
    const QPointer<ExternalEditing> self(this);
    // Clears the flag at every way out, an exception included; without it one early return would
    // block all later uploads of this file. It is created after the skip above, so a skipped call
    // cannot clear the flag of the running one.
    struct ClearUploading
    {
        std::shared_ptr<EditSession> edit;
        QPointer<ExternalEditing> owner;
        QString key;
        ~ClearUploading()
        {
            edit->uploading = false;
            if (owner)
                Q_EMIT owner->uploadEnded(key);
        }
    };
    ClearUploading clear;
    clear.edit = edit;
    clear.owner = self;
    clear.key = key;

    if (!alive())
        co_return;
    // This size is for the question and the empty-file warning; it is measured again before
    // sending.
    const qint64 size = localFileSize(edit->localPath);
    if (size < 0) {
        show(QStringLiteral("Local file missing or unreadable."));
        co_return;
    }
    QCoro::Task<bool> asking =
        ask(QStringLiteral("Upload changes?"),
            QStringLiteral("Local file was modified:\n") + edit->localPath + QStringLiteral("\n\nSize: ") +
                formatBytes(size) + QStringLiteral("\n\nUpload to:\n") + edit->entry.path,
            QStringLiteral("Not now"), QStringLiteral("Upload"));
    const bool upload = co_await std::move(asking);
    if (!self || !upload || !alive())
        co_return;
    if (size == 0) {
        QCoro::Task<bool> warning = ask(QStringLiteral("Warning: Empty file"),
                                        QStringLiteral("The local file is 0 bytes (empty). Uploading it will "
                                                       "clear the file on the server.\n\nContinue?"),
                                        QStringLiteral("Cancel"), QStringLiteral("Upload Empty File"));
        const bool empty = co_await std::move(warning);
        if (!self || !empty || !alive())
            co_return;
    }
    // A save while the questions were open is what goes up: its size is the one to check.
    const qint64 sentSize = localFileSize(edit->localPath);
    if (sentSize < 0) {
        show(QStringLiteral("Local file missing or unreadable."));
        co_return;
    }
    // The transfers object is found as a sibling under the same parent; without a parent or such a
    // sibling nothing is sent.
    FileTransfers* transfers =
        parent() ? parent()->findChild<FileTransfers*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!transfers)
        co_return;
    // Back to the file that was opened, whatever name its local copy has, through the one upload
    // path (its gate, overwrite question, queue and progress).
    const QString localPath = edit->localPath;
    const QString remotePath = edit->entry.path;
    QCoro::Task<bool> uploading = transfers->uploadLocalFileAs(localPath, remotePath);
    const bool written = co_await std::move(uploading);
    if (!self || !written)
        co_return;
    // Recorded whenever the server has the file, also when the user has left the page meanwhile;
    // an upload that did not arrive is never recorded as made.
    m_env.logInfo(LogKind::SystemMaintenance, QStringLiteral("Uploaded edited file: ") + remotePath);
    if (!alive())
        co_return;
    // Still within the span of the uploading flag, so a save noticed during verification is
    // skipped as well.
    QCoro::Task<void> verifying = verifyUploadedFile(edit, sentSize);
    co_await std::move(verifying);
}

// Refreshes the listing, asks the tunnel policy again and compares the remote length with the one
// sent. It only reports: the upload has already been logged and is not undone or repeated here.
QCoro::Task<void> ExternalEditing::verifyUploadedFile(std::shared_ptr<EditSession> edit, qint64 localSize)
{
    const QPointer<ExternalEditing> self(this);
    if (m_refresh) {
        // A refresh that throws ends the verification with its own message, so the size is then
        // not looked up.
        try {
            QCoro::Task<void> refreshing = m_refresh();
            co_await std::move(refreshing);
        } catch (const std::exception& e) {
            if (self) {
                m_env.logError(LogKind::SshError, QString::fromUtf8(e.what()));
                show(QStringLiteral("Upload completed, but listing refresh failed. Pull to refresh."));
            }
            co_return;
        }
    }
    if (!self || !alive())
        co_return;
    QCoro::Task<bool> gate =
        m_workspace.checkBrowserTunnelPolicy(currentHost(m_env, m_host), [self](const QString& message) {
            if (self)
                self->show(tunnelBlockMessage(message), true);
        });
    const bool allowed = co_await std::move(gate);
    if (!self || !allowed || !alive())
        co_return;
    // The size of the very file that was written, not of whatever the pane lists under its name.
    const QString remotePath = edit->entry.path;
    QCoro::Task<Result<qint64>> asking =
        withHostKeyRetry<qint64>([this, remotePath](QMap<QString, QString> known) {
            // The host is read anew for each try, so a change to its settings between the two
            // takes effect.
            return remoteFileSize(m_env, currentHost(m_env, m_host), std::move(known), remotePath);
        });
    Result<qint64> remote = co_await std::move(asking);
    if (!self || !alive())
        co_return;
    if (!remote) {
        show(QStringLiteral("Verification failed: File not found on server."), true);
        co_return;
    }
    // Only lengths are compared, not content: 1200 against 1200 bytes passes, while 1200 against
    // 1187 gives the warning with both numbers.
    if (*remote == localSize) {
        show(QStringLiteral("Upload verified successfully."));
        co_return;
    }
    show(QStringLiteral("Verification warning: Size mismatch (Local: ") + QString::number(localSize) +
             QStringLiteral(", Remote: ") + QString::number(*remote) + QLatin1Char(')'),
         true);
}

} // namespace velkor
