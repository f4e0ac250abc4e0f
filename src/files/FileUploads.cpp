#include "files/FileUploads.h"

#include <atomic>
#include <optional>

#include <QTimer>

#include "files/OneShot.h"
#include "files/RemotePaths.h"
#include "files/TransferContext.h"
#include "files/TransferFtpOptions.h"
#include "files/TransferQuestions.h"
#include "files/TransferQueue.h"
#include "native/NativeApi.h"
#include "sessions/WorkspaceState.h"

namespace velkor {

namespace {

constexpr qint64 refreshGapMs = 2000;
// Progress reports of a batch of many small files come thousands a second: the panel hears of
// them once a second (the first at once) and when the upload ends, not per file or per batch.
constexpr qint64 progressGapMs = 1000;
constexpr int largeUploadItems = 25;

bool blank(const std::optional<QString>& text)
{
    return !text || text->trimmed().isEmpty();
}

quint64 nextTransferSource()
{
    static std::atomic<quint64> next{0};
    return ++next;
}

} // namespace

FileUploads::FileUploads(TransferContext& context)
    : m_ctx(context), m_source(nextTransferSource()),
      m_uploads(std::make_unique<TransferQueue>([] { return 1; })),
      m_refreshTimer(std::make_unique<QTimer>()), m_progressTimer(std::make_unique<QTimer>())
{
    m_progressTimer->setSingleShot(true);
    QObject::connect(m_progressTimer.get(), &QTimer::timeout, &m_ctx, [this] {
        m_lastProgress.start();
        Q_EMIT m_ctx.changed();
    });
    m_refreshTimer->setSingleShot(true);
    QObject::connect(m_refreshTimer.get(), &QTimer::timeout, &m_ctx, [this] {
        m_lastRefresh.start();
        QCoro::Task<void> step =
            m_ctx.refresh(QStringLiteral("Upload completed, but listing refresh failed."));
        Q_UNUSED(step);
    });
}

FileUploads::~FileUploads() = default;

bool FileUploads::running() const
{
    return m_uploads->runningJobs() > 0;
}

void FileUploads::progressChanged()
{
    const qint64 gap = progressGapMs;
    if (!m_lastProgress.isValid() || m_lastProgress.elapsed() >= gap) {
        m_progressTimer->stop();
        m_lastProgress.start();
        Q_EMIT m_ctx.changed();
    } else if (!m_progressTimer->isActive()) {
        m_progressTimer->start(static_cast<int>(gap - m_lastProgress.elapsed()));
    }
}

void FileUploads::flushProgress()
{
    if (!m_progressTimer->isActive())
        return;
    m_progressTimer->stop();
    m_lastProgress.start();
    Q_EMIT m_ctx.changed();
}

void FileUploads::stop()
{
    m_progressTimer->stop();
    m_refreshTimer->stop();
    m_uploads->stop();
    if (m_uploadStream)
        m_uploadStream->cancel();
}

QCoro::Task<void> FileUploads::uploadLocalPaths(QStringList localPaths, QString target)
{
    if (m_ctx.closed())
        co_return;
    // One upload at a time: a second one waits until the first has ended.
    const QPointer<TransferContext> self(&m_ctx);
    TransferQueue::Job job = [this, self, localPaths, target]() -> QCoro::Task<void> {
        if (!self)
            return []() -> QCoro::Task<void> { co_return; }();
        return runUpload(localPaths, target, QString(), nullptr);
    };
    QCoro::Task<void> queued = m_uploads->enqueue(std::move(job));
    co_await std::move(queued);
}

QCoro::Task<bool> FileUploads::uploadLocalFileAs(QString localPath, QString remotePath)
{
    if (m_ctx.closed())
        co_return false;
    const QPointer<TransferContext> self(&m_ctx);
    auto written = std::make_shared<bool>(false);
    const QString target = remoteParentPath(remotePath);
    const QString name = baseName(remotePath);
    TransferQueue::Job job = [this, self, localPath, target, name, written]() -> QCoro::Task<void> {
        if (!self)
            return []() -> QCoro::Task<void> { co_return; }();
        return runUpload({localPath}, target, name, written);
    };
    QCoro::Task<void> queued = m_uploads->enqueue(std::move(job));
    co_await std::move(queued);
    co_return *written;
}

QCoro::Task<void> FileUploads::runUpload(QStringList localPaths, QString target, QString asName,
                                         std::shared_ptr<bool> written)
{
    const QPointer<TransferContext> self(&m_ctx);
    QCoro::Task<bool> gate = m_ctx.passTunnelGate();
    const bool open = co_await std::move(gate);
    if (!open)
        co_return;
    UploadPlan plan = planUpload(localPaths);
    if (plan.isEmpty())
        co_return;
    // One file back under a name of its own (an edited copy to the file it came from).
    if (!asName.isEmpty() && plan.items.size() == 1)
        plan.items.first().remoteRelativePath = asName;
    const bool large = plan.items.size() >= largeUploadItems && !m_ctx.site().transfersBesideTerminal();
    if (large) {
        ++m_busy;
        Q_EMIT m_ctx.changed();
    }
    const auto release = [this, self, large] {
        if (self && large && m_busy > 0) {
            --m_busy;
            Q_EMIT m_ctx.changed();
        }
    };
    try {
        QCoro::Task<bool> asking = confirmOverwrite(plan, target);
        const bool go = co_await std::move(asking);
        if (!self || !go || !m_ctx.alive()) {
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
            const int width = transferWidth(m_ctx.site().transferEnvironment().maxConcurrentTransfers());
            const qsizetype count = plan.items.size();
            const auto open = [&](qsizetype start) {
                QStringList locals;
                for (qsizetype i = start; i < std::min(count, start + width); ++i)
                    locals.append(plan.items[i].localFilePath);
                return openUploadBatch(locals, remotePaths.mid(start, locals.size()));
            };
            // The next batch is on its way while one runs, so the files keep flowing across the
            // step from one batch to the next; its reports are taken in only when its turn comes.
            std::optional<QCoro::Task<OpenedBatch>> next{open(0)};
            for (qsizetype start = 0; start < count; start += width) {
                OpenedBatch opened = co_await std::move(*next);
                next.reset();
                if (!self)
                    co_return;
                const qsizetype following = start + width;
                if (opened && following < count && m_ctx.alive())
                    next.emplace(open(following));
                QCoro::Task<bool> batch = runUploadBatch(
                    std::move(opened), std::min(count, following) - start, &anyDone, &allWritten);
                const bool goOn = co_await std::move(batch);
                if (!self)
                    co_return;
                if (!goOn || !m_ctx.alive()) {
                    // This batch ended the upload: the one already on its way goes no further.
                    if (next) {
                        OpenedBatch dropped = co_await std::move(*next);
                        if (dropped)
                            (*dropped)->cancel();
                    }
                    break;
                }
            }
        }
        if (written)
            *written = anyDone && allWritten;
        if (self)
            flushProgress();
        if (self && m_ctx.alive()) {
            m_refreshTimer->stop();
            // Beside a terminal every finished file has refreshed already.
            if (anyDone && (!m_ctx.site().transfersBesideTerminal() || plan.items.isEmpty())) {
                QCoro::Task<void> step =
                    m_ctx.refresh(QStringLiteral("Upload completed, but listing refresh failed."));
                co_await std::move(step);
            }
        }
    } catch (...) {
        release();
        throw;
    }
    release();
}

QCoro::Task<bool> FileUploads::confirmOverwrite(const UploadPlan& plan, QString target)
{
    const QPointer<TransferContext> self(&m_ctx);
    if (m_overwriteAllowed.contains(m_ctx.site().transferSessionId()) || plan.items.isEmpty())
        co_return true;
    RemoteListings listed;
    std::optional<QString> failure;
    // The target first, then every folder of the plan that already exists there, level by level.
    for (QStringList next = foldersToList(plan, listed); !next.isEmpty() && !failure;
         next = foldersToList(plan, listed)) {
        for (const QString& relative : next) {
            const QString path = relative.isEmpty() ? target : joinRemoteRelative(target, relative);
            QString why;
            QCoro::Task<std::optional<RemoteFolderNames>> listing = m_ctx.listNames(path, &why);
            std::optional<RemoteFolderNames> names = co_await std::move(listing);
            if (!self || !m_ctx.alive())
                co_return false;
            if (!names && relative.isEmpty()) {
                // A target that does not exist yet holds nothing to replace: its parent's listing
                // says so without reading the error's words.
                QString parentWhy;
                const QString name = baseName(remoteParentPath(target) == target ? QString() : target);
                QCoro::Task<std::optional<RemoteFolderNames>> parentListing =
                    m_ctx.listNames(remoteParentPath(target), &parentWhy);
                const std::optional<RemoteFolderNames> parent = co_await std::move(parentListing);
                if (!self || !m_ctx.alive())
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
    QCoro::Task<OverwriteAnswer> asking = askOverwrite(m_ctx.dialogParent(), message);
    const OverwriteAnswer answer = co_await std::move(asking);
    if (!self || !m_ctx.alive())
        co_return false;
    if (answer == OverwriteAnswer::Session)
        m_overwriteAllowed.insert(m_ctx.site().transferSessionId());
    co_return answer != OverwriteAnswer::Cancel;
}

QCoro::Task<bool> FileUploads::createFolders(QStringList folders)
{
    const QPointer<TransferContext> self(&m_ctx);
    const VaultHost host = m_ctx.site().transferHost();
    NativeApi& api = m_ctx.site().transferEnvironment().nativeApi();
    if (m_ctx.site().transfersOverSftp()) {
        std::function<QCoro::Task<Result<void>>(QString)> call = [&api, host, folders](QString auth) {
            return api.sftpMkdirs(host.host(), host.port(), host.username(), auth, folders);
        };
        QCoro::Task<Result<void>> creating = m_ctx.withHostKeyRetry(std::move(call));
        Result<void> made = co_await std::move(creating);
        if (!self)
            co_return false;
        if (made) {
            m_ctx.site().transferState().lastTransferError.reset();
            co_return true;
        }
        if (made.error().kind == ErrorKind::HostKey || made.error().kind == ErrorKind::Cancelled) {
            m_ctx.site().transferEnvironment().logError(
                LogKind::SshError, QStringLiteral("Creating remote folders failed: ") + made.error().message);
            m_ctx.sayError(made.error().message);
            co_return false;
        }
        // The files' own transfers report what the missing folders cause.
        m_ctx.site().transferState().lastTransferError = made.error().message;
        co_return true;
    }
    QCoro::Task<Result<void>> creating = api.ftpMkdirs(host.host(), host.port(), host.username(),
                                                       host.password(), folders, VK_FTP_OPTIONS(host));
    Result<void> made = co_await std::move(creating);
    if (!self)
        co_return false;
    if (made)
        m_ctx.site().transferState().lastTransferError.reset();
    else
        m_ctx.site().transferState().lastTransferError = made.error().message;
    co_return true;
}

QCoro::Task<FileUploads::OpenedBatch> FileUploads::openUploadBatch(QStringList locals, QStringList remotes)
{
    const VaultHost host = m_ctx.site().transferHost();
    NativeApi& api = m_ctx.site().transferEnvironment().nativeApi();
    if (m_ctx.site().transfersOverSftp()) {
        std::function<QCoro::Task<OpenedBatch>(QString)> call = [&api, host, locals, remotes](QString auth) {
            return api.sftpUpload(host.host(), host.port(), host.username(), auth, locals, remotes);
        };
        QCoro::Task<OpenedBatch> opening = m_ctx.withHostKeyRetry(std::move(call));
        co_return co_await std::move(opening);
    }
    QCoro::Task<OpenedBatch> opening = api.ftpUpload(host.host(), host.port(), host.username(),
                                                     host.password(), locals, remotes, VK_FTP_OPTIONS(host));
    co_return co_await std::move(opening);
}

QCoro::Task<bool> FileUploads::runUploadBatch(OpenedBatch opened, qsizetype files, bool* anyDone,
                                              bool* allWritten)
{
    const QPointer<TransferContext> self(&m_ctx);
    if (!self || !m_ctx.alive())
        co_return false;
    if (!opened) {
        const QString prefix = m_ctx.site().transfersOverSftp() ? QStringLiteral("Upload failed (SFTP/SSH): ")
                                                                : QStringLiteral("Upload failed (FTP): ");
        m_ctx.site().transferEnvironment().logError(LogKind::SshError, prefix + opened.error().message);
        m_ctx.site().transferState().lastTransferError = opened.error().message;
        m_ctx.sayError(opened.error().message);
        co_return false;
    }
    m_ctx.site().transferState().lastTransferError.reset();
    if (m_uploadStream)
        m_uploadStream->cancel();
    m_uploadStream = std::move(opened).value();

    auto done = std::make_shared<OneShot>();
    m_ctx.cutOnClose().append(done);
    struct BatchState
    {
        QSet<QString> doneKeys;
        bool gotEvent = false;
        bool sawDone = false;
        bool anyDone = false;
        bool allWritten = true;
    };
    auto batch = std::make_shared<BatchState>();
    m_uploadStream->listen(
        &m_ctx,
        [this, batch, done, files](const wire::TransferProgressEvent& raw) {
            const std::optional<TransferEvent> event = parseTransferEvent(raw);
            if (!event || !m_ctx.alive())
                return;
            batch->gotEvent = true;
            // Keyed, not searched: a batch of thousands of files reports each one at least twice.
            if (const auto at = m_transferIndex.constFind(event->key); at != m_transferIndex.cend()) {
                m_transfers[*at] = *event;
                m_changes.append(*at);
            } else {
                m_transferIndex.insert(event->key, m_transfers.size());
                m_changes.append(m_transfers.size());
                m_transfers.append(*event);
            }
            progressChanged();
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
            m_ctx.site().transferEnvironment().logError(
                LogKind::SshError, QStringLiteral("Upload stream error: ") + error.message);
            m_ctx.sayError(error.message);
            done->fire();
        },
        [this, batch, done] {
            if (!batch->gotEvent) {
                const std::optional<QString>& last = m_ctx.site().transferState().lastTransferError;
                if (!blank(last))
                    m_ctx.sayError(*last);
                else
                    m_ctx.say(QStringLiteral("Upload failed: no progress events received."), true);
            } else if (!batch->sawDone && !done->hasFired()) {
                m_ctx.say(QStringLiteral("Upload failed: transfer did not complete."), true);
            }
            done->fire();
        });
    QCoro::Task<void> waiting = done->wait();
    co_await std::move(waiting);
    if (!self)
        co_return false;
    m_ctx.cutOnClose().removeAll(done);
    *anyDone = *anyDone || batch->anyDone;
    *allWritten = *allWritten && batch->allWritten && batch->doneKeys.size() >= files;
    co_return batch->gotEvent;
}

void FileUploads::throttledRefresh()
{
    if (m_ctx.site().transfersBesideTerminal()) {
        // Every finished file is seen by a listing that starts after it; files that finish while
        // one runs share the next one instead of each starting its own.
        if (m_terminalRefreshRunning) {
            m_terminalRefreshAgain = true;
            return;
        }
        QCoro::Task<void> step = refreshBesideTerminal();
        Q_UNUSED(step);
        return;
    }
    if (!m_lastRefresh.isValid() || m_lastRefresh.elapsed() >= refreshGapMs) {
        m_lastRefresh.start();
        QCoro::Task<void> step =
            m_ctx.refresh(QStringLiteral("Upload completed, but listing refresh failed."));
        Q_UNUSED(step);
        return;
    }
    if (!m_refreshTimer->isActive())
        m_refreshTimer->start(static_cast<int>(refreshGapMs - m_lastRefresh.elapsed()));
}

QCoro::Task<void> FileUploads::refreshBesideTerminal()
{
    const QPointer<TransferContext> self(&m_ctx);
    m_terminalRefreshRunning = true;
    do {
        m_terminalRefreshAgain = false;
        QCoro::Task<void> step =
            m_ctx.refresh(QStringLiteral("Upload completed, but listing refresh failed."));
        co_await std::move(step);
        if (!self)
            co_return;
    } while (m_terminalRefreshAgain && m_ctx.alive());
    m_terminalRefreshRunning = false;
}

} // namespace velkor
