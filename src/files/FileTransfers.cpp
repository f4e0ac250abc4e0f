#include "files/FileTransfers.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <qcorotimer.h>

#include "core/model/FtpDataMode.h"
#include "files/BrowserAuth.h"
#include "files/BrowserErrors.h"
#include "files/OneShot.h"
#include "files/RemoteCommands.h"
#include "files/RemotePaths.h"
#include "files/TransferQueue.h"
#include "native/NativeApi.h"
#include "platform/DialogAwait.h"
#include "sessions/HostKeyPrompt.h"
#include "sessions/WorkspaceEnvironment.h"
#include "sessions/WorkspaceState.h"
#include "widgets/ConfirmDialog.h"
#include "widgets/FormatBytes.h"
#include "widgets/PlainText.h"

// The FTP options of a host, in the order every FTP operation takes them.
#define VK_FTP_OPTIONS(h)                                                                                    \
    (h).ftpUseExplicitTls(), (h).ftpImplicitTls(), (h).ftpAllowInsecureTls(), (h).ftpTlsDomain(),            \
        enumName((h).ftpDataMode()), (h).ftpPassiveNatWorkaround()

namespace velkor {

namespace {

constexpr qint64 refreshGapMs = 2000;
// Deletes typed into a terminal: lines per command, the pauses after a line, and how long the
// listing is asked whether the entries went.
constexpr qsizetype terminalDeleteChunk = 20;
constexpr int terminalDeleteWaitMs = 250;
constexpr int terminalLineGapMs = 100;
constexpr int terminalConfirmTries = 20;
constexpr int largeUploadItems = 25;

// A question with a plain first answer and an emphasised second one; none when dismissed.
QCoro::Task<std::optional<bool>> ask(QWidget* parent, QString title, QString message, QString no, QString yes)
{
    auto* dialog = new ConfirmDialog(title, message, yes, parent);
    dialog->cancelButton()->setText(no);
    const int code = co_await openAndWait(dialog);
    dialog->deleteLater();
    co_return ConfirmDialog::answerOf(code);
}

enum class OverwriteAnswer
{
    Cancel,
    Once,
    Session
};

QCoro::Task<OverwriteAnswer> askOverwrite(QWidget* parent, QString message)
{
    auto* box = new QMessageBox(parent);
    box->setWindowTitle(QStringLiteral("Overwrite existing files?"));
    box->setText(message);
    box->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* once = box->addButton(QStringLiteral("Overwrite once"), QMessageBox::AcceptRole);
    QPushButton* session = box->addButton(QStringLiteral("Overwrite this session"), QMessageBox::AcceptRole);
    box->setDefaultButton(session);
    box->setEscapeButton(cancel);
    const QPointer<QMessageBox> guard(box);
    co_await openAndWait(box);
    OverwriteAnswer answer = OverwriteAnswer::Cancel;
    if (guard) {
        if (box->clickedButton() == once)
            answer = OverwriteAnswer::Once;
        else if (box->clickedButton() == session)
            answer = OverwriteAnswer::Session;
        box->deleteLater();
    }
    co_return answer;
}

// The dialog of a running download or delete: a status line, a bar, a line of figures and
// "Cancel", which only reports the wish (the caller stops at its next step).
class ProgressDialog final : public QDialog
{
public:
    ProgressDialog(const QString& title, QWidget* parent) : QDialog(parent)
    {
        setWindowTitle(title);
        setModal(false);
        setMinimumWidth(420);
        m_status = new QLabel(QStringLiteral("Starting..."));
        m_status->setTextFormat(Qt::PlainText);
        m_bar = new QProgressBar;
        m_bar->setTextVisible(false);
        m_figures = new QLabel;
        m_figures->setTextFormat(Qt::PlainText);
        m_note = new QLabel;
        m_note->setTextFormat(Qt::PlainText);
        m_note->hide();
        m_cancel = new QPushButton(QStringLiteral("Cancel"));
        auto* column = new QVBoxLayout(this);
        column->addWidget(m_status);
        column->addSpacing(12);
        column->addWidget(m_bar);
        column->addSpacing(8);
        column->addWidget(m_figures);
        column->addWidget(m_note);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(m_cancel);
        column->addLayout(row);
    }
    void setStatus(const QString& text)
    {
        m_status->setText(text.isEmpty() ? QStringLiteral("Starting...") : text);
    }
    void setFraction(std::optional<double> f)
    {
        if (!f) {
            m_bar->setRange(0, 0);
            return;
        }
        m_bar->setRange(0, 1000);
        m_bar->setValue(static_cast<int>(std::clamp(*f, 0.0, 1.0) * 1000.0));
    }
    void setFigures(const QString& text) { m_figures->setText(text); }
    void setNote(const QString& text)
    {
        m_note->setText(text);
        m_note->setVisible(!text.isEmpty());
    }
    QPushButton* cancelButton() const { return m_cancel; }
    // Closed by the operation only, never by Escape.
    void reject() override {}
    void finish() { QDialog::done(QDialog::Accepted); }

private:
    QLabel* m_status;
    QProgressBar* m_bar;
    QLabel* m_figures;
    QLabel* m_note;
    QPushButton* m_cancel;
};

bool blank(const std::optional<QString>& text)
{
    return !text || text->trimmed().isEmpty();
}

} // namespace

FileTransfers::FileTransfers(TransferSite& site, QObject* parent)
    : QObject(parent), m_site(site), m_uploads(std::make_unique<TransferQueue>([] { return 1; })),
      m_downloads(std::make_unique<TransferQueue>(
          [&site] { return site.transferEnvironment().maxConcurrentTransfers(); })),
      m_refreshTimer(new QTimer(this))
{
    m_refreshTimer->setSingleShot(true);
    connect(m_refreshTimer, &QTimer::timeout, this, [this] {
        m_lastRefresh.start();
        QCoro::Task<void> step = refresh(QStringLiteral("Upload completed, but listing refresh failed."));
        Q_UNUSED(step);
    });
}

FileTransfers::~FileTransfers()
{
    close();
}

void FileTransfers::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_refreshTimer->stop();
    m_uploads->stop();
    m_downloads->stop();
    if (m_uploadStream)
        m_uploadStream->cancel();
    // Whoever waits on a stream that is cut now ends instead of waiting forever.
    for (const std::shared_ptr<OneShot>& s : m_cutOnClose)
        s->fire();
    m_cutOnClose.clear();
}

bool FileTransfers::alive() const
{
    return !m_closed && m_site.transferSiteAlive();
}

bool FileTransfers::uploadRunning() const
{
    return m_uploads->runningJobs() > 0;
}

int FileTransfers::runningDownloads() const
{
    return m_downloads->runningJobs();
}

QWidget* FileTransfers::dialogParent() const
{
    return m_site.transferEnvironment().dialogParent();
}

void FileTransfers::say(const QString& message, bool error)
{
    if (alive())
        Q_EMIT notice(message, error);
}

void FileTransfers::sayError(const QString& errorText)
{
    say(friendlyErrorMessage(errorText), true);
}

