#include "files/FileDownloads.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QPushButton>

#include "core/logs/GuardedRun.h"
#include "files/BrowserErrors.h"
#include "files/OneShot.h"
#include "files/PartFileWriter.h"
#include "files/RemoteFileSystem.h"
#include "files/TransferContext.h"
#include "files/TransferProgressDialog.h"
#include "files/TransferQuestions.h"
#include "files/TransferQueue.h"
#include "sessions/WorkspaceState.h"
#include "widgets/FormatBytes.h"

namespace velkor {

namespace {

constexpr qint64 progressGapMs = 100;

} // namespace

// The files of one "Download selected": thousands of small files give one notice at the end, not
// one per file.
struct FileDownloads::Batch
{
    QPointer<TransferContext> ctx;
    qsizetype left = 0;
    qsizetype saved = 0;
    qsizetype failed = 0;
    QString folder;
    QString firstFailure;

    void savedTo(const QString& path)
    {
        ++saved;
        if (folder.isEmpty())
            folder = QFileInfo(path).absolutePath();
    }
    void failedWith(const QString& message)
    {
        ++failed;
        if (firstFailure.isEmpty())
            firstFailure = message;
    }
    void finishOne()
    {
        if (--left > 0 || !ctx || (saved == 0 && failed == 0))
            return;
        const QString count = QString::number(saved);
        if (failed == 0) {
            ctx->say(QStringLiteral("Saved ") + count + QStringLiteral(" files to: ") + folder);
        } else if (saved == 0) {
            ctx->say(QString::number(failed) + QStringLiteral(" downloads failed: ") + firstFailure, true);
        } else {
            ctx->say(QStringLiteral("Saved ") + count + QStringLiteral(" of ") +
                         QString::number(saved + failed) + QStringLiteral(" files to: ") + folder +
                         QStringLiteral("; ") + QString::number(failed) + QStringLiteral(" failed: ") +
                         firstFailure,
                     true);
        }
    }
};

FileDownloads::FileDownloads(TransferContext& context)
    : m_ctx(context), m_downloads(std::make_unique<TransferQueue>([&context] {
          return context.site().transferEnvironment().maxConcurrentTransfers();
      }))
{}

FileDownloads::~FileDownloads() = default;

int FileDownloads::running() const
{
    return m_downloads->runningJobs();
}

void FileDownloads::stop()
{
    m_downloads->stop();
}

QCoro::Task<void> FileDownloads::enqueueDownload(RemoteEntry entry, bool announce)
{
    if (m_ctx.closed())
        co_return;
    if (announce && (m_downloads->runningJobs() >= m_downloads->limit() || m_downloads->queuedJobs() > 0))
        m_ctx.say(QStringLiteral("Queued: ") + entry.name);
    const QPointer<TransferContext> self(&m_ctx);
    TransferQueue::Job job = [this, self, entry, announce]() -> QCoro::Task<void> {
        if (!self)
            return []() -> QCoro::Task<void> { co_return; }();
        return downloadRemoteFile(entry, announce, nullptr);
    };
    QCoro::Task<void> queued = m_downloads->enqueue(std::move(job));
    co_await std::move(queued);
}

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
    if (files.size() == 1) {
        spawn(enqueueDownload(files.first(), false));
        return;
    }
    auto batch = std::make_shared<Batch>();
    batch->ctx = &m_ctx;
    batch->left = files.size();
    for (const RemoteEntry& e : files)
        spawn(enqueueInBatch(e, batch));
}

QCoro::Task<void> FileDownloads::enqueueInBatch(RemoteEntry entry, std::shared_ptr<Batch> batch)
{
    if (m_ctx.closed())
        co_return;
    const QPointer<TransferContext> self(&m_ctx);
    TransferQueue::Job job = [this, self, entry, batch]() -> QCoro::Task<void> {
        if (!self)
            return []() -> QCoro::Task<void> { co_return; }();
        return downloadRemoteFile(entry, false, batch);
    };
    QCoro::Task<void> queued = m_downloads->enqueue(std::move(job));
    co_await std::move(queued);
}

QCoro::Task<Result<QByteArray>> FileDownloads::readRemoteFile(QString path)
{
    QCoro::Task<Result<QByteArray>> reading = m_ctx.site().transferFileSystem().read(std::move(path));
    co_return co_await std::move(reading);
}

