/*
 * Downloads remote files into the Downloads folder through a queue with a limit on concurrent
 * transfers. Each job passes the tunnel gate, settles size and modified time, then takes one of
 * two paths: smaller files are read whole into memory and saved in one go, larger ones are
 * streamed into a part file that a sidecar makes resumable. Both paths report to a shared Batch,
 * which updates the panel row and speaks once when its last file ends. Coroutines may outlive the
 * context, so they test a QPointer after a suspension before touching members. In the large path,
 * LargeRun carries the outcome from the stream handlers to the final message.
 */
#include "files/FileDownloads.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QPushButton>

#include "core/GuardedRun.h"
#include "files/BrowserErrors.h"
#include "files/OneShot.h"
#include "files/PartFileWriter.h"
#include "files/RemoteFileSystem.h"
#include "files/TransferContext.h"
#include "files/TransferProgressDialog.h"
#include "files/TransferQuestions.h"
#include "files/TransferQueue.h"
#include "native/NativeError.h"
#include "sessions/WorkspaceState.h"
#include "widgets/FormatBytes.h"

namespace velkor {

namespace {

constexpr qint64 progressGapMs = 100;
// Up to this size a download's content goes into the file the UI thread has just made, in one
// write as cheap as making it; a trip to a pool thread and back would cost each of thousands of
// small files more than its write. Larger contents are written off the UI thread.
constexpr qsizetype inlineWriteBytes = 64 * 1024;

// A name the server gave that the download saved under another one: " lead.txt" as "lead.txt".
QString renamedText(const QString& from, const QString& to)
{
    return QLatin1Char('"') + from + QStringLiteral("\" as \"") + to + QLatin1Char('"');
}

// "a", "b", "c" and 2 more.
QString someOf(const QStringList& items, qsizetype total)
{
    // The list may be shorter than the total, because a batch keeps only its first names. With 25
    // renames the text shows three of them and "and 22 more", counted from the total and not from
    // the list.
    constexpr qsizetype shown = 3;
    QString text = items.mid(0, shown).join(QStringLiteral(", "));
    if (total > shown)
        text += QStringLiteral(" and ") + QString::number(total - shown) + QStringLiteral(" more");
    return text;
}

// What a download changed about the server's names, told after its main notice.
QString renamesAndSkipsText(const QStringList& renamed, qsizetype renamedCount, const QStringList& skipped)
{
    // Each part begins with "; " so that it can be appended to a finished sentence. finishOne cuts
    // these two characters off when there is no sentence before them.
    QString text;
    if (renamedCount > 0)
        text += QStringLiteral("; ") + QString::number(renamedCount) +
                (renamedCount == 1 ? QStringLiteral(" saved under another name: ")
                                   : QStringLiteral(" saved under other names: ")) +
                someOf(renamed, renamedCount);
    if (!skipped.isEmpty()) {
        QStringList quoted;
        for (const QString& name : skipped)
            quoted.append(QLatin1Char('"') + name + QLatin1Char('"'));
        text +=
            QStringLiteral("; ") + QString::number(skipped.size()) +
            (skipped.size() == 1 ? QStringLiteral(" folder skipped") : QStringLiteral(" folders skipped")) +
            QStringLiteral(" (folder downloads are not supported yet): ") + someOf(quoted, quoted.size());
    }
    return text;
}

} // namespace

// The files of one "Download selected": thousands of small files give one notice at the end, not
// one per file; it also says which were saved under another name and which folders were skipped.
struct FileDownloads::Batch
{
    // Jobs share the batch and may end after the context is gone. The counters still work then,
    // but the panel and the notice are left alone.
    QPointer<TransferContext> ctx;
    quint64 row = 0; // its row in the transfers panel
    qsizetype files = 0;
    // Starts equal to files and drops by one per finished job; the job that brings it to zero ends
    // the batch.
    qsizetype left = 0;
    qsizetype saved = 0;
    qsizetype failed = 0;
    // Where the files go, found once for the batch.
    std::optional<QString> downloads = downloadsDirectory();
    QString folder;
    QString lastPath;
    QString firstFailure;
    QStringList renamed; // the first few, for the notice and the log
    qsizetype renamedCount = 0;
    QString serverName; // of the last file saved
    QStringList skippedFolders;