template<typename T>
QCoro::Task<Result<T>>
FileTransfers::withHostKeyRetry(std::function<QCoro::Task<Result<T>>(QString auth)> call)
{
    const QPointer<FileTransfers> self(this);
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

QCoro::Task<Result<QMap<QString, QString>>> FileTransfers::confirmHostKey(QString errorText)
{
    const QPointer<FileTransfers> self(this);
    QCoro::Task<Result<QMap<QString, QString>>> asking = confirmBrowserHostKey(
        m_site.transferEnvironment(), this, &m_site.transferState().hostKeyPromptsPending,
        [self] { return self && self->alive(); }, std::move(errorText));
    co_return co_await std::move(asking);
}

// ---- Uploads

QCoro::Task<void> FileTransfers::uploadLocalPaths(QStringList localPaths, QString target)
{
    if (m_closed)
        co_return;
    // One upload at a time: a second one waits until the first has ended.
    const QPointer<FileTransfers> self(this);
    TransferQueue::Job job = [self, localPaths, target]() -> QCoro::Task<void> {
        if (!self)
            return []() -> QCoro::Task<void> { co_return; }();
        return self->runUpload(localPaths, target, QString(), nullptr);
    };
    QCoro::Task<void> queued = m_uploads->enqueue(std::move(job));
    co_await std::move(queued);
}

QCoro::Task<bool> FileTransfers::uploadLocalFileAs(QString localPath, QString remotePath)
{
    if (m_closed)
        co_return false;
    const QPointer<FileTransfers> self(this);
    auto written = std::make_shared<bool>(false);
    const QString target = remoteParentPath(remotePath);
    const QString name = baseName(remotePath);
    TransferQueue::Job job = [self, localPath, target, name, written]() -> QCoro::Task<void> {
        if (!self)
            return []() -> QCoro::Task<void> { co_return; }();
        return self->runUpload({localPath}, target, name, written);
    };
    QCoro::Task<void> queued = m_uploads->enqueue(std::move(job));
    co_await std::move(queued);
    co_return *written;
}

QCoro::Task<void> FileTransfers::runUpload(QStringList localPaths, QString target, QString asName,
                                           std::shared_ptr<bool> written)
{
    const QPointer<FileTransfers> self(this);
    const VaultHost host = m_site.transferHost();
    QCoro::Task<bool> gate = m_site.transferWorkspace().checkTunnelPolicy(host, m_site.transferSessionId());
    const bool allowed = co_await std::move(gate);
    if (!self || !alive() || !allowed)
        co_return;
    UploadPlan plan = planUpload(localPaths);
    if (plan.isEmpty())
        co_return;
    // One file back under a name of its own (an edited copy to the file it came from).
    if (!asName.isEmpty() && plan.items.size() == 1)
        plan.items.first().remoteRelativePath = asName;
    const bool large = plan.items.size() >= largeUploadItems && !m_site.transfersBesideTerminal();
    if (large) {
        ++m_busy;
        Q_EMIT changed();
    }
    const auto release = [self, large] {
        if (self && large && self->m_busy > 0) {
            --self->m_busy;
            Q_EMIT self->changed();
        }
    };
    try {
        QCoro::Task<bool> asking = confirmOverwrite(plan, target);
        const bool go = co_await std::move(asking);
        if (!self || !go || !alive()) {
            release();
            co_return;
        }
        const QStringList remotePaths = uploadRemotePaths(target, plan);
        const QStringList folders = uploadFoldersToCreate(target, plan, remotePaths);
        if (!folders.isEmpty()) {
            QCoro::Task<bool> creating = createFolders(folders);
            const bool created = co_await std::move(creating);
            if (!self || !created) {
                release();
                co_return;
            }
        }
        bool anyDone = false;
        bool allWritten = true;
        if (plan.items.isEmpty()) {
            anyDone = true;
        } else {
            const int width = transferWidth(m_site.transferEnvironment().maxConcurrentTransfers());
            for (qsizetype start = 0; start < plan.items.size(); start += width) {
                QStringList locals;
                for (qsizetype i = start; i < std::min(plan.items.size(), start + width); ++i)
                    locals.append(plan.items[i].localFilePath);
                const QStringList remotes = remotePaths.mid(start, locals.size());
                QCoro::Task<bool> batch = runUploadBatch(locals, remotes, &anyDone, &allWritten);
                const bool goOn = co_await std::move(batch);
                if (!self)
                    co_return;
                if (!goOn || !alive())
                    break;
            }
        }
        if (written)
            *written = anyDone && allWritten;
        if (self && alive()) {
            m_refreshTimer->stop();
            // Beside a terminal every finished file has refreshed already.
            if (anyDone && (!m_site.transfersBesideTerminal() || plan.items.isEmpty())) {
                QCoro::Task<void> step =
                    refresh(QStringLiteral("Upload completed, but listing refresh failed."));
                co_await std::move(step);
            }
        }
    } catch (...) {
        release();
        throw;
    }
    release();
}

QCoro::Task<std::optional<RemoteFolderNames>> FileTransfers::listNames(QString path, QString* why)
{
    const QPointer<FileTransfers> self(this);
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

QCoro::Task<bool> FileTransfers::confirmOverwrite(const UploadPlan& plan, QString target)
{
    const QPointer<FileTransfers> self(this);
    if (m_overwriteAllowed.contains(m_site.transferSessionId()) || plan.items.isEmpty())
        co_return true;
    RemoteListings listed;
    std::optional<QString> failure;
    // The target first, then every folder of the plan that already exists there, level by level.
    for (QStringList next = foldersToList(plan, listed); !next.isEmpty() && !failure;
         next = foldersToList(plan, listed)) {
        for (const QString& relative : next) {
            const QString path = relative.isEmpty() ? target : joinRemoteRelative(target, relative);
            QString why;
            QCoro::Task<std::optional<RemoteFolderNames>> listing = listNames(path, &why);
            std::optional<RemoteFolderNames> names = co_await std::move(listing);
            if (!self || !alive())
                co_return false;
            if (!names && relative.isEmpty()) {
                // A target that does not exist yet holds nothing to replace: its parent's listing
                // says so without reading the error's words.
                QString parentWhy;
                const QString name = baseName(remoteParentPath(target) == target ? QString() : target);
                QCoro::Task<std::optional<RemoteFolderNames>> parentListing =
                    listNames(remoteParentPath(target), &parentWhy);
                const std::optional<RemoteFolderNames> parent = co_await std::move(parentListing);
                if (!self || !alive())
                    co_return false;
                if (parent && !name.isEmpty() && !parent->folders.contains(name) &&
                    !parent->files.contains(name))
                    co_return true;
            }
            if (!names) {
                failure = why.trimmed().isEmpty() ? QStringLiteral("The folder could not be listed.") : why;
                break;
            }
            listed.insert(relative, *names);
        }
    }
    QString message;
    if (failure) {
        message = uncheckedOverwriteMessage(target, *failure);
    } else {
        const QStringList conflicts = overwriteConflicts(plan, listed);
        if (conflicts.isEmpty())
            co_return true;
        message = overwriteMessage(target, conflicts);
    }
    QCoro::Task<OverwriteAnswer> asking = askOverwrite(dialogParent(), message);
    const OverwriteAnswer answer = co_await std::move(asking);
    if (!self || !alive())
        co_return false;
    if (answer == OverwriteAnswer::Session)
        m_overwriteAllowed.insert(m_site.transferSessionId());
    co_return answer != OverwriteAnswer::Cancel;
}

QCoro::Task<bool> FileTransfers::createFolders(QStringList folders)
{
    const QPointer<FileTransfers> self(this);
    const VaultHost host = m_site.transferHost();
    NativeApi& api = m_site.transferEnvironment().nativeApi();
    if (m_site.transfersOverSftp()) {
        std::function<QCoro::Task<Result<void>>(QString)> call = [&api, host, folders](QString auth) {
            return api.sftpMkdirs(host.host(), host.port(), host.username(), auth, folders);
        };
        QCoro::Task<Result<void>> creating = withHostKeyRetry(std::move(call));
        Result<void> made = co_await std::move(creating);
        if (!self)
            co_return false;
        if (made) {
            m_site.transferState().lastTransferError.reset();
            co_return true;
        }
        if (made.error().kind == ErrorKind::HostKey || made.error().kind == ErrorKind::Cancelled) {
            m_site.transferEnvironment().logError(
                LogKind::SshError, QStringLiteral("Creating remote folders failed: ") + made.error().message);
            sayError(made.error().message);
            co_return false;
        }
        // The files' own transfers report what the missing folders cause.
        m_site.transferState().lastTransferError = made.error().message;
        co_return true;
    }
    QCoro::Task<Result<void>> creating = api.ftpMkdirs(host.host(), host.port(), host.username(),
                                                       host.password(), folders, VK_FTP_OPTIONS(host));
    Result<void> made = co_await std::move(creating);
    if (!self)
        co_return false;
    if (made)
        m_site.transferState().lastTransferError.reset();
    else
        m_site.transferState().lastTransferError = made.error().message;
    co_return true;
}

QCoro::Task<bool> FileTransfers::runUploadBatch(QStringList locals, QStringList remotes, bool* anyDone,
                                                bool* allWritten)
{
    const QPointer<FileTransfers> self(this);
    const VaultHost host = m_site.transferHost();
    NativeApi& api = m_site.transferEnvironment().nativeApi();
    Result<NativeStreamPtr<wire::TransferProgressEvent>> opened = makeError(ErrorKind::State, QString());
    if (m_site.transfersOverSftp()) {
        std::function<QCoro::Task<Result<NativeStreamPtr<wire::TransferProgressEvent>>>(QString)> call =
            [&api, host, locals, remotes](QString auth) {
                return api.sftpUpload(host.host(), host.port(), host.username(), auth, locals, remotes);
            };
        QCoro::Task<Result<NativeStreamPtr<wire::TransferProgressEvent>>> opening =
            withHostKeyRetry(std::move(call));
        opened = co_await std::move(opening);
    } else {
        QCoro::Task<Result<NativeStreamPtr<wire::TransferProgressEvent>>> opening =
            api.ftpUpload(host.host(), host.port(), host.username(), host.password(), locals, remotes,
                          VK_FTP_OPTIONS(host));
        opened = co_await std::move(opening);
    }
    if (!self || !alive())
        co_return false;
    if (!opened) {
        const QString prefix = m_site.transfersOverSftp() ? QStringLiteral("Upload failed (SFTP/SSH): ")
                                                          : QStringLiteral("Upload failed (FTP): ");
        m_site.transferEnvironment().logError(LogKind::SshError, prefix + opened.error().message);
        m_site.transferState().lastTransferError = opened.error().message;
        sayError(opened.error().message);
        co_return false;
    }
    m_site.transferState().lastTransferError.reset();
    if (m_uploadStream)
        m_uploadStream->cancel();
    m_uploadStream = std::move(opened).value();

    auto done = std::make_shared<OneShot>();
    m_cutOnClose.append(done);
    struct BatchState
    {
        QSet<QString> doneKeys;
        bool gotEvent = false;
        bool sawDone = false;
        bool anyDone = false;
        bool allWritten = true;
    };
    auto batch = std::make_shared<BatchState>();
    const qsizetype files = locals.size();
    m_uploadStream->listen(
        this,
        [this, batch, done, files](const wire::TransferProgressEvent& raw) {
            const std::optional<TransferEvent> event = parseTransferEvent(raw);
            if (!event || !alive())
                return;
            batch->gotEvent = true;
            // Keyed, not searched: a batch of thousands of files reports each one at least twice.
            if (const auto at = m_transferIndex.constFind(event->key); at != m_transferIndex.cend()) {
                m_transfers[*at] = *event;
            } else {
                m_transferIndex.insert(event->key, m_transfers.size());
                m_transfers.append(*event);
            }
            Q_EMIT changed();
            if (!event->done)
                return;
            batch->sawDone = true;
            batch->doneKeys.insert(event->key);
            if (!event->success)
                batch->allWritten = false;
            batch->anyDone = true;
            throttledRefresh();
            if (batch->doneKeys.size() >= files)
                done->fire();
        },
        [this, batch, done](const Error& error) {
            batch->allWritten = false;
            m_site.transferEnvironment().logError(LogKind::SshError,
                                                  QStringLiteral("Upload stream error: ") + error.message);
            sayError(error.message);
            done->fire();
        },
        [this, batch, done] {
            if (!batch->gotEvent) {
                const std::optional<QString>& last = m_site.transferState().lastTransferError;
                if (!blank(last))
                    sayError(*last);
                else
                    say(QStringLiteral("Upload failed: no progress events received."), true);
            } else if (!batch->sawDone && !done->hasFired()) {
                say(QStringLiteral("Upload failed: transfer did not complete."), true);
            }
            done->fire();
        });
    QCoro::Task<void> waiting = done->wait();
    co_await std::move(waiting);
    if (!self)
        co_return false;
    m_cutOnClose.removeAll(done);
    *anyDone = *anyDone || batch->anyDone;
    *allWritten = *allWritten && batch->allWritten && batch->doneKeys.size() >= files;
    co_return batch->gotEvent;
}

void FileTransfers::throttledRefresh()
{
    if (m_site.transfersBesideTerminal()) {
        QCoro::Task<void> step = refresh(QStringLiteral("Upload completed, but listing refresh failed."));
        Q_UNUSED(step);
        return;
    }
    if (!m_lastRefresh.isValid() || m_lastRefresh.elapsed() >= refreshGapMs) {
        m_lastRefresh.start();
        QCoro::Task<void> step = refresh(QStringLiteral("Upload completed, but listing refresh failed."));
        Q_UNUSED(step);
        return;
    }
    if (!m_refreshTimer->isActive())
        m_refreshTimer->start(static_cast<int>(refreshGapMs - m_lastRefresh.elapsed()));
}

QCoro::Task<void> FileTransfers::refresh(QString failureMessage)
{
    const QPointer<FileTransfers> self(this);
    if (!alive())
        co_return;
    QCoro::Task<bool> listing = m_site.refreshTransferListing();
    const bool ok = co_await std::move(listing);
    if (self && !ok && alive() && m_site.transferState().remoteError)
        say(failureMessage + QStringLiteral(" Pull to refresh."));
}

// ---- Downloads

QCoro::Task<void> FileTransfers::enqueueDownload(RemoteEntry entry, bool announce)
{
    if (m_closed)
        co_return;
    if (announce && (m_downloads->runningJobs() >= m_downloads->limit() || m_downloads->queuedJobs() > 0))
        say(QStringLiteral("Queued: ") + entry.name);
    const QPointer<FileTransfers> self(this);
    TransferQueue::Job job = [self, entry, announce]() -> QCoro::Task<void> {
        if (!self)
            return []() -> QCoro::Task<void> { co_return; }();
        return self->downloadRemoteFile(entry, announce);
    };
    QCoro::Task<void> queued = m_downloads->enqueue(std::move(job));
    co_await std::move(queued);
}

void FileTransfers::downloadSelected(QList<RemoteEntry> entries)
{
    QList<RemoteEntry> files;
    int skipped = 0;
    for (const RemoteEntry& e : entries) {
        if (e.isDir)
            ++skipped;
        else
            files.append(e);
    }
    if (files.isEmpty()) {
        say(skipped > 0 ? QStringLiteral("Folder downloads are not supported yet.")
                        : QStringLiteral("No files selected to download."));
        return;
    }
    const QString count = QStringLiteral("Downloading ") + QString::number(files.size());
    if (skipped > 0)
        say(count + QStringLiteral(" files (") + QString::number(skipped) +
            QStringLiteral(" folders skipped)..."));
    else
        say(count + QStringLiteral(" files..."));
    for (const RemoteEntry& e : files) {
        QCoro::Task<void> queued = enqueueDownload(e, false);
        Q_UNUSED(queued);
    }
}

QCoro::Task<Result<QByteArray>> FileTransfers::readRemoteFile(QString path)
{
    const VaultHost host = m_site.transferHost();
    NativeApi& api = m_site.transferEnvironment().nativeApi();
    if (m_site.transfersOverSftp()) {
        std::function<QCoro::Task<Result<QByteArray>>(QString)> call = [&api, host, path](QString auth) {
            return api.sftpReadFile(host.host(), host.port(), host.username(), auth, path);
        };
        QCoro::Task<Result<QByteArray>> reading = withHostKeyRetry(std::move(call));
        co_return co_await std::move(reading);
    }
    QCoro::Task<Result<QByteArray>> reading = api.ftpReadFile(host.host(), host.port(), host.username(),
                                                              host.password(), path, VK_FTP_OPTIONS(host));
    co_return co_await std::move(reading);
}

QCoro::Task<void> FileTransfers::downloadRemoteFile(RemoteEntry entry, bool announce)
{
    const QPointer<FileTransfers> self(this);
    const VaultHost host = m_site.transferHost();
    QCoro::Task<bool> gate = m_site.transferWorkspace().checkTunnelPolicy(host, m_site.transferSessionId());
    const bool allowed = co_await std::move(gate);
    if (!self || !alive() || !allowed)
        co_return;
    if (entry.isDir) {
        say(QStringLiteral("Folder downloads are not supported yet."));
        co_return;
    }
    qint64 size = entry.sizeBytes;
    qint64 mtime = entry.modifiedEpochMs;
    if (size < 1 || mtime < 1) {
        NativeApi& api = m_site.transferEnvironment().nativeApi();
        if (m_site.transfersOverSftp()) {
            const QString path = entry.path;
            std::function<QCoro::Task<Result<wire::RemoteStatInfo>>(QString)> call = [&api, host,
                                                                                      path](QString auth) {
                return api.sftpStat(host.host(), host.port(), host.username(), auth, path);
            };
            QCoro::Task<Result<wire::RemoteStatInfo>> stating = withHostKeyRetry(std::move(call));
            Result<wire::RemoteStatInfo> stat = co_await std::move(stating);
            if (!self || !alive())
                co_return;
            if (stat) {
                size = stat->sizeBytes;
                mtime = stat->modifiedEpochMs;
            } else {
                m_site.transferEnvironment().logError(LogKind::SshError,
                                                      QStringLiteral("Stat failed: ") + stat.error().message);
            }
        } else {
            QCoro::Task<Result<wire::RemoteFileInfo>> stating = api.ftpStat(
                host.host(), host.port(), host.username(), host.password(), entry.path, VK_FTP_OPTIONS(host));
            Result<wire::RemoteFileInfo> stat = co_await std::move(stating);
            if (!self || !alive())
                co_return;
            if (stat) {
                size = stat->sizeBytes;
                mtime = stat->modifiedEpochMs;
            } else {
                m_site.transferEnvironment().logError(LogKind::SshError, QStringLiteral("FTP stat failed: ") +
                                                                             stat.error().message);
            }
        }
    }
    if (size >= m_thresholds.resumableBytes) {
        QCoro::Task<void> large = downloadLarge(entry, size, mtime);
        co_await std::move(large);
        co_return;
    }
    if (size >= m_thresholds.questionBytes) {
        QCoro::Task<std::optional<bool>> asking = ask(
            dialogParent(), QStringLiteral("Large download"),
            QStringLiteral("This download will buffer the file in memory before saving.\n\nFile: ") +
                entry.name + QStringLiteral("\nSize: ") + formatBytes(size) + QStringLiteral("\n\nContinue?"),
            QStringLiteral("Cancel"), QStringLiteral("Download"));
        const std::optional<bool> answer = co_await std::move(asking);
        if (!self || !alive() || answer != true)
            co_return;
    }
    if (announce)
        say(QStringLiteral("Downloading ") + entry.name + QStringLiteral("..."));
    QCoro::Task<Result<QByteArray>> reading = readRemoteFile(entry.path);
    Result<QByteArray> bytes = co_await std::move(reading);
    if (!self || !alive())
        co_return;
    if (!bytes) {
        m_site.transferEnvironment().logError(LogKind::SshError,
                                              QStringLiteral("Download failed: ") + bytes.error().message);
        sayError(bytes.error().message);
        co_return;
    }
    QString why;
    const std::optional<QString> saved = saveToDownloads(*bytes, entry.name, &why);
    if (!saved) {
        if (!why.isEmpty())
            m_site.transferEnvironment().logError(LogKind::SshError,
                                                  QStringLiteral("Saving download failed: ") + why);
        say(QStringLiteral("Could not save to Downloads."), true);
        co_return;
    }
    say(QStringLiteral("Saved to: ") + *saved);
}

std::optional<QString> FileTransfers::saveToDownloads(const QByteArray& bytes, const QString& name,
                                                      QString* why)
{
    const std::optional<QString> dir = downloadsDirectory();
    if (!dir)
        return std::nullopt;
    QDir().mkpath(*dir);
    // The file is made here and now (never opened if it exists), so two downloads of one name
    // never write into the same file.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::optional<QString> path = freeDownloadPath(*dir, name, [](const QString& p) {
            return QFileInfo::exists(p) || ActiveDownloadPaths::isClaimed(p);
        });
        if (!path)
            return std::nullopt;
        QFile f(*path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (QFileInfo::exists(*path))
                continue;
            *why = f.errorString();
            return std::nullopt;
        }
        if (f.write(bytes) != bytes.size() || !f.flush()) {
            *why = f.errorString();
            f.close();
            QFile::remove(*path);
            return std::nullopt;
        }
        f.close();
        return path;
    }
    return std::nullopt;
}

