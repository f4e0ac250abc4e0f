/*
 * Sends local files and folders to the remote side, one upload at a time. An upload runs in order
 * through the tunnel gate, a walk of the local paths on a worker thread, the overwrite question,
 * the creation of folders and then batches of files, whose streams are opened ahead but read one
 * after another. Each batch waits on a one-shot that its last report, the stream's end, an error,
 * a cut or the closing session can fire. Reports land in one list of transfers, and throttles hold
 * back the panel's updates and the listing's refreshes.
 */
#include "files/FileUploads.h"

#include <atomic>
#include <deque>
#include <optional>

#include <QPushButton>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcorofuture.h>

#include "core/GuardedRun.h"
#include "files/OneShot.h"
#include "files/RemoteFileSystem.h"
#include "files/RemotePaths.h"
#include "files/TransferContext.h"
#include "files/TransferProgressDialog.h"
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
// From this many files on an upload counts as busy until it is released, unless it runs beside a
// terminal: 25 files do, 24 do not.
constexpr int largeUploadItems = 25;
constexpr int planProgressTickMs = 100;
// The log names each failed file of an upload up to this many; a summary counts the rest.
constexpr qsizetype loggedFailures = 50;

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

// The queue asks a function for its width, and the constant 1 is what keeps uploads one at a time.
// Both timers fire once per start and have the context as receiver, so their handlers no longer
// run once the context is gone.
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
        startRefresh();
    });
}

FileUploads::~FileUploads() = default;

bool FileUploads::running() const
{
    return m_uploads->runningJobs() > 0;
}

// The first report goes out at once and starts the clock. With the gap of 1000 ms, a report 300 ms
// later arms the timer for the remaining 700 ms, and those that follow find it active and add
// nothing; when it fires, one signal stands for them all and the clock starts again. Without the
// timer the last reports of a burst would not show until the next one came.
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

// The queue is stopped before the stream is cancelled, so that the end of the running upload does
// not start the next one. A batch still waiting is woken through the context's cutOnClose() list.
void FileUploads::stop()
{
    m_progressTimer->stop();
    m_refreshTimer->stop();
    m_uploads->stop();
    if (m_uploadStream)
        m_uploadStream->cancel();
}

// A batch that waits gets its cut flag and is woken, the flag first because the batch reads it on
// resuming. An upload with no batch waiting leaves m_cutPending for runUploadBatch() to find. With
// nothing running neither is set, and uploads further back in the queue are not touched.
void FileUploads::cancelStream()
{
    if (m_uploadStream) {
        m_uploadStream->cancel();
        m_uploadStream.reset();
    }
    // A cut stream sends no end: the batch waiting for it is told here. A stream still being
    // opened is cut as soon as it is open.
    if (m_batchDone && !m_batchDone->hasFired()) {
        *m_batchCut = true;
        m_batchDone->fire();
    } else if (running()) {
        m_cutPending = true;
    }
    // The pane's actions come back now, not when a stream still being opened answers.
    if (m_releaseBusy)
        m_releaseBusy();
}

void FileUploads::startRefresh()
{
    spawn(m_ctx.refresh(m_refreshFailure));
}

QCoro::Task<void> FileUploads::uploadLocalPaths(QStringList localPaths, QString target,
                                                QString refreshFailure)
{
    if (m_ctx.closed())
        co_return;
    // One upload at a time: a second one waits until the first has ended.
    const QPointer<TransferContext> self(&m_ctx);
    // The job is a plain lambda that returns a task, not a coroutine itself: its captures are
    // copied into runUpload's own frame, so the task does not depend on the lambda staying alive.
    // The guard is asked when the job's turn comes, which can be after the context has gone.
    TransferQueue::Job job = [this, self, localPaths, target, refreshFailure]() -> QCoro::Task<void> {
        if (!self)
            return []() -> QCoro::Task<void> { co_return; }();
        return runUpload(localPaths, target, QString(), nullptr, refreshFailure);
    };
    QCoro::Task<void> queued = m_uploads->enqueue(std::move(job));
    co_await std::move(queued);
}

// The remote path is split into folder and name, so /srv/app/a.conf goes to /srv/app under the
// name a.conf whatever the local file is called. The result is shared with the job and starts as
// false, which is what the caller gets when the upload ends early, as with a closed gate or a
// cancelled question.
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
        return runUpload({localPath}, target, name, written,
                         QStringLiteral("Upload completed, but listing refresh failed."));
    };
    QCoro::Task<void> queued = m_uploads->enqueue(std::move(job));
    co_await std::move(queued);
    co_return *written;
}