    // Must run before finishOne for the same file, since finishOne builds the notice from these
    // counts. The row is looked up by its id on each call, and a row that is not found is skipped.
    void savedTo(const QString& path, const QString& serverName)
    {
        ++saved;
        lastPath = path;
        this->serverName = serverName;
        if (folder.isEmpty())
            folder = QFileInfo(path).absolutePath();
        // Only a name that sanitizing changes counts as renamed. A file that got another path
        // merely because its name was taken is not reported here.
        if (sanitizeDownloadFileName(serverName) != serverName) {
            // Bounds the memory and the log line of a huge batch; renamedCount goes on counting
            // past the limit.
            if (renamed.size() < 20)
                renamed.append(renamedText(serverName, QFileInfo(path).fileName()));
            ++renamedCount;
        }
        if (TransferBatch* b = ctx ? ctx->batches().find(row) : nullptr) {
            ++b->succeeded;
            b->savedTo = path;
            ctx->batchesChanged();
        }
    }
    void failedWith(const QString& message)
    {
        ++failed;
        // Later failures only raise the count, so the notice names the first one.
        if (firstFailure.isEmpty())
            firstFailure = message;
        if (TransferBatch* b = ctx ? ctx->batches().find(row) : nullptr) {
            ++b->failed;
            if (b->firstError.isEmpty())
                b->firstError = message;
            ctx->batchesChanged();
        }
    }
    // Called once for each file, whatever its outcome. A file that was neither saved nor failed
    // still lowers the count, so a declined question cannot keep the batch open.
    void finishOne()
    {
        if (--left > 0 || !ctx)
            return;
        // A download that ended without a file saved or failed (declined, paused, the session
        // gone) leaves no row behind.
        if (saved == 0 && failed == 0)
            ctx->batches().remove(row);
        else
            ctx->batches().end(row);
        ctx->batchesChanged();
        // Nothing was saved, failed or skipped, for example after the user cancelled the only
        // file, so there is nothing to tell.
        if (saved == 0 && failed == 0 && skippedFolders.isEmpty())
            return;
        const QString count = QString::number(saved);
        const QString changes = renamesAndSkipsText(renamed, renamedCount, skippedFolders);
        // The log gets all the kept names where the notice shows three: 25 renames are logged as
        // 20 names "and 5 more".
        if (renamedCount > 0)
            ctx->site().transferEnvironment().logInfo(
                LogKind::SystemMaintenance,
                QStringLiteral("Downloads saved under other names: ") + renamed.join(QStringLiteral(", ")) +
                    (renamedCount > renamed.size()
                         ? QStringLiteral(" and ") + QString::number(renamedCount - renamed.size()) +
                               QStringLiteral(" more")
                         : QString()));
        // Both counts are needed: one saved file out of several is not a single download. The
        // rename is told in brackets here, so only the skipped folders are passed on to the text
        // helper.
        if (failed == 0 && saved == 1 && files == 1) {
            // One file: the name it had on the server beside the path it has now.
            QString was;
            if (renamedCount == 1)
                was = QStringLiteral(" (the server calls it \"") + serverName + QStringLiteral("\")");
            ctx->say(QStringLiteral("Saved to: ") + lastPath + was +
                     renamesAndSkipsText({}, 0, skippedFolders));
        } else if (failed == 0 && saved > 0) {
            ctx->say(QStringLiteral("Saved ") + count + QStringLiteral(" files to: ") + folder + changes);
        } else if (saved == 0 && failed > 0) {
            ctx->say((failed == 1 && files == 1
                          ? firstFailure
                          : QString::number(failed) + QStringLiteral(" downloads failed: ") + firstFailure) +
                         changes,
                     true);
        } else if (saved == 0 && failed == 0) {
            // Only skipped folders can lead here, so the text starts with "; " and mid(2) drops
            // it: "; 1 folder skipped" becomes "1 folder skipped".
            ctx->say(changes.mid(2));
        } else {
            // The total is saved plus failed, not files, so declined downloads are left out. Of
            // ten files with six saved, one failed and three declined, the notice says "Saved 6 of
            // 7 files".
            ctx->say(QStringLiteral("Saved ") + count + QStringLiteral(" of ") +
                         QString::number(saved + failed) + QStringLiteral(" files to: ") + folder +
                         QStringLiteral("; ") + QString::number(failed) + QStringLiteral(" failed: ") +
                         firstFailure + changes,
                     true);
        }
    }
};

// The limit is handed over as a function, so the queue can ask for the current setting instead of
// keeping the value from construction. The lambda holds the context by reference, so the context
// has to outlive the queue's use of it.
FileDownloads::FileDownloads(TransferContext& context)
    : m_ctx(context), m_downloads(std::make_unique<TransferQueue>([&context] {
          return context.site().transferEnvironment().maxConcurrentTransfers();
      }))
{}

// Defined here because unique_ptr needs the complete TransferQueue type to delete it.
FileDownloads::~FileDownloads() = default;

int FileDownloads::running() const
{
    return m_downloads->runningJobs();
}

void FileDownloads::stop()
{
    m_downloads->stop();
}

// Queues one file without a batch; downloadRemoteFile then makes a batch of one for it. The task
// completes when the queue's task for the job does.
QCoro::Task<void> FileDownloads::enqueueDownload(RemoteEntry entry, bool announce)
{
    if (m_ctx.closed())
        co_return;
    // Checked before the job is added, so the counts describe the others. With a limit of 3, three
    // running jobs or one waiting job bring the notice, while two running and none waiting do not.
    if (announce && (m_downloads->runningJobs() >= m_downloads->limit() || m_downloads->queuedJobs() > 0))
        m_ctx.say(QStringLiteral("Queued: ") + entry.name);
    QCoro::Task<void> queued = m_downloads->enqueue(downloadJob(std::move(entry), announce, nullptr));
    co_await std::move(queued);
}

TransferQueue::Job FileDownloads::downloadJob(RemoteEntry entry, bool announce, std::shared_ptr<Batch> batch)
{
    // The job may get its turn after the session has closed: it then does nothing.
    const QPointer<TransferContext> self(&m_ctx);
    // The lambda is not a coroutine itself: it returns the task of one that takes its parameters
    // by value. The entry and the batch are therefore copied into that coroutine's frame and do
    // not depend on how long the lambda lives.
    return [this, self, entry = std::move(entry), announce, batch = std::move(batch)]() -> QCoro::Task<void> {
        if (!self)
            return []() -> QCoro::Task<void> { co_return; }();
        return downloadRemoteFile(entry, announce, batch);
    };
}

// Folders are dropped and counted, and the start is announced here once, which is why the jobs are
// made with announce off.
void FileDownloads::downloadSelected(QList<RemoteEntry> entries)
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
        m_ctx.say(skipped > 0 ? QStringLiteral("Folder downloads are not supported yet.")
                              : QStringLiteral("No files selected to download."));
        return;
    }
    const QString count = QStringLiteral("Downloading ") + QString::number(files.size());
    if (skipped > 0)
        m_ctx.say(count + QStringLiteral(" files (") + QString::number(skipped) +
                  QStringLiteral(" folders skipped)..."));
    else
        m_ctx.say(count + QStringLiteral(" files..."));
    // A lone file needs no shared batch. One file beside skipped folders does, because only the
    // batch can name those folders in the final notice.
    if (files.size() == 1 && skipped == 0) {
        spawn(enqueueDownload(files.first(), false));
        return;
    }
    if (m_ctx.closed())
        return;
    auto batch = std::make_shared<Batch>();
    batch->ctx = &m_ctx;
    batch->files = files.size();
    // Set to the full number before the first job is posted. If it grew with each post, an early
    // finisher could bring it to zero and end the batch too soon.
    batch->left = files.size();
    for (const RemoteEntry& e : entries) {
        if (e.isDir)
            batch->skippedFolders.append(e.name);
    }
    // A single file labels the row with its name; several files label it with the target folder,
    // or with nothing when no folder was found.
    batch->row = files.size() == 1
                     ? m_ctx.batches().start(true, 1, QString(), files.first().name)
                     : m_ctx.batches().start(true, files.size(), batch->downloads.value_or(QString()));
    m_ctx.batchesChanged();
    for (const RemoteEntry& e : files)
        m_downloads->post(downloadJob(e, false, batch));
}