QCoro::Task<void> FileTransfers::downloadLarge(RemoteEntry entry, qint64 size, qint64 mtime)
{
    const QPointer<FileTransfers> self(this);
    const VaultHost host = m_site.transferHost();
    const bool ftp = !m_site.transfersOverSftp();
    const std::optional<QString> dir = downloadsDirectory();
    std::optional<QString> target;
    if (dir) {
        QDir().mkpath(*dir);
        // A part file of an earlier attempt does not take the name: the same name comes back and
        // the part is found. A running download's target or part does.
        target = freeDownloadPath(*dir, entry.name, [](const QString& p) {
            return QFileInfo::exists(p) || ActiveDownloadPaths::isClaimed(p) ||
                   ActiveDownloadPaths::isClaimed(partPathFor(p));
        });
    }
    if (!target) {
        say(QStringLiteral("Could not access Downloads folder."), true);
        co_return;
    }
    const QString part = partPathFor(*target);
    const QString sidecar = sidecarPathFor(*target);
    ActiveDownloadPaths::claim(*target);
    ActiveDownloadPaths::claim(part);
    struct Claim
    {
        QString a, b;
        ~Claim()
        {
            ActiveDownloadPaths::release(a);
            ActiveDownloadPaths::release(b);
        }
    } claim{*target, part};

    // Resume or restart.
    const QJsonObject expected = resumeMeta(host, entry.path, size, mtime);
    qint64 offset = 0;
    if (QFileInfo(part).isFile()) {
        const qint64 partLength = fileLength(part);
        if (partLength > 0 && partLength < size &&
            resumeMetaMatches(host.kind(), readResumeMeta(sidecar), expected)) {
            QCoro::Task<std::optional<bool>> asking = ask(
                dialogParent(), QStringLiteral("Resume download?"),
                QStringLiteral("A partial download was found.\n\nFile: ") + entry.name +
                    QStringLiteral("\nRemote size: ") + formatBytes(size) + QStringLiteral("\nDownloaded: ") +
                    formatBytes(partLength) + QStringLiteral("\n\nResume from where you left off?"),
                QStringLiteral("Restart"), QStringLiteral("Resume"));
            const std::optional<bool> answer = co_await std::move(asking);
            if (!self || !alive())
                co_return;
            if (answer == true) {
                offset = partLength;
            } else {
                deleteFileIfExists(part);
                deleteFileIfExists(sidecar);
            }
        } else if (partLength > 0) {
            const QString text =
                ftp && mtime <= 0
                    ? QStringLiteral(
                          "A partial download exists but the server did not provide a reliable modified "
                          "time, so resume is disabled to prevent corruption.\n\nRestart and delete the "
                          "partial file?")
                    : QStringLiteral(
                          "A partial download exists but cannot be safely resumed (remote file may have "
                          "changed).\n\nRestart and delete the partial file?");
            QCoro::Task<std::optional<bool>> asking =
                ask(dialogParent(), QStringLiteral("Restart download?"), text, QStringLiteral("Cancel"),
                    QStringLiteral("Delete & Restart"));
            const std::optional<bool> answer = co_await std::move(asking);
            if (!self || !alive() || answer != true)
                co_return;
            deleteFileIfExists(part);
            deleteFileIfExists(sidecar);
        }
    }
    if (const Result<void> written = writeResumeMeta(expected, sidecar); !written) {
        say(QStringLiteral("Could not write to Downloads."), true);
        co_return;
    }
    if (!alive())
        co_return;

    auto* dialog = new ProgressDialog(QStringLiteral("Downloading ") + entry.name, dialogParent());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<ProgressDialog> shown(dialog);
    dialog->setStatus(offset < 1 ? QStringLiteral("Starting...") : QStringLiteral("Resuming..."));
    dialog->setFraction(size >= 1
                            ? std::optional<double>(static_cast<double>(offset) / static_cast<double>(size))
                            : std::nullopt);
    dialog->setFigures(formatBytes(offset) + QStringLiteral(" / ") + formatBytes(size));
    if (offset > 0)
        dialog->setNote(QStringLiteral("Resumed from ") + formatBytes(offset));
    dialog->open();

    struct Run
    {
        bool paused = false;
        bool stopped = false;
        std::optional<QString> errorText;
        qint64 written = 0;
        qint64 position = 0;
    };
    auto run = std::make_shared<Run>();
    run->written = offset;
    run->position = offset;
    auto finished = std::make_shared<OneShot>();
    m_cutOnClose.append(finished);
    NativeStreamPtr<wire::DownloadChunkEvent> stream;
    connect(dialog->cancelButton(), &QPushButton::clicked, this, [run, finished, shown] {
        run->paused = true;
        finished->fire();
        if (shown)
            shown->finish();
    });

    QFile file(part);
    if (!file.open(QIODevice::ReadWrite)) {
        run->errorText = QStringLiteral("Could not write to Downloads.");
    } else if (file.size() < offset) {
        run->errorText = QStringLiteral("Cannot resume: local file shorter than requested offset (") +
                         QString::number(file.size()) + QStringLiteral(" < ") + QString::number(offset) +
                         QLatin1Char(')');
    } else if (!file.seek(offset)) {
        run->errorText = QStringLiteral("Could not write to Downloads.");
    }

    if (!run->errorText && !run->paused) {
        NativeApi& api = m_site.transferEnvironment().nativeApi();
        const qint64 chunk = m_thresholds.chunkBytes;
        Result<NativeStreamPtr<wire::DownloadChunkEvent>> opened = makeError(ErrorKind::State, QString());
        const QString path = entry.path;
        if (ftp) {
            QCoro::Task<Result<NativeStreamPtr<wire::DownloadChunkEvent>>> opening =
                api.ftpReadChunks(host.host(), host.port(), host.username(), host.password(), path,
                                  VK_FTP_OPTIONS(host), offset, chunk);
            opened = co_await std::move(opening);
        } else {
            std::function<QCoro::Task<Result<NativeStreamPtr<wire::DownloadChunkEvent>>>(QString)> call =
                [&api, host, path, offset, chunk](QString auth) {
                    return api.sftpReadChunks(host.host(), host.port(), host.username(), auth, path, offset,
                                              chunk);
                };
            QCoro::Task<Result<NativeStreamPtr<wire::DownloadChunkEvent>>> opening =
                withHostKeyRetry(std::move(call));
            opened = co_await std::move(opening);
        }
        if (!self)
            co_return;
        if (!opened) {
            run->errorText = opened.error().message.trimmed().isEmpty()
                                 ? QStringLiteral("Download stream unavailable.")
                                 : opened.error().message;
        } else if (!run->paused) {
            stream = std::move(opened).value();
            NativeStream<wire::DownloadChunkEvent>* raw = stream.get();
            QFile* out = &file;
            raw->listen(
                this,
                [run, finished, size, raw, out, shown](const wire::DownloadChunkEvent& event) {
                    if (run->paused || run->stopped)
                        return;
                    const auto stop = [&](const QString& why) {
                        run->errorText = why;
                        run->stopped = true;
                        raw->cancel();
                        finished->fire();
                    };
                    if (event.totalBytes >= 1 && event.totalBytes != size) {
                        stop(QStringLiteral("Remote file size changed during download."));
                        return;
                    }
                    if (event.done) {
                        if (!event.success)
                            run->errorText = event.error && !event.error->isEmpty()
                                                 ? *event.error
                                                 : QStringLiteral("Download failed.");
                        finished->fire();
                        return;
                    }
                    if (event.chunk.isEmpty())
                        return;
                    run->position += event.chunk.size();
                    if (event.bytesReceived >= 1 && event.bytesReceived != run->position) {
                        stop(QStringLiteral(
                            "Download stream desync detected; aborting to prevent corruption."));
                        return;
                    }
                    if (out->write(event.chunk) != event.chunk.size()) {
                        stop(QStringLiteral("Could not write to Downloads."));
                        return;
                    }
                    run->written += event.chunk.size();
                    if (shown) {
                        shown->setStatus(QStringLiteral("Downloading..."));
                        shown->setFraction(size >= 1
                                               ? std::optional<double>(static_cast<double>(run->written) /
                                                                       static_cast<double>(size))
                                               : std::nullopt);
                        shown->setFigures(formatBytes(run->written) + QStringLiteral(" / ") +
                                          formatBytes(size));
                    }
                },
                [this, run, finished, ftp](const Error& error) {
                    m_site.transferEnvironment().logError(LogKind::SshError,
                                                          (ftp ? QStringLiteral("FTP download stream error: ")
                                                               : QStringLiteral("Download stream error: ")) +
                                                              error.message);
                    run->errorText = error.message;
                    finished->fire();
                },
                [finished] { finished->fire(); });
        }
    }
    if (!run->errorText && !run->paused) {
        QCoro::Task<void> waiting = finished->wait();
        co_await std::move(waiting);
        if (!self)
            co_return;
    }
    m_cutOnClose.removeAll(finished);
    if (stream)
        stream->cancel();
    file.flush();
    file.close();
    if (!run->paused && !run->stopped && !run->errorText && alive()) {
        const qint64 length = fileLength(part);
        if (length == size) {
            if (const Result<void> moved = finalizePartFile(part, *target); moved)
                deleteFileIfExists(sidecar);
            else
                run->errorText = moved.error().message;
        } else {
            run->errorText = QStringLiteral("Download incomplete (expected ") + formatBytes(size) +
                             QStringLiteral(", got ") + formatBytes(length) + QStringLiteral(").");
        }
    }
    if (shown)
        shown->finish();
    if (run->paused)
        say(QStringLiteral("Download paused. You can resume later."));
    else if (run->errorText)
        say(*run->errorText, true);
    else
        say(QStringLiteral("Saved to: ") + *target);
}

