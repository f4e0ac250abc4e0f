#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <qcorotask.h>

#include "core/Result.h"
#include "files/DownloadFiles.h"
#include "files/RemoteEntry.h"
#include "files/TransferEvent.h"
#include "files/TransferSite.h"
#include "files/UploadPlan.h"
#include "native/NativeStream.h"

class QTimer;

namespace velkor {

class OneShot;
class TransferQueue;

// The transfers of one SFTP or FTP session: uploads (one at a time; a second one waits for the
// first), downloads through a queue of at most "transfer concurrency" jobs, resumable downloads of
// large files, deletes, and new files and folders. Progress reports of uploads are kept in
// transfers(); messages for the user come out as notice().
class FileTransfers final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileTransfers)

public:
    // The sizes that switch a download's way: a question above the first, chunks into a part file
    // from the second on.
    struct Thresholds
    {
        qint64 questionBytes = largeDownloadQuestionBytes;
        qint64 resumableBytes = resumableDownloadBytes;
        qint64 chunkBytes = downloadChunkBytes;
    };

    FileTransfers(TransferSite& site, QObject* parent);
    ~FileTransfers() override;

    const QList<TransferEvent>& transfers() const { return m_transfers; }
    int busyCount() const { return m_busy; }
    bool uploadRunning() const;
    int runningDownloads() const;
    void setThresholds(Thresholds t) { m_thresholds = t; }

    // ---- Uploads: the one way files reach the server. Local paths of files and folders (with
    // all they hold) go into the remote folder `target`; refreshes the listing as files arrive.
    QCoro::Task<void> uploadLocalPaths(QStringList localPaths, QString target);
    // One local file to the remote file `remotePath` whatever the local name (an edited copy back
    // to the file it came from), as one more upload of the queue; true when the server reported it
    // written.
    QCoro::Task<bool> uploadLocalFileAs(QString localPath, QString remotePath);

    // ---- Downloads into the user's Downloads folder.
    QCoro::Task<void> enqueueDownload(RemoteEntry entry, bool announce = true);
    void downloadSelected(QList<RemoteEntry> entries);
    // The whole content of one remote file, for whoever needs it in memory.
    QCoro::Task<Result<QByteArray>> readRemoteFile(QString path);

    // ---- Deletes (FTP), new files and folders.
    QCoro::Task<void> deleteRemoteEntry(RemoteEntry entry);
    QCoro::Task<void> deleteRemoteEntries(QList<RemoteEntry> entries);
    QCoro::Task<void> createRemoteFolder(QString parentPath);
    QCoro::Task<void> createRemoteFile(QString parentPath);

    // The session is closing: nothing more starts; running streams are cut.
    void close();

Q_SIGNALS:
    void changed();
    void notice(const QString& message, bool error);

private:
    QCoro::Task<void> runUpload(QStringList localPaths, QString target, QString asName,
                                std::shared_ptr<bool> written);
    QCoro::Task<bool> confirmOverwrite(const UploadPlan& plan, QString target);
    QCoro::Task<std::optional<RemoteFolderNames>> listNames(QString path, QString* why);
    QCoro::Task<bool> createFolders(QStringList folders);
    QCoro::Task<bool> runUploadBatch(QStringList locals, QStringList remotes, bool* anyDone,
                                     bool* allWritten);
    void throttledRefresh();
    QCoro::Task<void> refresh(QString failureMessage);

    QCoro::Task<void> downloadRemoteFile(RemoteEntry entry, bool announce);
    QCoro::Task<void> downloadLarge(RemoteEntry entry, qint64 size, qint64 mtime);
    std::optional<QString> saveToDownloads(const QByteArray& bytes, const QString& name, QString* why);

    QCoro::Task<Result<void>> ftpDeleteOne(RemoteEntry entry);
    // Types the delete lines of these entries into the terminal beside the panel (waiting `gapMs`
    // after each) and gives the paths the server's listing no longer holds.
    QCoro::Task<QSet<QString>> typeDeletes(QList<RemoteEntry> entries, int gapMs);
    QCoro::Task<void> deleteInTerminal(RemoteEntry entry);

    // The SFTP call with the trusted keys; on an unknown or changed server key asks the user once,
    // stores the answer and calls again.
    template<typename T>
    QCoro::Task<Result<T>> withHostKeyRetry(std::function<QCoro::Task<Result<T>>(QString auth)> call);

    QCoro::Task<Result<QMap<QString, QString>>> confirmHostKey(QString errorText);
    bool alive() const;
    void say(const QString& message, bool error = false);
    void sayError(const QString& errorText);
    QWidget* dialogParent() const;

    TransferSite& m_site;
    QList<TransferEvent> m_transfers;
    QHash<QString, qsizetype> m_transferIndex; // key -> position in m_transfers
    int m_busy = 0;
    QSet<QString> m_overwriteAllowed; // "Overwrite this session" answered
    std::unique_ptr<TransferQueue> m_uploads;
    std::unique_ptr<TransferQueue> m_downloads;
    NativeStreamPtr<wire::TransferProgressEvent> m_uploadStream;
    std::shared_ptr<OneShot> m_uploadBatchDone;
    QList<std::shared_ptr<OneShot>> m_cutOnClose;
    QElapsedTimer m_lastRefresh;
    QTimer* m_refreshTimer;
    Thresholds m_thresholds;
    bool m_closed = false;
};

} // namespace velkor
