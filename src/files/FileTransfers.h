#pragma once

#include <memory>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <qcorotask.h>

#include "core/Result.h"
#include "files/FileDownloads.h"
#include "files/RemoteEntry.h"
#include "files/TransferBatch.h"
#include "files/TransferEvent.h"
#include "files/TransferSite.h"

namespace velkor {

class FileUploads;
class RemoteDeletes;
class TransferContext;

// The transfers of one SFTP or FTP session: uploads (one at a time; a second one waits for the
// first), downloads through a queue of at most "transfer concurrency" jobs, resumable downloads of
// large files, deletes, and new files and folders. Progress reports of uploads are kept in
// transfers(); messages for the user come out as notice().
class FileTransfers final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileTransfers)

public:
    using Thresholds = DownloadThresholds;

    FileTransfers(TransferSite& site, QObject* parent);
    ~FileTransfers() override;

    const QList<TransferEvent>& transfers() const;
    // The positions in transfers() in the order their entries were added or replaced, and the
    // number that names this session's list (for a panel that takes in only what changed).
    const QList<qsizetype>& transferChanges() const;
    quint64 transferSource() const;
    // The rows of whole uploads and downloads for the transfers panel, oldest first.
    const QList<TransferBatch>& batches() const;
    int busyCount() const;
    bool uploadRunning() const;
    int runningDownloads() const;
    void setThresholds(Thresholds t);
    // How long the walk of dropped or chosen folders runs before its progress shows.
    void setPlanProgressDelay(int ms);

    // ---- Uploads: the one way files reach the server. Local paths of files and folders (with
    // all they hold) go into the remote folder `target`; refreshes the listing as files arrive.
    // `refreshFailure` is the notice when the listing cannot be refreshed afterwards.
    QCoro::Task<void> uploadLocalPaths(QStringList localPaths, QString target,
                                       QString refreshFailure = uploadRefreshFailure());
    static QString uploadRefreshFailure()
    {
        return QStringLiteral("Upload completed, but listing refresh failed.");
    }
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
    // The user switched to another session: the upload stream being read is cut.
    void cancelUploadStream();

Q_SIGNALS:
    void changed();
    void notice(const QString& message, bool error);

private:
    // Declared first: the parts below hold a reference to it.
    std::unique_ptr<TransferContext> m_ctx;
    std::unique_ptr<FileUploads> m_uploads;
    std::unique_ptr<FileDownloads> m_downloads;
    std::unique_ptr<RemoteDeletes> m_deletes;
};

} // namespace velkor