// ---- Deletes

QCoro::Task<Result<void>> FileTransfers::ftpDeleteOne(RemoteEntry entry)
{
    const QPointer<FileTransfers> self(this);
    const VaultHost host = m_site.transferHost();
    QCoro::Task<Result<NativeStreamPtr<wire::TransferProgressEvent>>> opening =
        m_site.transferEnvironment().nativeApi().ftpDelete(host.host(), host.port(), host.username(),
                                                           host.password(), entry.path, entry.isDir,
                                                           VK_FTP_OPTIONS(host));
    Result<NativeStreamPtr<wire::TransferProgressEvent>> opened = co_await std::move(opening);
    if (!self)
        co_return makeError(ErrorKind::Cancelled, QStringLiteral("The session has closed."));
    if (!opened) {
        m_site.transferState().lastTransferError = opened.error().message;
        co_return opened.error();
    }
    m_site.transferState().lastTransferError.reset();
    NativeStreamPtr<wire::TransferProgressEvent> stream = std::move(opened).value();
    auto finished = std::make_shared<OneShot>();
    m_cutOnClose.append(finished);
    // Deleted only when the server confirmed it: a done report with success.
    auto outcome = std::make_shared<std::optional<Error>>(
        Error{ErrorKind::Protocol, QStringLiteral("The server did not confirm the delete.")});
    stream->listen(
        this,
        [outcome, finished](const wire::TransferProgressEvent& raw) {
            const std::optional<TransferEvent> event = parseTransferEvent(raw);
            if (!event || !event->done)
                return;
            if (event->success)
                outcome->reset();
            else
                *outcome = Error{ErrorKind::Protocol,
                                 blank(event->error) ? QStringLiteral("Delete failed.") : *event->error};
            finished->fire();
        },
        [outcome, finished](const Error& error) {
            *outcome = error;
            finished->fire();
        },
        [finished] { finished->fire(); });
    QCoro::Task<void> waiting = finished->wait();
    co_await std::move(waiting);
    if (!self)
        co_return makeError(ErrorKind::Cancelled, QStringLiteral("The session has closed."));
    m_cutOnClose.removeAll(finished);
    stream->cancel();
    if (*outcome)
        co_return **outcome;
    co_return Result<void>{};
}