QCoro::Task<void> FileDownloads::downloadRemoteFile(RemoteEntry entry, bool announce,
                                                    std::shared_ptr<Batch> batch)
{
    const QPointer<TransferContext> self(&m_ctx);
    // Every way out counts the file as finished for its batch.
    struct Finish
    {
        std::shared_ptr<Batch> batch;
        ~Finish()
        {
            if (batch)
                batch->finishOne();
        }
    } finish{batch};
    const auto failed = [this, &batch](const QString& message) {
        if (batch)
            batch->failedWith(message);
        else
            m_ctx.say(message, true);
    };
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
    if (size >= m_thresholds.resumableBytes) {
        QCoro::Task<void> large = downloadLarge(entry, size, mtime);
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
        failed(friendlyErrorMessage(bytes.error().message, FileActivity::Download));
        co_return;
    }
    QString why;
    QByteArray content = std::move(*bytes);
    QCoro::Task<std::optional<QString>> saving = saveToDownloads(std::move(content), entry.name, &why);
    const std::optional<QString> saved = co_await std::move(saving);
    if (!self || !m_ctx.alive())
        co_return;
    if (!saved) {
        if (!why.isEmpty())
            m_ctx.site().transferEnvironment().logError(LogKind::SshError,
                                                        QStringLiteral("Saving download failed: ") + why);
        failed(QStringLiteral("Could not save to Downloads."));
        co_return;
    }
    if (batch)
        batch->savedTo(*saved);
    else
        m_ctx.say(QStringLiteral("Saved to: ") + *saved);
}

QCoro::Task<std::optional<QString>> FileDownloads::saveToDownloads(QByteArray bytes, QString name,
                                                                   QString* why)
{
    const std::optional<QString> dir = downloadsDirectory();
    if (!dir)
        co_return std::nullopt;
    QDir().mkpath(*dir);
    // The file is made here and now (never opened if it exists), so two downloads of one name
    // never write into the same file; its content is written off the UI thread.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::optional<QString> path = freeDownloadPath(*dir, name, [](const QString& p) {
            return QFileInfo::exists(p) || ActiveDownloadPaths::isClaimed(p);
        });
        if (!path)
            co_return std::nullopt;
        {
            QFile f(*path);
            if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                if (QFileInfo::exists(*path))
                    continue;
                *why = f.errorString();
                co_return std::nullopt;
            }
        }
        if (bytes.isEmpty())
            co_return path;
        QCoro::Task<QString> writing = PartFileWriter::writeWhole(*path, std::move(bytes));
        const QString failed = co_await std::move(writing);
        if (!failed.isEmpty()) {
            *why = failed;
            QFile::remove(*path);
            co_return std::nullopt;
        }
        co_return path;
    }
    co_return std::nullopt;
}