QCoro::Task<Result<QByteArray>> FileDownloads::readRemoteFile(QString path)
{
    QCoro::Task<Result<QByteArray>> reading = m_ctx.site().transferFileSystem().read(std::move(path));
    co_return co_await std::move(reading);
}

// The outcome goes to the batch and not to the caller. Leaving without savedTo or failedWith means
// the download was declined or the session went away, which the batch treats as no result.
QCoro::Task<void> FileDownloads::downloadRemoteFile(RemoteEntry entry, bool announce,
                                                    std::shared_ptr<Batch> batch)
{
    // Turns null when the context is destroyed. It lives in the coroutine frame, so it can still
    // be read after a suspension, when m_ctx may no longer be touched.
    const QPointer<TransferContext> self(&m_ctx);
    // A file on its own is a batch of one: the same row in the panel and the same notice at the end.
    if (!batch) {
        batch = std::make_shared<Batch>();
        batch->ctx = &m_ctx;
        batch->files = 1;
        batch->left = 1;
        batch->row = m_ctx.batches().start(true, 1, QString(), entry.name);
        m_ctx.batchesChanged();
    }
    // Every way out counts the file as finished for its batch.
    struct Finish
    {
        std::shared_ptr<Batch> batch;
        // Runs when the coroutine's body is left, after savedTo or failedWith has set the counts.
        // The guard holds its own reference, so the batch is still there for the last notice.
        ~Finish()
        {
            if (batch)
                batch->finishOne();
        }
    } finish{batch};
    const auto failed = [&batch](const QString& message) { batch->failedWith(message); };
    QCoro::Task<bool> gate = m_ctx.passTunnelGate();
    const bool open = co_await std::move(gate);
    if (!open)
        co_return;
    if (entry.isDir) {
        m_ctx.say(QStringLiteral("Folder downloads are not supported yet."));
        co_return;
    }
    qint64 size = entry.sizeBytes;
    qint64 mtime = entry.modifiedEpochMs;
    // The listing may lack the size or the time, and an empty file has size 0, so these entries
    // cost one more request. If that fails, the download goes on with the listing's values.
    if (size < 1 || mtime < 1) {
        RemoteFileSystem& remote = m_ctx.site().transferFileSystem();
        const RemoteProtocol& protocol = remote.protocol();
        QCoro::Task<Result<wire::RemoteStatInfo>> stating = remote.stat(entry.path);
        Result<wire::RemoteStatInfo> stat = co_await std::move(stating);
        if (!self || !m_ctx.alive())
            co_return;
        if (stat) {
            size = stat->sizeBytes;
            mtime = stat->modifiedEpochMs;
        } else {
            m_ctx.site().transferEnvironment().logError(LogKind::SshError,
                                                        protocol.statFailed + stat.error().message);
        }
    }
    // Tested before the memory question, so a file that reaches both limits takes the streaming
    // path and the user is not asked about buffering.
    if (size >= m_thresholds.resumableBytes) {
        QCoro::Task<void> large = downloadLarge(entry, size, mtime, batch);
        co_await std::move(large);
        co_return;
    }
    if (size >= m_thresholds.questionBytes) {
        QCoro::Task<std::optional<bool>> asking = askYesNo(
            m_ctx.dialogParent(), QStringLiteral("Large download"),
            QStringLiteral("This download will buffer the file in memory before saving.\n\nFile: ") +
                entry.name + QStringLiteral("\nSize: ") + formatBytes(size) + QStringLiteral("\n\nContinue?"),
            QStringLiteral("Cancel"), QStringLiteral("Download"));
        const std::optional<bool> answer = co_await std::move(asking);
        // A dialog that ends without an answer counts like Cancel. Nothing is recorded, so a
        // single file's row disappears without a notice.
        if (!self || !m_ctx.alive() || answer != true)
            co_return;
    }
    if (announce)
        m_ctx.say(QStringLiteral("Downloading ") + entry.name + QStringLiteral("..."));
    QCoro::Task<Result<QByteArray>> reading = readRemoteFile(entry.path);
    Result<QByteArray> bytes = co_await std::move(reading);
    if (!self || !m_ctx.alive())
        co_return;
    if (!bytes) {
        m_ctx.site().transferEnvironment().logError(LogKind::SshError, QStringLiteral("Download failed: ") +
                                                                           bytes.error().message);
        // The log keeps the raw error text; the user gets the friendlier wording.
        failed(friendlyErrorMessage(bytes.error(), FileActivity::Download));
        co_return;
    }
    // Passed by pointer into the saving coroutine, which is sound because this frame is suspended
    // until that one has finished.
    QString why;
    QByteArray content = std::move(*bytes);
    // No conditional expression in a coroutine: GCC 12 may destroy its temporary twice.
    std::optional<QString> into = batch->downloads;
    QCoro::Task<std::optional<QString>> saving = saveToDownloads(std::move(content), entry.name, into, &why);
    const std::optional<QString> saved = co_await std::move(saving);
    if (!self || !m_ctx.alive())
        co_return;
    if (!saved) {
        // Stays empty when there was no folder or no free name, and then there is no detail to
        // log.
        if (!why.isEmpty())
            m_ctx.site().transferEnvironment().logError(LogKind::SshError,
                                                        QStringLiteral("Saving download failed: ") + why);
        failed(QStringLiteral("Could not save to Downloads."));
        co_return;
    }
    batch->savedTo(*saved, entry.name);
}