QCoro::Task<std::optional<UploadPlan>> FileUploads::planOffThread(QStringList localPaths)
{
    const QPointer<TransferContext> self(&m_ctx);
    auto walk = std::make_shared<UploadWalk>();
    QFuture<UploadPlan> planning =
        QtConcurrent::run([localPaths, walk] { return planUpload(localPaths, walk.get()); });
    // A short walk shows nothing; a longer one a dialog that counts what it has found.
    const int delayMs = m_planProgressDelayMs;
    QPointer<TransferProgressDialog> dialog;
    QElapsedTimer since;
    since.start();
    auto ticker = std::make_unique<QTimer>();
    ticker->setInterval(planProgressTickMs);
    QObject::connect(
        ticker.get(), &QTimer::timeout, ticker.get(), [&dialog, &since, walk, self, delayMs, this] {
            if (!self)
                return;
            if (!dialog && since.elapsed() >= delayMs && m_ctx.alive()) {
                dialog = new TransferProgressDialog(QStringLiteral("Preparing upload"), m_ctx.dialogParent());
                dialog->setAttribute(Qt::WA_DeleteOnClose);
                dialog->setStatus(QStringLiteral("Looking through the folders to upload..."));
                dialog->setFraction(std::nullopt);
                QObject::connect(dialog->cancelButton(), &QPushButton::clicked, dialog.data(),
                                 [walk] { walk->cancelled = true; });
                dialog->open();
            }
            if (dialog)
                dialog->setFigures(QString::number(walk->files.load()) + QStringLiteral(" files found"));
        });
    ticker->start();
    UploadPlan plan = co_await planning;
    // The ticker's handler holds references to the locals dialog and since, so it must be gone
    // before this coroutine ends.
    ticker.reset();
    if (dialog)
        dialog->finish();
    // A cancelled walk gives no plan even if it finished just before the click was seen, so
    // nothing of half a folder is sent.
    if (!self || !m_ctx.alive() || walk->cancelled)
        co_return std::nullopt;
    co_return plan;
}