QCoro::Task<void> FileTransfers::deleteRemoteEntry(RemoteEntry entry)
{
    const QPointer<FileTransfers> self(this);
    QCoro::Task<std::optional<bool>> asking =
        ask(dialogParent(),
            QStringLiteral("Delete ") + (entry.isDir ? QStringLiteral("folder") : QStringLiteral("file")) +
                QLatin1Char('?'),
            entry.path, QStringLiteral("Cancel"), QStringLiteral("Delete"));
    const std::optional<bool> answer = co_await std::move(asking);
    if (!self || !alive() || answer != true)
        co_return;
    const VaultHost host = m_site.transferHost();
    QCoro::Task<bool> gate = m_site.transferWorkspace().checkTunnelPolicy(host, m_site.transferSessionId());
    const bool allowed = co_await std::move(gate);
    if (!self || !alive() || !allowed)
        co_return;
    if (m_site.transfersBesideTerminal()) {
        QCoro::Task<void> typing = deleteInTerminal(entry);
        co_await std::move(typing);
        co_return;
    }
    if (m_site.transfersOverSftp()) {
        say(QStringLiteral("Delete is not supported for this protocol."), true);
        co_return;
    }
    auto* dialog = new ProgressDialog(QStringLiteral("Deleting…"), dialogParent());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<ProgressDialog> shown(dialog);
    dialog->setStatus(entry.name);
    dialog->setFraction(std::nullopt);
    dialog->cancelButton()->hide(); // one entry: the server's answer comes at once
    dialog->open();
    QCoro::Task<Result<void>> deleting = ftpDeleteOne(entry);
    Result<void> deleted = co_await std::move(deleting);
    if (shown)
        shown->finish();
    if (!self || !alive())
        co_return;
    if (!deleted) {
        m_site.transferEnvironment().logError(LogKind::SshError,
                                              QStringLiteral("Delete failed: ") + deleted.error().message);
        sayError(deleted.error().message);
    }
    m_site.transferState().remoteSelection.remove(entry.path);
    QCoro::Task<void> step = refresh(QStringLiteral("Delete completed, but listing refresh failed."));
    co_await std::move(step);
}

