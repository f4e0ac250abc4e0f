#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <qcorotask.h>

#include "core/Result.h"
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
    // The positions in transfers() in the order their entries were added or replaced.
    const QList<qsizetype>& transferChanges() const { return m_changes; }
    // Names this session's list apart from every other one of the process.
    quint64 transferSource() const { return m_source; }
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
    using OpenedBatch = Result<NativeStreamPtr<wire::TransferProgressEvent>>;
    QCoro::Task<OpenedBatch> openUploadBatch(QStringList locals, QStringList remotes);
    // Takes in the reports of one opened batch of `files` files until each is done, or the stream
    // errs or ends; false when no later batch may follow.
    // `row` is the panel's row of the whole upload (0: none).
    QCoro::Task<bool> runUploadBatch(OpenedBatch opened, qsizetype files, quint64 row, bool* anyDone,
                                     bool* allWritten);
    // A file the server did not take: its reason goes to the log (the first ones of an upload; a
    // summary tells the rest) and into the upload's row.
    void noteFailedFile(const TransferEvent& event, quint64 row);
    void throttledRefresh();
    QCoro::Task<void> refreshBesideTerminal();
    void startRefresh();
    // The progress reports changed: the panel hears of it at most every so often, and at once
    // when a batch ends.
    void progressChanged();
    void flushProgress();

    TransferContext& m_ctx;
    QList<TransferEvent> m_transfers;
    QHash<QString, qsizetype> m_transferIndex; // key -> position in m_transfers
    QList<qsizetype> m_changes;
    quint64 m_source;
    int m_busy = 0;
    QSet<QString> m_overwriteAllowed; // "Overwrite this session" answered
    std::unique_ptr<TransferQueue> m_uploads;
    NativeStreamPtr<wire::TransferProgressEvent> m_uploadStream;
    // The running batch's completion, and whether a switch cut it.
    std::shared_ptr<OneShot> m_batchDone;
    std::shared_ptr<bool> m_batchCut;
    bool m_cutPending = false;           // cut while the next stream was being opened
    std::function<void()> m_releaseBusy; // gives back the running upload's busy mark, once
    QString m_refreshFailure;
    int m_planProgressDelayMs = 400;
    QElapsedTimer m_lastRefresh;
    bool m_terminalRefreshRunning = false;
    bool m_terminalRefreshAgain = false;
    std::unique_ptr<QTimer> m_refreshTimer;
    QElapsedTimer m_lastProgress;
    std::unique_ptr<QTimer> m_progressTimer;
};

} // namespace velkor