// Works through one job of the queue. `asName` applies only when the plan holds a single file, and
// `written` may be null when the caller does not ask for the outcome. A plan with folders but no
// files goes through as well: it creates them, counts as done and refreshes the listing.
QCoro::Task<void> FileUploads::runUpload(QStringList localPaths, QString target, QString asName,
                                         std::shared_ptr<bool> written, QString refreshFailure)
{
    const QPointer<TransferContext> self(&m_ctx);
    QCoro::Task<bool> gate = m_ctx.passTunnelGate();
    const bool open = co_await std::move(gate);
    if (!open)
        co_return;
    m_refreshFailure = refreshFailure;
    m_cutPending = false;
    QCoro::Task<std::optional<UploadPlan>> planning = planOffThread(localPaths);
    std::optional<UploadPlan> planned = co_await std::move(planning);
    if (!self || !planned || planned->isEmpty())
        co_return;
    UploadPlan plan = std::move(*planned);
    // One file back under a name of its own (an edited copy to the file it came from).
    if (!asName.isEmpty() && plan.items.size() == 1)
        plan.items.first().remoteRelativePath = asName;
    const bool large = plan.items.size() >= largeUploadItems && !m_ctx.site().transfersBesideTerminal();
    if (large) {
        ++m_busy;
        Q_EMIT m_ctx.changed();
    }
    // Shared by the copies of release, which can be called from here and through m_releaseBusy by
    // cancelStream(): whoever comes first lowers m_busy and the others do nothing, so one upload
    // takes back just the one it added.
    auto released = std::make_shared<bool>(false);
    const auto release = [this, self, large, released] {
        if (*released)
            return;
        *released = true;
        if (self && large && m_busy > 0) {
            --m_busy;
            Q_EMIT m_ctx.changed();
        }
    };
    m_releaseBusy = release;
    try {
        QCoro::Task<bool> asking = confirmOverwrite(plan, target);
        const bool go = co_await std::move(asking);
        if (!self || !go || !m_ctx.alive()) {
            release();
            co_return;
        }
        // Several files show as one row of the panel too, with their count and progress.
        struct EndRow
        {
            QPointer<TransferContext> ctx;
            quint64 id = 0;
            // A destructor, so that the row ends on every way out of the block, an exception and
            // an early co_return included. With 60 of 200 files failed, noteFailedFile() has
            // logged the first 50 and this adds one line saying 60 of 200. An id of 0 means no row
            // was started.
            ~EndRow()
            {
                if (!ctx || id == 0)
                    return;
                const TransferBatch* b = ctx->batches().find(id);
                if (b && b->failed > loggedFailures) {
                    ctx->site().transferEnvironment().logError(
                        LogKind::SshError, ctx->site().transferFileSystem().protocol().uploadFailed +
                                               QString::number(b->failed) + QStringLiteral(" of ") +
                                               QString::number(b->files) + QStringLiteral(" files failed"));
                }
                ctx->batches().end(id);
                ctx->batchesChanged();
            }
        } row{self, 0};
        if (plan.items.size() >= 2) {
            row.id = m_ctx.batches().start(false, plan.items.size(), target);
            m_ctx.batchesChanged();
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
            // The number of files in a full batch. With 10 files and a width of 4 the batches
            // start at 0, 4 and 8 and hold 4, 4 and 2 files.
            const int width = transferWidth(m_ctx.site().transferEnvironment().maxConcurrentTransfers());
            const qsizetype count = plan.items.size();
            const auto batchesAhead =
                std::size_t(std::max(1, m_ctx.site().transferFileSystem().protocol().uploadBatchesAhead));
            const auto open = [&](qsizetype start) {
                QStringList locals;
                for (qsizetype i = start; i < std::min(count, start + width); ++i)
                    locals.append(plan.items[i].localFilePath);
                return openUploadBatch(locals, remotePaths.mid(start, locals.size()));
            };
            // The next batches are on their way while one runs, so the files keep flowing across
            // the step from one batch to the next (each answer of the UI thread lets a batch wait
            // that the server could already be taking); their reports are taken in only when their
            // turn comes.
            std::deque<QCoro::Task<OpenedBatch>> ahead;
            qsizetype toOpen = 0;
            const auto openAhead = [&] {
                while (ahead.size() < batchesAhead && toOpen < count) {
                    ahead.push_back(open(toOpen));
                    toOpen += width;
                }
            };
            // The first batch is opened alone. openAhead() is called only after a batch has
            // opened, so when the server refuses the first one there are no others to take back.
            ahead.push_back(open(0));
            toOpen = width;
            for (qsizetype start = 0; start < count; start += width) {
                OpenedBatch opened = co_await std::move(ahead.front());
                ahead.pop_front();
                if (!self)
                    co_return;
                const qsizetype following = start + width;
                if (opened && m_ctx.alive())
                    openAhead();
                QCoro::Task<bool> batch = runUploadBatch(
                    std::move(opened), std::min(count, following) - start, row.id, &anyDone, &allWritten);
                const bool goOn = co_await std::move(batch);
                if (!self)
                    co_return;
                if (!goOn || !m_ctx.alive() || (ahead.empty() && following < count)) {
                    // This batch ended the upload: those already on their way go no further.
                    while (!ahead.empty()) {
                        // A stream can be cancelled only once it is there, so each opening is
                        // awaited first; one that failed has nothing to cancel.
                        OpenedBatch dropped = co_await std::move(ahead.front());
                        ahead.pop_front();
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
        // The pane's actions come back before the last listing, which may take a while.
        release();
        m_releaseBusy = nullptr;
        if (self && m_ctx.alive()) {
            m_refreshTimer->stop();
            // Beside a terminal every finished file has refreshed already.
            if (anyDone && (!m_ctx.site().transfersBesideTerminal() || plan.items.isEmpty())) {
                QCoro::Task<void> step = m_ctx.refresh(refreshFailure);
                co_await std::move(step);
            }
        }
    } catch (...) {
        release();
        if (self)
            m_releaseBusy = nullptr;
        throw;
    }
}

// Answers whether the upload may go on. foldersToList() is asked again after each round with the
// listings so far and names the folders still to be read, until none are left or one fails. When a
// folder cannot be listed, the user is asked with the reason, since conflicts cannot be ruled out.
// A yes for the session is remembered by session id and spares the whole check next time.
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
                // For /srv/new the parent /srv is listed and searched for new; found as neither
                // folder nor file, there is nothing to overwrite. A root is its own parent, so it
                // gets no name here and the question is asked.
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

// False ends the upload: the context is gone or the error ended the connection. Other errors are
// kept as lastTransferError and the upload goes on to its files.
QCoro::Task<bool> FileUploads::createFolders(QStringList folders)
{
    const QPointer<TransferContext> self(&m_ctx);
    RemoteFileSystem& remote = m_ctx.site().transferFileSystem();
    const RemoteProtocol& protocol = remote.protocol();
    QCoro::Task<Result<void>> creating = remote.mkdirs(std::move(folders));
    Result<void> made = co_await std::move(creating);
    if (!self)
        co_return false;
    if (made) {
        m_ctx.site().transferState().lastTransferError.reset();
        co_return true;
    }
    if (protocol.endsConnection(made.error())) {
        m_ctx.site().transferEnvironment().logError(
            LogKind::SshError, QStringLiteral("Creating remote folders failed: ") + made.error().message);
        m_ctx.sayError(made.error(), FileActivity::Upload);
        co_return false;
    }
    // The files' own transfers report what the missing folders cause.
    m_ctx.site().transferState().lastTransferError = made.error();
    co_return true;
}

QCoro::Task<FileUploads::OpenedBatch> FileUploads::openUploadBatch(QStringList locals, QStringList remotes)
{
    QCoro::Task<OpenedBatch> opening =
        m_ctx.site().transferFileSystem().upload(std::move(locals), std::move(remotes));
    co_return co_await std::move(opening);
}

// Row 0 stands for an upload of one file, which has no batch entry: the count stays at 1 and the
// failure is logged. With a row the count goes on past the limit, so the 51st failure is counted
// but gets no line of its own.
void FileUploads::noteFailedFile(const TransferEvent& event, quint64 row)
{
    const QString why = blank(event.error) ? QStringLiteral("no reason given") : *event.error;
    qsizetype failed = 1;
    if (TransferBatch* b = row ? m_ctx.batches().find(row) : nullptr) {
        failed = ++b->failed;
        if (b->firstError.isEmpty())
            b->firstError = why;
    }
    if (failed <= loggedFailures) {
        m_ctx.site().transferEnvironment().logError(
            LogKind::SshError, m_ctx.site().transferFileSystem().protocol().uploadFailed + event.name +
                                   QStringLiteral(": ") + why);
    }
}

// Reads one opened stream until its files are done or it ends. True means the next batch may
// follow, and files that failed do not prevent that; false comes from a stream that did not open,
// a cut, a session closed beforehand or a batch that sent no report. The outcomes are merged into
// `anyDone` and `allWritten`, which live in runUpload() over all batches.
QCoro::Task<bool> FileUploads::runUploadBatch(OpenedBatch opened, qsizetype files, quint64 row, bool* anyDone,
                                              bool* allWritten)
{
    const QPointer<TransferContext> self(&m_ctx);
    if (!self || !m_ctx.alive())
        co_return false;
    if (!opened) {
        const QString prefix = m_ctx.site().transferFileSystem().protocol().uploadFailed;
        m_ctx.site().transferEnvironment().logError(LogKind::SshError, prefix + opened.error().message);
        m_ctx.site().transferState().lastTransferError = opened.error();
        m_ctx.sayError(opened.error(), FileActivity::Upload);
        co_return false;
    }
    m_ctx.site().transferState().lastTransferError.reset();
    if (m_uploadStream)
        m_uploadStream->cancel();
    m_uploadStream = std::move(opened).value();
    // cancelStream() came while no batch was waiting, for instance while this stream was being
    // opened, so it is cut before anything is read from it.
    if (m_cutPending) {
        m_cutPending = false;
        m_uploadStream->cancel();
        m_uploadStream.reset();
        *allWritten = false;
        co_return false;
    }

    auto done = std::make_shared<OneShot>();
    // With this entry the closing of the session can end the wait below; without it the coroutine
    // would hang when a cancelled stream sends no end.
    m_ctx.cutOnClose().append(done);
    auto cut = std::make_shared<bool>(false);
    m_batchDone = done;
    m_batchCut = cut;
    struct BatchState
    {
        QSet<QString> doneKeys;
        bool gotEvent = false;
        bool sawDone = false;
        bool anyDone = false;
        bool allWritten = true;
        // Files the server reported failed, and the first of them with its kind.
        qsizetype failedFiles = 0;
        std::optional<TransferEvent> firstFailed;
    };
    // Held by the callbacks as well as by this coroutine, so a callback that outlasts the wait
    // still has valid state to write to.
    auto batch = std::make_shared<BatchState>();
    m_uploadStream->listen(
        &m_ctx,
        [this, batch, done, files, row](const wire::TransferProgressEvent& raw) {
            const std::optional<TransferEvent> event = parseTransferEvent(raw);
            if (!event || !m_ctx.alive())
                return;
            batch->gotEvent = true;
            // Keyed, not searched: a batch of thousands of files reports each one at least twice.
            if (const auto at = m_transferIndex.constFind(event->key); at != m_transferIndex.cend()) {
                // The entry keeps its place and only its content is replaced: the third file stays
                // at position 2, and 2 is added to m_changes once more.
                m_transfers[*at] = *event;
                m_changes.append(*at);
            } else {
                // The size before the append is the position the new entry will get, so index and
                // change are noted first.
                m_transferIndex.insert(event->key, m_transfers.size());
                m_changes.append(m_transfers.size());
                m_transfers.append(*event);
            }
            progressChanged();
            if (!event->done)
                return;
            batch->sawDone = true;
            batch->doneKeys.insert(event->key);
            if (!event->success) {
                batch->allWritten = false;
                ++batch->failedFiles;
                if (!batch->firstFailed)
                    batch->firstFailed = *event;
                noteFailedFile(*event, row);
            } else if (TransferBatch* b = row ? m_ctx.batches().find(row) : nullptr) {
                ++b->succeeded;
            }
            // Set for a failed file too: it says that a file came to its end, and allWritten says
            // how.
            batch->anyDone = true;
            throttledRefresh();
            if (batch->doneKeys.size() >= files)
                done->fire();
        },
        [this, batch, done](const Error& error) {
            batch->allWritten = false;
            m_ctx.site().transferEnvironment().logError(
                LogKind::SshError, QStringLiteral("Upload stream error: ") + error.message);
            m_ctx.sayError(error, FileActivity::Upload);
            done->fire();
        },
        [this, batch, done] {
            // Our own words, told as they are.
            const auto fail = [this](const QString& text) {
                m_ctx.site().transferEnvironment().logError(LogKind::SshError, text);
                m_ctx.say(text, true);
            };
            if (!batch->gotEvent) {
                // Cleared when the batch began, so an error found here came up since then.
                const std::optional<Error>& last = m_ctx.site().transferState().lastTransferError;
                if (last && !last->message.trimmed().isEmpty()) {
                    m_ctx.site().transferEnvironment().logError(
                        LogKind::SshError, QStringLiteral("Upload failed: ") + last->message);
                    m_ctx.sayError(*last, FileActivity::Upload);
                } else {
                    fail(QStringLiteral("Upload failed: the server never reported on the files. Refresh the "
                                        "folder to see what arrived."));
                }
            } else if (!batch->sawDone && !done->hasFired()) {
                fail(QStringLiteral(
                    "Upload failed: the transfer ended before every file was done. Refresh the "
                    "folder to see what arrived."));
            }
            done->fire();
        });
    QCoro::Task<void> waiting = done->wait();
    co_await std::move(waiting);
    if (!self)
        co_return false;
    // Cleared only if they still belong to this batch; the local `cut` keeps the flag readable
    // below.
    if (m_batchDone == done) {
        m_batchDone.reset();
        m_batchCut.reset();
    }
    m_ctx.cutOnClose().removeAll(done);
    if (batch->firstFailed && m_ctx.alive()) {
        // Told by the first file's kind and reason; the panel lists every one.
        const TransferEvent& first = *batch->firstFailed;
        QString told =
            friendlyErrorMessage(makeError(first.errorKind, first.error.value_or(QString())),
                                 QStringLiteral("Upload of ") + first.name + QStringLiteral(" failed"));
        if (batch->failedFiles > 1)
            told += QStringLiteral(" %1 files of this batch failed; the transfers list shows each.")
                        .arg(batch->failedFiles);
        m_ctx.say(told, true);
    }
    *anyDone = *anyDone || batch->anyDone;
    *allWritten = *allWritten && batch->allWritten && batch->doneKeys.size() >= files;
    // A cut wakes the wait before every file has reported, so the upload counts as not fully
    // written and no further batch is read.
    if (*cut) {
        *allWritten = false;
        co_return false;
    }
    co_return batch->gotEvent;
}

// Called for each finished file. With the gap of 2000 ms the first file refreshes at once, one
// that finishes 500 ms later arms the timer for the other 1500 ms, and files after it share that
// refresh.
void FileUploads::throttledRefresh()
{
    if (m_ctx.site().transfersBesideTerminal()) {
        // Every finished file is seen by a listing that starts after it; files that finish while
        // one runs share the next one instead of each starting its own.
        if (m_terminalRefreshRunning) {
            m_terminalRefreshAgain = true;
            return;
        }
        spawn(refreshBesideTerminal());
        return;
    }
    if (!m_lastRefresh.isValid() || m_lastRefresh.elapsed() >= refreshGapMs) {
        m_lastRefresh.start();
        startRefresh();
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
        // Cleared before the listing starts, so a file that finishes while it runs sets the flag
        // again and gets one more round.
        m_terminalRefreshAgain = false;
        QCoro::Task<void> step = m_ctx.refresh(m_refreshFailure);
        co_await std::move(step);
        // The running flag stays as it is here: it is a member, and with the context gone the
        // members are not to be touched.
        if (!self)
            co_return;
    } while (m_terminalRefreshAgain && m_ctx.alive());
    m_terminalRefreshRunning = false;
}

} // namespace velkor