QCoro::Task<void> FileTransfers::deleteRemoteEntries(QList<RemoteEntry> entries)
{
    const QPointer<FileTransfers> self(this);
    if (entries.isEmpty())
        co_return;
    const qsizetype n = entries.size();
    // The confirmation: the first ten names, and how many more.
    auto* confirm = new ConfirmDialog(bulkDeleteTitle(n),
                                      QStringLiteral("Are you sure you want to delete the following ") +
                                          QString::number(n) + QStringLiteral(" items?\n\n") +
                                          bulkDeleteNames(entries).join(QLatin1Char('\n')) +
                                          QStringLiteral("\n\nThis action cannot be undone."),
                                      QStringLiteral("Delete"), dialogParent());
    const int code = co_await openAndWait(confirm);
    confirm->deleteLater();
    if (!self || !alive() || ConfirmDialog::answerOf(code) != true)
        co_return;
    const VaultHost host = m_site.transferHost();
    QCoro::Task<bool> gate = m_site.transferWorkspace().checkTunnelPolicy(host, m_site.transferSessionId());
    const bool allowed = co_await std::move(gate);
    if (!self || !alive() || !allowed)
        co_return;

    auto* dialog = new ProgressDialog(QStringLiteral("Deleting..."), dialogParent());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<ProgressDialog> shown(dialog);
    auto cancelled = std::make_shared<bool>(false);
    connect(dialog->cancelButton(), &QPushButton::clicked, this, [cancelled] { *cancelled = true; });
    dialog->setFraction(0.0);
    dialog->open();
    int deletedCount = 0;
    int failedCount = 0;
    QSet<QString> deleted;
    if (m_site.transfersBesideTerminal()) {
        for (qsizetype first = 0; first < n; first += terminalDeleteChunk) {
            if (*cancelled || !alive())
                break;
            const QList<RemoteEntry> chunk = entries.mid(first, terminalDeleteChunk);
            if (shown)
                shown->setStatus(QStringLiteral("Deleting ") + QString::number(chunk.size()) +
                                 QStringLiteral(" items (") + QString::number(first + 1) + QLatin1Char('-') +
                                 QString::number(first + chunk.size()) + QStringLiteral(")..."));
            QCoro::Task<QSet<QString>> typing = typeDeletes(chunk, terminalLineGapMs);
            const QSet<QString> gone = co_await std::move(typing);
            if (!self)
                co_return;
            for (const RemoteEntry& e : chunk) {
                if (gone.contains(e.path)) {
                    deleted.insert(e.path);
                    ++deletedCount;
                } else {
                    ++failedCount;
                }
            }
            if (shown)
                shown->setFraction(static_cast<double>(deletedCount + failedCount) / static_cast<double>(n));
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (!self)
                co_return;
        }
    }
    for (const RemoteEntry& e : m_site.transfersBesideTerminal() ? QList<RemoteEntry>{} : entries) {
        if (*cancelled || !alive())
            break;
        if (shown)
            shown->setStatus(QStringLiteral("Deleting ") + e.name + QStringLiteral("..."));
        Result<void> outcome =
            makeError(ErrorKind::State,
                      QStringLiteral("Delete not supported for ConnectionKind.") + enumName(host.kind()));
        if (!m_site.transfersOverSftp()) {
            QCoro::Task<Result<void>> deleting = ftpDeleteOne(e);
            outcome = co_await std::move(deleting);
            if (!self)
                co_return;
        }
        if (outcome) {
            deleted.insert(e.path);
            ++deletedCount;
        } else {
            ++failedCount;
            m_site.transferEnvironment().logError(LogKind::SshError,
                                                  QStringLiteral("Batch delete failed for ") + e.path +
                                                      QStringLiteral(": ") + outcome.error().message);
        }
        if (shown) {
            shown->setStatus(QStringLiteral("Processed ") + QString::number(deletedCount) +
                             QStringLiteral(" / ") + QString::number(n));
            shown->setFraction(static_cast<double>(deletedCount + failedCount) / static_cast<double>(n));
        }
    }
    if (shown)
        shown->finish();
    if (!alive())
        co_return;
    for (const QString& path : deleted)
        m_site.transferState().remoteSelection.remove(path);
    m_site.transferStateChanged();
    Q_EMIT changed();
    if (*cancelled)
        say(QStringLiteral("Batch delete cancelled."), true);
    else if (failedCount == 0)
        say(QStringLiteral("Deleted ") + QString::number(deletedCount) + QStringLiteral(" items."));
    else
        say(QStringLiteral("Finished with errors. Failed to delete ") + QString::number(failedCount) +
                QStringLiteral(" items."),
            true);
    QCoro::Task<void> step = refresh(QStringLiteral("Delete completed, but listing refresh failed."));
    co_await std::move(step);
}