// Gives the path of the saved file, or none. The reason is put into why only when an open or a
// write failed.
QCoro::Task<std::optional<QString>> FileDownloads::saveToDownloads(QByteArray bytes, QString name,
                                                                   std::optional<QString> dir, QString* why)
{
    if (!dir)
        co_return std::nullopt;
    // The file is made here and now (never opened if it exists), so two downloads of one name
    // never write into the same file. The file's own name is tried first without looking: a
    // file or folder of that name makes the try fail, and only then are the free names looked
    // for; a missing folder is made when a try finds it missing. Each of thousands of files so
    // costs the calls that make and write it, no more.
    bool lookFirst = false;
    // Limits the folder creation to one try. If the folder still cannot be used, the next failed
    // open ends with its error instead of looping.
    bool folderMade = false;
    // Counts only the tries that lost a name after looking. If "a.txt" exists, the first open
    // fails and switches looking on with attempt still 0; if the next free name is taken between
    // the look and the open, attempt becomes 1, and at 8 the save gives up.
    for (int attempt = 0; attempt < 8;) {
        // Claimed paths count as taken from the first try on. The target of a running large
        // download may not exist on disk yet, so opening the file would not reveal the clash.
        const std::optional<QString> path = freeDownloadPath(*dir, name, [lookFirst](const QString& p) {
            return ActiveDownloadPaths::isClaimed(p) || (lookFirst && QFileInfo::exists(p));
        });
        if (!path)
            co_return std::nullopt;
        std::optional<QString> failed;
        {
            // The inner block closes the file before writeWhole gets the same path and before a
            // failed file is removed.
            QFile f(*path);
            if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                if (QFileInfo::exists(*path)) {
                    if (lookFirst)
                        ++attempt;
                    lookFirst = true;
                    continue;
                }
                if (!folderMade && !QFileInfo(*dir).isDir()) {
                    folderMade = true;
                    QDir().mkpath(*dir);
                    continue;
                }
                *why = f.errorString();
                co_return std::nullopt;
            }
            // The new file is already the complete result for empty content.
            if (bytes.isEmpty())
                co_return path;
            if (bytes.size() <= inlineWriteBytes)
                failed = PartFileWriter::writeAll(f, bytes);
        }
        // No value means that the content was not written inline; an empty text means success, any
        // other text is the error. So 65536 bytes are done by now, while 65537 bytes go to
        // writeWhole.
        if (!failed) {
            QCoro::Task<QString> writing = PartFileWriter::writeWhole(*path, std::move(bytes));
            failed = co_await std::move(writing);
        }
        if (!failed->isEmpty()) {
            *why = *failed;
            // A half-written file must not stay under the final name, where it would look like a
            // finished download.
            QFile::remove(*path);
            co_return std::nullopt;
        }
        co_return path;
    }
    co_return std::nullopt;
}

