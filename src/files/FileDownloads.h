#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <qcorotask.h>

#include "core/Result.h"
#include "files/DownloadFiles.h"
#include "files/RemoteEntry.h"
#include "files/TransferQueue.h"

namespace velkor {

class TransferContext;

// The sizes that switch a download's way: a question above the first, chunks into a part file
// from the second on.
struct DownloadThresholds
{
    qint64 questionBytes = largeDownloadQuestionBytes;
    qint64 resumableBytes = resumableDownloadBytes;
    qint64 chunkBytes = downloadChunkBytes;
};

// The downloads of one session into the user's Downloads folder, through a queue of at most
// "transfer concurrency" jobs: small files through memory, large ones resumable through a part
// file and its sidecar.
class FileDownloads
{
public:
    explicit FileDownloads(TransferContext& context);
    ~FileDownloads();
    FileDownloads(const FileDownloads&) = delete;
    FileDownloads& operator=(const FileDownloads&) = delete;

    int running() const;
    void setThresholds(DownloadThresholds t) { m_thresholds = t; }

    QCoro::Task<void> enqueueDownload(RemoteEntry entry, bool announce);
    void downloadSelected(QList<RemoteEntry> entries);
    // The whole content of one remote file, for whoever needs it in memory.
    QCoro::Task<Result<QByteArray>> readRemoteFile(QString path);

    // Nothing more starts.
    void stop();

private:
    struct Batch;
    // The queue's job that downloads the entry, alone (no batch) or as one of a batch.
    TransferQueue::Job downloadJob(RemoteEntry entry, bool announce, std::shared_ptr<Batch> batch);
    // batch: one of several files chosen together, whose outcome the batch tells once for all.
    QCoro::Task<void> downloadRemoteFile(RemoteEntry entry, bool announce, std::shared_ptr<Batch> batch);
    // A file from resumableBytes on: through a part file that an earlier attempt may have begun.
    QCoro::Task<void> downloadLarge(RemoteEntry entry, qint64 size, qint64 mtime,
                                    std::shared_ptr<Batch> batch);
    // Its steps; a task that gives false found the session gone, one that gives true left the
    // outcome in the download's run.
    struct LargeRun;
    struct LargeDownload;
    // Resume, restart or stop: false stops (the user cancelled or the session went).
    QCoro::Task<bool> chooseResumeOffset(LargeDownload& d, QJsonObject expected);
    void showLargeProgress(LargeDownload& d);
    QCoro::Task<bool> receiveChunks(LargeDownload& d);
    void listenToChunks(LargeDownload& d);
    QCoro::Task<bool> closePartFile(LargeDownload& d);
    void finishLargeDownload(LargeDownload& d);
    QCoro::Task<std::optional<QString>> saveToDownloads(QByteArray bytes, QString name,
                                                        std::optional<QString> dir, QString* why);

    TransferContext& m_ctx;
    std::unique_ptr<TransferQueue> m_downloads;
    DownloadThresholds m_thresholds;
};

} // namespace velkor