QCoro::Task<QSet<QString>> FileTransfers::typeDeletes(QList<RemoteEntry> entries, int gapMs)
{
    const QPointer<FileTransfers> self(this);
    // A name that cannot be typed safely is refused alone; the others of the group still go.
    QList<RemoteEntry> typed;
    for (const RemoteEntry& e : entries) {
        Result<QStringList> one = sshDeleteCommandLines({e});
        if (one) {
            typed.append(e);
            continue;
        }
        m_site.transferEnvironment().logError(
            LogKind::SshError, QStringLiteral("SSH delete refused for ") + visibleText(e.path) +
                                   QStringLiteral(": ") + one.error().message);
        say(one.error().message, true);
    }
    if (typed.isEmpty())
        co_return QSet<QString>{};
    Result<QStringList> lines = sshDeleteCommandLines(typed);
    if (!lines)
        co_return QSet<QString>{};
    for (const QString& line : *lines) {
        m_site.typeIntoTerminal(line.toUtf8());
        co_await QCoro::sleepFor(std::chrono::milliseconds(gapMs));
        if (!self || !alive())
            co_return QSet<QString>{};
    }
    // The terminal tells nothing back: an entry counts as deleted once the server's listing of its
    // folder no longer holds it. The shell may take a moment, so the listing is asked again a few
    // times while something is still there.
    QSet<QString> gone;
    for (int attempt = 0; attempt < terminalConfirmTries; ++attempt) {
        QMap<QString, QList<RemoteEntry>> byFolder;
        for (const RemoteEntry& e : typed) {
            if (!gone.contains(e.path))
                byFolder[remoteParentPath(e.path)].append(e);
        }
        if (byFolder.isEmpty())
            break;
        for (auto it = byFolder.cbegin(); it != byFolder.cend(); ++it) {
            QString why;
            QCoro::Task<std::optional<RemoteFolderNames>> listing = listNames(it.key(), &why);
            const std::optional<RemoteFolderNames> names = co_await std::move(listing);
            if (!self || !alive())
                co_return gone;
            if (!names)
                continue; // not confirmed either way
            for (const RemoteEntry& e : it.value()) {
                if (!names->files.contains(e.name) && !names->folders.contains(e.name))
                    gone.insert(e.path);
            }
        }
        if (gone.size() == typed.size())
            break;
        co_await QCoro::sleepFor(std::chrono::milliseconds(terminalDeleteWaitMs));
        if (!self || !alive())
            co_return gone;
    }
    co_return gone;
}