namespace {

// A free name in the Downloads folder, none when the folder cannot be used. A part file of an
// earlier attempt does not take the name: the same name comes back and the part is found. A
// running download's target or part does.
std::optional<QString> largeDownloadTarget(const QString& name)
{
    const std::optional<QString> dir = downloadsDirectory();
    if (!dir)
        return std::nullopt;
    // Succeeds when the folder already exists. The result is not checked, because a folder that
    // could not be made shows up at the first write into it.
    QDir().mkpath(*dir);
    return freeDownloadPath(*dir, name, [](const QString& p) {
        return QFileInfo::exists(p) || ActiveDownloadPaths::isClaimed(p) ||
               ActiveDownloadPaths::isClaimed(partPathFor(p));
    });
}

// The part file open for writing at the offset, or the text of why not.
std::optional<QString> openPartAt(QFile& file, qint64 offset)
{
    // ReadWrite creates a missing file but keeps the content of an existing one; WriteOnly alone
    // would truncate it and lose the bytes to resume from.
    if (!file.open(QIODevice::ReadWrite))
        return QStringLiteral("Could not write to Downloads.");
    // The offset was measured before the user answered, so the file may have shrunk since. Seeking
    // past its end would leave a gap in the content.
    if (file.size() < offset)
        return QStringLiteral("Cannot resume: local file shorter than requested offset (") +
               QString::number(file.size()) + QStringLiteral(" < ") + QString::number(offset) +
               QLatin1Char(')');
    if (!file.seek(offset))
        return QStringLiteral("Could not write to Downloads.");
    return std::nullopt;
}

// Where the target and its part stay claimed while the download runs.
struct Claim
{
    QString a, b;
    Claim(QString target, QString part) : a(std::move(target)), b(std::move(part))
    {
        ActiveDownloadPaths::claim(a);
        ActiveDownloadPaths::claim(b);
    }
    ~Claim()
    {
        ActiveDownloadPaths::release(a);
        ActiveDownloadPaths::release(b);
    }
    // A copy would release both paths a second time, freeing the names while the download still
    // uses them.
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
};

} // namespace

// How the stream of a resumable download went; the stream's handlers hold it too.
struct FileDownloads::LargeRun
{
    // Set by the dialog's cancel button. It takes precedence over an error text in the final
    // message.
    bool paused = false;
    // Set when a handler ends the stream over a mismatch or a write failure; events that arrive
    // later are then ignored.
    bool stopped = false;
    std::optional<QString> errorText;
    // The kind of a failure the server or the library reported; none for our own texts.
    std::optional<ErrorKind> errorKind;
    // Bytes handed to the writer, the resumed part included. They drive the progress figures and
    // may be ahead of what is on disk.
    qint64 written = 0;
    // The expected place in the remote file, compared with the count that the stream reports.
    qint64 position = 0;
};

// One resumable download from the choice of its file to the message that ends it.
struct FileDownloads::LargeDownload
{
    RemoteEntry entry;
    qint64 size = 0;
    qint64 mtime = 0;
    QString target;
    QString part;
    QString sidecar;
    qint64 offset = 0;
    // The dialog deletes itself when closed, so it may be gone while the download goes on.
    QPointer<TransferProgressDialog> shown;
    // Shared because the button and stream handlers keep it too, and may be called when this
    // structure no longer exists.
    std::shared_ptr<LargeRun> run = std::make_shared<LargeRun>();
    // Fired when the stream ended, failed, was stopped or the user paused.
    std::shared_ptr<OneShot> finished = std::make_shared<OneShot>();
    // Holds the part file only until receiveChunks moves it into the writer; it is still set later
    // if the stream never started.
    std::unique_ptr<QFile> file;
    // From the stream's start on the part file is written off the UI thread.
    std::unique_ptr<PartFileWriter> writer;
    // Declared after the writer and so destroyed before it: the chunk handler holds a bare pointer
    // to the writer.
    ChunkStream stream;
    // Told how it ended; its notice says so.
    std::shared_ptr<Batch> batch;
};