QCoro::Task<void> FileDownloads::downloadLarge(RemoteEntry entry, qint64 size, qint64 mtime)
{
    const QPointer<TransferContext> self(&m_ctx);
    const VaultHost host = m_ctx.site().transferHost();
    const RemoteProtocol& protocol = m_ctx.site().transferFileSystem().protocol();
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
        m_ctx.say(QStringLiteral("Could not access Downloads folder."), true);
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
            QCoro::Task<std::optional<bool>> asking = askYesNo(
                m_ctx.dialogParent(), QStringLiteral("Resume download?"),
                QStringLiteral("A partial download was found.\n\nFile: ") + entry.name +
                    QStringLiteral("\nRemote size: ") + formatBytes(size) + QStringLiteral("\nDownloaded: ") +
                    formatBytes(partLength) + QStringLiteral("\n\nResume from where you left off?"),
                QStringLiteral("Restart"), QStringLiteral("Resume"));
            const std::optional<bool> answer = co_await std::move(asking);
            if (!self || !m_ctx.alive())
                co_return;
            if (answer == true) {
                offset = partLength;
            } else {
                deleteFileIfExists(part);
                deleteFileIfExists(sidecar);
            }
        } else if (partLength > 0) {
            const QString text =
                !protocol.resumesWithoutModifiedTime && mtime <= 0
                    ? QStringLiteral(
                          "A partial download exists but the server did not provide a reliable modified "
                          "time, so resume is disabled to prevent corruption.\n\nRestart and delete the "
                          "partial file?")
                    : QStringLiteral(
                          "A partial download exists but cannot be safely resumed (remote file may have "
                          "changed).\n\nRestart and delete the partial file?");
            QCoro::Task<std::optional<bool>> asking =
                askYesNo(m_ctx.dialogParent(), QStringLiteral("Restart download?"), text,
                         QStringLiteral("Cancel"), QStringLiteral("Delete & Restart"));
            const std::optional<bool> answer = co_await std::move(asking);
            if (!self || !m_ctx.alive() || answer != true)
                co_return;
            deleteFileIfExists(part);
            deleteFileIfExists(sidecar);
        }
    }
    if (const Result<void> written = writeResumeMeta(expected, sidecar); !written) {
        m_ctx.say(QStringLiteral("Could not write to Downloads."), true);
        co_return;
    }
    if (!m_ctx.alive())
        co_return;

    auto* dialog =
        new TransferProgressDialog(QStringLiteral("Downloading ") + entry.name, m_ctx.dialogParent());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<TransferProgressDialog> shown(dialog);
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
    m_ctx.cutOnClose().append(finished);
    NativeStreamPtr<wire::DownloadChunkEvent> stream;
    QObject::connect(dialog->cancelButton(), &QPushButton::clicked, &m_ctx, [run, finished, shown] {
        run->paused = true;
        finished->fire();
        if (shown)
            shown->finish();
    });

    auto file = std::make_unique<QFile>(part);
    if (!file->open(QIODevice::ReadWrite)) {
        run->errorText = QStringLiteral("Could not write to Downloads.");
    } else if (file->size() < offset) {
        run->errorText = QStringLiteral("Cannot resume: local file shorter than requested offset (") +
                         QString::number(file->size()) + QStringLiteral(" < ") + QString::number(offset) +
                         QLatin1Char(')');
    } else if (!file->seek(offset)) {
        run->errorText = QStringLiteral("Could not write to Downloads.");
    }
    // From here on the part file is written off the UI thread.
    std::unique_ptr<PartFileWriter> writer;

    if (!run->errorText && !run->paused) {
        QCoro::Task<Result<ChunkStream>> opening =
            m_ctx.site().transferFileSystem().readChunks(entry.path, offset, m_thresholds.chunkBytes);
        Result<ChunkStream> opened = co_await std::move(opening);
        if (!self)
            co_return;
        if (!opened) {
            run->errorText = opened.error().message.trimmed().isEmpty()
                                 ? QStringLiteral("Download stream unavailable.")
                                 : opened.error().message;
        } else if (!run->paused) {
            stream = std::move(opened).value();
            NativeStream<wire::DownloadChunkEvent>* raw = stream.get();
            writer = std::make_unique<PartFileWriter>(std::move(file));
            PartFileWriter* out = writer.get();
            auto shownAt = std::make_shared<QElapsedTimer>();
            raw->listen(
                &m_ctx,
                [run, finished, size, raw, out, shown, shownAt](const wire::DownloadChunkEvent& event) {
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
                    if (out->failed()) {
                        stop(QStringLiteral("Could not write to Downloads."));
                        return;
                    }
                    out->append(event.chunk);
                    run->written += event.chunk.size();
                    // The figures change faster than anyone reads them: a few times a second.
                    if (shown && (!shownAt->isValid() || shownAt->elapsed() >= progressGapMs)) {
                        shownAt->start();
                        shown->setStatus(QStringLiteral("Downloading..."));
                        shown->setFraction(size >= 1
                                               ? std::optional<double>(static_cast<double>(run->written) /
                                                                       static_cast<double>(size))
                                               : std::nullopt);
                        shown->setFigures(formatBytes(run->written) + QStringLiteral(" / ") +
                                          formatBytes(size));
                    }
                },
                [this, run, finished, kind = &protocol](const Error& error) {
                    m_ctx.site().transferEnvironment().logError(LogKind::SshError,
                                                                kind->downloadStreamError + error.message);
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
    m_ctx.cutOnClose().removeAll(finished);
    if (stream)
        stream->cancel();
    if (writer) {
        // What came is written before the part file is judged, also when paused.
        QCoro::Task<bool> closing = writer->finish();
        const bool allWritten = co_await std::move(closing);
        if (!self)
            co_return;
        if (!allWritten && !run->errorText)
            run->errorText = QStringLiteral("Could not write to Downloads.");
    } else if (file) {
        file->close();
    }
    if (!run->paused && !run->stopped && !run->errorText && m_ctx.alive()) {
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
        m_ctx.say(QStringLiteral("Download paused. You can resume later."));
    else if (run->errorText)
        m_ctx.say(*run->errorText, true);
    else
        m_ctx.say(QStringLiteral("Saved to: ") + *target);
}

} // namespace velkor