QCoro::Task<void> FileTransfers::deleteInTerminal(RemoteEntry entry)
{
    const QPointer<FileTransfers> self(this);
    QCoro::Task<QSet<QString>> typing = typeDeletes({entry}, terminalDeleteWaitMs);
    const QSet<QString> gone = co_await std::move(typing);
    if (!self || !alive())
        co_return;
    if (gone.contains(entry.path)) {
        m_site.transferState().remoteSelection.remove(entry.path);
        m_site.transferStateChanged();
    } else if (!hasControlCharacter(entry.path) && entry.path.startsWith(QLatin1Char('/'))) {
        m_site.transferEnvironment().logError(LogKind::SshError, QStringLiteral("SSH delete failed: ") +
                                                                     visibleText(entry.path));
        say(QStringLiteral("Delete failed: ") + visibleText(entry.name) +
                QStringLiteral(" is still on the server."),
            true);
    }
    QCoro::Task<void> step = refresh(QStringLiteral("Delete completed, but listing refresh failed."));
    co_await std::move(step);
}

// ---- New file and folder

namespace {

class NameDialog final : public QDialog
{
public:
    NameDialog(const QString& title, const QString& hint, QWidget* parent) : QDialog(parent)
    {
        setWindowTitle(title);
        m_field = new QLineEdit;
        m_field->setPlaceholderText(hint);
        m_error = new QLabel;
        m_error->setTextFormat(Qt::PlainText);
        m_error->setStyleSheet(QStringLiteral("color: #d32f2f;"));
        m_error->hide();
        auto* cancel = new QPushButton(QStringLiteral("Cancel"));
        auto* create = new QPushButton(QStringLiteral("Create"));
        create->setDefault(true);
        auto* column = new QVBoxLayout(this);
        column->addWidget(m_field);
        column->addWidget(m_error);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(cancel);
        row->addWidget(create);
        column->addLayout(row);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(create, &QPushButton::clicked, this, &NameDialog::tryAccept);
        connect(m_field, &QLineEdit::returnPressed, this, &NameDialog::tryAccept);
    }
    QString name() const { return m_field->text().trimmed(); }

private:
    void tryAccept()
    {
        if (isValidEntryName(m_field->text())) {
            accept();
            return;
        }
        m_error->setText(QStringLiteral("Enter a valid name."));
        m_error->show();
    }
    QLineEdit* m_field;
    QLabel* m_error;
};

QCoro::Task<std::optional<QString>> askName(QWidget* parent, QString hint, QString title)
{
    auto* dialog = new NameDialog(title, hint, parent);
    const QPointer<NameDialog> guard(dialog);
    const int code = co_await openAndWait(dialog);
    std::optional<QString> name;
    if (guard) {
        if (code == QDialog::Accepted && !dialog->name().isEmpty())
            name = dialog->name();
        dialog->deleteLater();
    }
    co_return name;
}

} // namespace

QCoro::Task<void> FileTransfers::createRemoteFolder(QString parentPath)
{
    const QPointer<FileTransfers> self(this);
    const VaultHost host = m_site.transferHost();
    QCoro::Task<bool> gate = m_site.transferWorkspace().checkTunnelPolicy(host, m_site.transferSessionId());
    const bool allowed = co_await std::move(gate);
    if (!self || !alive() || !allowed)
        co_return;
    QCoro::Task<std::optional<QString>> asking =
        askName(dialogParent(), QStringLiteral("Folder name"), QStringLiteral("New folder"));
    const std::optional<QString> name = co_await std::move(asking);
    if (!self || !alive())
        co_return;
    if (name) {
        const QString path = joinRemotePath(parentPath, *name);
        NativeApi& api = m_site.transferEnvironment().nativeApi();
        const QStringList dirs{path};
        Result<void> made = Result<void>{};
        if (m_site.transfersOverSftp()) {
            std::function<QCoro::Task<Result<void>>(QString)> call = [&api, host, dirs](QString auth) {
                return api.sftpMkdirs(host.host(), host.port(), host.username(), auth, dirs);
            };
            QCoro::Task<Result<void>> creating = withHostKeyRetry(std::move(call));
            made = co_await std::move(creating);
        } else {
            QCoro::Task<Result<void>> creating = api.ftpMkdirs(host.host(), host.port(), host.username(),
                                                               host.password(), dirs, VK_FTP_OPTIONS(host));
            made = co_await std::move(creating);
        }
        if (!self || !alive())
            co_return;
        if (!made) {
            m_site.transferEnvironment().logError(
                LogKind::SshError, QStringLiteral("Create folder failed: ") + made.error().message);
            sayError(made.error().message);
        }
    }
    // Whatever came of it, the listing shows whether the folder is there.
    QCoro::Task<void> step = refresh(QStringLiteral("Listing refresh failed."));
    co_await std::move(step);
}

QCoro::Task<void> FileTransfers::createRemoteFile(QString parentPath)
{
    const QPointer<FileTransfers> self(this);
    QCoro::Task<std::optional<QString>> asking =
        askName(dialogParent(), QStringLiteral("File name"), QStringLiteral("New file"));
    const std::optional<QString> name = co_await std::move(asking);
    if (!self || !alive() || !name)
        co_return;
    // An empty local file of that name, sent like any upload (gate, overwrite question, progress).
    QTemporaryDir folder(QDir(QDir::tempPath()).filePath(QStringLiteral("velkor-XXXXXX")));
    if (!folder.isValid()) {
        say(QStringLiteral("Could not create a temporary file."), true);
        co_return;
    }
    const QString local = folder.filePath(*name);
    {
        QFile f(local);
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            say(QStringLiteral("Could not create a temporary file."), true);
            co_return;
        }
    }
    QCoro::Task<void> uploading = uploadLocalPaths({local}, parentPath);
    co_await std::move(uploading);
}

} // namespace velkor

#undef VK_FTP_OPTIONS