// The steps depend on their order: claim the names, choose the offset, write the sidecar, show the
// progress, receive, close, judge. The helpers get the state by reference, which holds because it
// lives in this frame and each helper is awaited here.
QCoro::Task<void> FileDownloads::downloadLarge(RemoteEntry entry, qint64 size, qint64 mtime,
                                               std::shared_ptr<Batch> batch)
{
    const std::optional<QString> target = largeDownloadTarget(entry.name);
    if (!target) {
        batch->failedWith(QStringLiteral("Could not access Downloads folder."));
        co_return;
    }
    LargeDownload d;
    d.batch = std::move(batch);
    d.entry = std::move(entry);
    d.size = size;
    d.mtime = mtime;
    d.target = *target;
    d.part = partPathFor(*target);
    d.sidecar = sidecarPathFor(*target);
    // Nothing suspends between choosing the name and claiming it, so another download on this
    // thread cannot pick the same one. The claim lasts until this coroutine ends.
    const Claim claim(d.target, d.part);

    // Host, path, size and modified time identify the remote file. A part file is resumed only if
    // its sidecar matches them.
    const QJsonObject expected = resumeMeta(m_ctx.site().transferHost(), d.entry.path, size, mtime);
    QCoro::Task<bool> deciding = chooseResumeOffset(d, expected);
    if (!co_await std::move(deciding))
        co_return;
    // Written after the offset is chosen, since that step reads the old sidecar and may delete it,
    // and before any data arrives, so that an interrupted part file can be matched later.
    if (const Result<void> written = writeResumeMeta(expected, d.sidecar); !written) {
        d.batch->failedWith(QStringLiteral("Could not write to Downloads."));
        co_return;
    }
    if (!m_ctx.alive())
        co_return;

    showLargeProgress(d);
    d.file = std::make_unique<QFile>(d.part);
    // A failure is recorded instead of returned at once, so the usual closing steps still end the
    // dialog and report the error. showLargeProgress has to come first, as it also sets the
    // starting counters.
    d.run->errorText = openPartAt(*d.file, d.offset);
    QCoro::Task<bool> receiving = receiveChunks(d);
    if (!co_await std::move(receiving))
        co_return;
    QCoro::Task<bool> closing = closePartFile(d);
    if (!co_await std::move(closing))
        co_return;
    finishLargeDownload(d);
}

// Gives false when the download should end without a message, true when d.offset is ready. For a
// remote size of 1000, a matching part of 400 can resume at 400, an empty part starts at 0 without
// a question, and a part of 1000 or more has to be restarted or left.
QCoro::Task<bool> FileDownloads::chooseResumeOffset(LargeDownload& d, QJsonObject expected)
{
    const QPointer<TransferContext> self(&m_ctx);
    d.offset = 0;
    if (!QFileInfo(d.part).isFile())
        co_return true;
    const qint64 partLength = fileLength(d.part);
    const VaultHost host = m_ctx.site().transferHost();
    if (partLength > 0 && partLength < d.size &&
        resumeMetaMatches(host.kind(), readResumeMeta(d.sidecar), expected)) {
        QCoro::Task<std::optional<bool>> asking = askYesNo(
            m_ctx.dialogParent(), QStringLiteral("Resume download?"),
            QStringLiteral("A partial download was found.\n\nFile: ") + d.entry.name +
                QStringLiteral("\nRemote size: ") + formatBytes(d.size) + QStringLiteral("\nDownloaded: ") +
                formatBytes(partLength) + QStringLiteral("\n\nResume from where you left off?"),
            QStringLiteral("Restart"), QStringLiteral("Resume"));
        const std::optional<bool> answer = co_await std::move(asking);
        if (!self || !m_ctx.alive())
            co_return false;
        // Anything other than a yes means restart here: the partial data is deleted and the offset
        // stays 0.
        if (answer == true) {
            d.offset = partLength;
        } else {
            deleteFileIfExists(d.part);
            deleteFileIfExists(d.sidecar);
        }
        co_return true;
    }
    if (partLength <= 0)
        co_return true;
    // Only the wording is chosen here. Either way the part cannot be continued, and without a yes
    // it is kept and the download ends.
    const QString text =
        !m_ctx.site().transferFileSystem().protocol().resumesWithoutModifiedTime && d.mtime <= 0
            ? QStringLiteral("A partial download exists but the server did not provide a reliable modified "
                             "time, so resume is disabled to prevent corruption.\n\nRestart and delete the "
                             "partial file?")
            : QStringLiteral("A partial download exists but cannot be safely resumed (remote file may have "
                             "changed).\n\nRestart and delete the partial file?");
    QCoro::Task<std::optional<bool>> asking =
        askYesNo(m_ctx.dialogParent(), QStringLiteral("Restart download?"), text, QStringLiteral("Cancel"),
                 QStringLiteral("Delete & Restart"));
    const std::optional<bool> answer = co_await std::move(asking);
    if (!self || !m_ctx.alive() || answer != true)
        co_return false;
    // The part has to go because opening it does not truncate. If 1000 new bytes were written over
    // an old part of 1200, its length would stay 1200 and fail the final check.
    deleteFileIfExists(d.part);
    deleteFileIfExists(d.sidecar);
    co_return true;
}

