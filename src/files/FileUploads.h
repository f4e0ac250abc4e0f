#pragma once

#include <memory>
#include <optional>

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <qcorotask.h>

#include "files/TransferEvent.h"
#include "files/UploadPlan.h"
#include "native/NativeStream.h"

class QTimer;

namespace velkor {

class OneShot;
class TransferContext;
class TransferQueue;

// The uploads of one session, one at a time (a second one waits for the first): the overwrite
// question, the folders to make, the files in batches of the transfer width, their progress
// reports, and listing refreshes as files arrive.
class FileUploads
{
public:
    explicit FileUploads(TransferContext& context);
    ~FileUploads();
    FileUploads(const FileUploads&) = delete;
    FileUploads& operator=(const FileUploads&) = delete;

    const QList<TransferEvent>& transfers() const { return m_transfers; }
    int busyCount() const { return m_busy; }
    bool running() const;

    // `refreshFailure` is the notice when the listing after the upload cannot be refreshed.
    QCoro::Task<void> uploadLocalPaths(QStringList localPaths, QString target, QString refreshFailure);
    QCoro::Task<bool> uploadLocalFileAs(QString localPath, QString remotePath);

    // Nothing more starts; the running stream is cut.
    void stop();
    // The user left the session: the stream being read is cut, and the upload that waits for it
    // ends there (no later batch starts) and gives back its busy mark.
    void cancelStream();
    // How long a folder walk runs before its progress shows.
    void setPlanProgressDelay(int ms) { m_planProgressDelayMs = ms; }

private:
    QCoro::Task<void> runUpload(QStringList localPaths, QString target, QString asName,
                                std::shared_ptr<bool> written, QString refreshFailure);
    // The plan, walked off the UI thread; a long walk shows its progress and can be cancelled.
    QCoro::Task<std::optional<UploadPlan>> planOffThread(QStringList localPaths);
    QCoro::Task<bool> confirmOverwrite(const UploadPlan& plan, QString target);
    QCoro::Task<bool> createFolders(QStringList folders);
    QCoro::Task<bool> runUploadBatch(QStringList locals, QStringList remotes, bool* anyDone,
                                     bool* allWritten);
    void throttledRefresh();
    void startRefresh();
    // The progress reports changed: the panel hears of it at most every so often, and at once
    // when a batch ends.
    void progressChanged();
    void flushProgress();

    TransferContext& m_ctx;
    QList<TransferEvent> m_transfers;
    QHash<QString, qsizetype> m_transferIndex; // key -> position in m_transfers
    int m_busy = 0;
    QSet<QString> m_overwriteAllowed; // "Overwrite this session" answered
    std::unique_ptr<TransferQueue> m_uploads;
    NativeStreamPtr<wire::TransferProgressEvent> m_uploadStream;
    // The running batch's completion, and whether a switch cut it.
    std::shared_ptr<OneShot> m_batchDone;
    std::shared_ptr<bool> m_batchCut;
    bool m_cutPending = false; // cut while the next stream was being opened
    QString m_refreshFailure;
    int m_planProgressDelayMs = 400;
    QElapsedTimer m_lastRefresh;
    std::unique_ptr<QTimer> m_refreshTimer;
    QElapsedTimer m_lastProgress;
    std::unique_ptr<QTimer> m_progressTimer;
};

} // namespace velkor