void FileDownloads::showLargeProgress(LargeDownload& d)
{
    auto* dialog =
        new TransferProgressDialog(QStringLiteral("Downloading ") + d.entry.name, m_ctx.dialogParent());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    d.shown = dialog;
    dialog->setStatus(d.offset < 1 ? QStringLiteral("Starting...") : QStringLiteral("Resuming..."));
    // Without a known size there is no fraction, which also avoids dividing by zero. Resuming at
    // 250 of 1000 starts the bar at 0.25.
    dialog->setFraction(
        d.size >= 1 ? std::optional<double>(static_cast<double>(d.offset) / static_cast<double>(d.size))
                    : std::nullopt);
    dialog->setFigures(formatBytes(d.offset) + QStringLiteral(" / ") + formatBytes(d.size));
    if (d.offset > 0)
        dialog->setNote(QStringLiteral("Resumed from ") + formatBytes(d.offset));
    dialog->open();

    // Both counters start at the offset, because the stream's own count is compared with a
    // position in the whole file, not with the bytes of this run.
    d.run->written = d.offset;
    d.run->position = d.offset;
    // closePartFile takes the entry out again; otherwise the list would keep growing with finished
    // downloads.
    m_ctx.cutOnClose().append(d.finished);
    // The handler copies the shared pointers and not the download itself, as a click may come
    // late. It only marks the pause and wakes the waiting coroutine; closePartFile then cancels
    // the stream.
    QObject::connect(dialog->cancelButton(), &QPushButton::clicked, &m_ctx,
                     [run = d.run, finished = d.finished, shown = d.shown] {
                         run->paused = true;
                         finished->fire();
                         if (shown)
                             shown->finish();
                     });
}

// False means only that the context is gone. Failures are left in the run and give true, so that
// closing and reporting still happen.
QCoro::Task<bool> FileDownloads::receiveChunks(LargeDownload& d)
{
    const QPointer<TransferContext> self(&m_ctx);
    if (d.run->errorText || d.run->paused)
        co_return true;
    QCoro::Task<Result<ChunkStream>> opening =
        m_ctx.site().transferFileSystem().readChunks(d.entry.path, d.offset, m_thresholds.chunkBytes);
    Result<ChunkStream> opened = co_await std::move(opening);
    if (!self)
        co_return false;
    if (!opened) {
        d.run->errorText = opened.error().message.trimmed().isEmpty()
                               ? QStringLiteral("Download stream unavailable.")
                               : opened.error().message;
        d.run->errorKind = opened.error().kind;
        co_return true;
    }
    // The user may pause while the stream is being opened. It is then dropped without a listener,
    // and closePartFile closes the file directly.
    if (d.run->paused)
        co_return true;
    d.stream = std::move(opened).value();
    // The writer takes over the file, so d.file is null from here on.
    d.writer = std::make_unique<PartFileWriter>(std::move(d.file));
    listenToChunks(d);
    // Suspends until a handler or the cancel button fires the one-shot. The outcome is read from
    // the run, not from this wait.
    QCoro::Task<void> waiting = d.finished->wait();
    co_await std::move(waiting);
    co_return static_cast<bool>(self);
}

void FileDownloads::listenToChunks(LargeDownload& d)
{
    // The bare pointers rely on downloadLarge's frame, which owns the stream and the writer while
    // it waits.
    NativeStream<wire::DownloadChunkEvent>* raw = d.stream.get();
    PartFileWriter* out = d.writer.get();
    auto shownAt = std::make_shared<QElapsedTimer>();
    const qint64 size = d.size;
    const RemoteProtocol* protocol = &m_ctx.site().transferFileSystem().protocol();
    raw->listen(
        &m_ctx,
        [run = d.run, finished = d.finished, size, raw, out, shown = d.shown,
         shownAt](const wire::DownloadChunkEvent& event) {
            // Events may still arrive after a pause or a stop; they must not add data or replace
            // the recorded reason.
            if (run->paused || run->stopped)
                return;
            // The reason is stored before the one-shot fires, because the woken coroutine reads
            // it.
            const auto stop = [&](const QString& why) {
                run->errorText = why;
                run->stopped = true;
                raw->cancel();
                finished->fire();
            };
            // A total below 1 is taken as unknown and not compared. If 1000 bytes were expected
            // and the stream reports 1200, the file is no longer the one the sidecar describes.
            if (event.totalBytes >= 1 && event.totalBytes != size) {
                stop(QStringLiteral("Remote file size changed during download."));
                return;
            }
            // Success here only ends the wait; whether the file is complete is decided later from
            // the length of the part file.
            if (event.done) {
                if (!event.success) {
                    run->errorText = event.error && !event.error->isEmpty()
                                         ? *event.error
                                         : QStringLiteral("The server gave no reason.");
                    run->errorKind = nativeErrorKind(event.errorKind);
                }
                finished->fire();
                return;
            }
            if (event.chunk.isEmpty())
                return;
            // Advanced before the comparison, since the reported count includes this chunk. From
            // position 400, a chunk of 100 must come with 500; a report of 600 means that 100
            // bytes are missing. A count below 1 is not compared.
            run->position += event.chunk.size();
            if (event.bytesReceived >= 1 && event.bytesReceived != run->position) {
                stop(QStringLiteral("Download stream desync detected; aborting to prevent corruption."));
                return;
            }
            // Writing happens on another thread, so a failure shows up at a later chunk. One in
            // the last chunks is caught when closePartFile finishes the writer.
            if (out->failed()) {
                stop(QStringLiteral("Could not write to Downloads."));
                return;
            }
            out->append(event.chunk);
            run->written += event.chunk.size();
            // The figures change faster than anyone reads them: a few times a second.
            if (shown && (!shownAt->isValid() || shownAt->elapsed() >= progressGapMs)) {
                // Restarts the gap for the next update. The timer is invalid before its first
                // start, so the first chunk is shown at once.
                shownAt->start();
                shown->setStatus(QStringLiteral("Downloading..."));
                shown->setFraction(size >= 1 ? std::optional<double>(static_cast<double>(run->written) /
                                                                     static_cast<double>(size))
                                             : std::nullopt);
                shown->setFigures(formatBytes(run->written) + QStringLiteral(" / ") + formatBytes(size));
            }
        },
        [this, run = d.run, finished = d.finished, protocol](const Error& error) {
            m_ctx.site().transferEnvironment().logError(LogKind::SshError,
                                                        protocol->downloadStreamError + error.message);
            run->errorText = error.message;
            run->errorKind = error.kind;
            finished->fire();
        },
        [finished = d.finished] { finished->fire(); });
}

// Runs after success, failure and pause alike, and gives false only when the context is gone.
QCoro::Task<bool> FileDownloads::closePartFile(LargeDownload& d)
{
    const QPointer<TransferContext> self(&m_ctx);
    m_ctx.cutOnClose().removeAll(d.finished);
    // Cancelled before the writer is finished, so that no further chunk is appended to a closing
    // file.
    if (d.stream)
        d.stream->cancel();
    if (d.writer) {
        // What came is written before the part file is judged, also when paused.
        QCoro::Task<bool> closing = d.writer->finish();
        const bool allWritten = co_await std::move(closing);
        if (!self)
            co_return false;
        // An earlier error is kept, as it is closer to the cause than the write failure that
        // follows it.
        if (!allWritten && !d.run->errorText)
            d.run->errorText = QStringLiteral("Could not write to Downloads.");
    } else if (d.file) {
        d.file->close();
    }
    co_return true;
}

void FileDownloads::finishLargeDownload(LargeDownload& d)
{
    LargeRun& run = *d.run;
    if (!run.paused && !run.stopped && !run.errorText && m_ctx.alive()) {
        const qint64 length = fileLength(d.part);
        // The part is moved to its final name only at the exact length. With 900 of 1000 bytes,
        // the part and its sidecar stay, so that a later attempt can offer to resume.
        if (length == d.size) {
            if (const Result<void> moved = finalizePartFile(d.part, d.target); moved)
                deleteFileIfExists(d.sidecar);
            else
                run.errorText = moved.error().message;
        } else {
            run.errorText = QStringLiteral("Download incomplete (expected ") + formatBytes(d.size) +
                            QStringLiteral(", got ") + formatBytes(length) + QStringLiteral(").");
        }
    }
    if (d.shown)
        d.shown->finish();
    // Tested before the error, so a write failure found while closing does not replace the pause
    // message. The batch is told nothing, and a paused single download leaves no row.
    if (run.paused) {
        m_ctx.say(QStringLiteral("Download paused. You can resume later."));
    } else if (run.errorText) {
        // Logged as well: a download cut by the network or the tunnel leaves more than a toast.
        m_ctx.site().transferEnvironment().logError(LogKind::SshError,
                                                    QStringLiteral("Download of ") + d.entry.path +
                                                        QStringLiteral(" failed: ") + *run.errorText);
        // Only errors from the server or the library have a kind to translate. Texts made here,
        // such as the size mismatch, are already meant for the user and are passed on unchanged.
        d.batch->failedWith(run.errorKind ? friendlyErrorMessage(makeError(*run.errorKind, *run.errorText),
                                                                 QStringLiteral("Download of ") +
                                                                     d.entry.name + QStringLiteral(" failed"))
                                          : *run.errorText);
    } else {
        d.batch->savedTo(d.target, d.entry.name);
    }
}

} // namespace velkor
