/*
 * Puts uploads, downloads and deletes of one session behind a single object and passes most calls
 * straight to the part that does the work. The parts share one context, which carries the closed
 * state, the batches, the listing refresh and the signals that are sent on from here. New folders
 * and files are made here: a folder by one remote call, a file by uploading an empty local one.
 * After a question or a remote call the code asks whether the context still exists and is alive
 * before it goes on.
 */
#include "files/FileTransfers.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include "files/FileUploads.h"
#include "files/RemoteDeletes.h"
#include "files/RemoteFileSystem.h"
#include "files/RemotePaths.h"
#include "files/TransferContext.h"
#include "files/TransferQuestions.h"
#include "sessions/WorkspaceState.h"

namespace velkor {

FileTransfers::FileTransfers(TransferSite& site, QObject* parent)
    : QObject(parent), m_ctx(std::make_unique<TransferContext>(site, nullptr)),
      m_uploads(std::make_unique<FileUploads>(*m_ctx)), m_downloads(std::make_unique<FileDownloads>(*m_ctx)),
      m_deletes(std::make_unique<RemoteDeletes>(*m_ctx))
{
    connect(m_ctx.get(), &TransferContext::changed, this, &FileTransfers::changed);
    connect(m_ctx.get(), &TransferContext::notice, this, &FileTransfers::notice);
}

// Closes while the parts and the context still exist; the members are destroyed only after this
// body, the context last because it was declared first.
FileTransfers::~FileTransfers()
{
    close();
}

// Runs once: a second call, such as the destructor's after an explicit close, finds the context
// closed and returns. The mark comes first, so that whatever the stops below wake up sees a closed
// session; the waits are cut last, when the queues have already been stopped and a resumed job
// does not bring on the next.
void FileTransfers::close()
{
    if (m_ctx->closed())
        return;
    m_ctx->markClosed();
    m_uploads->stop();
    m_downloads->stop();
    m_ctx->cutWaits();
}

const QList<TransferEvent>& FileTransfers::transfers() const
{
    return m_uploads->transfers();
}

const QList<qsizetype>& FileTransfers::transferChanges() const
{
    return m_uploads->transferChanges();
}

quint64 FileTransfers::transferSource() const
{
    return m_uploads->transferSource();
}

const QList<TransferBatch>& FileTransfers::batches() const
{
    return m_ctx->batches().list();
}

int FileTransfers::busyCount() const
{
    return m_uploads->busyCount();
}

bool FileTransfers::uploadRunning() const
{
    return m_uploads->running();
}

int FileTransfers::runningDownloads() const
{
    return m_downloads->running();
}

void FileTransfers::setThresholds(Thresholds t)
{
    m_downloads->setThresholds(t);
}

void FileTransfers::setPlanProgressDelay(int ms)
{
    m_uploads->setPlanProgressDelay(ms);
}

QCoro::Task<void> FileTransfers::uploadLocalPaths(QStringList localPaths, QString target,
                                                  QString refreshFailure)
{
    return m_uploads->uploadLocalPaths(std::move(localPaths), std::move(target), std::move(refreshFailure));
}

void FileTransfers::cancelUploadStream()
{
    m_uploads->cancelStream();
}

QCoro::Task<bool> FileTransfers::uploadLocalFileAs(QString localPath, QString remotePath)
{
    return m_uploads->uploadLocalFileAs(std::move(localPath), std::move(remotePath));
}

QCoro::Task<void> FileTransfers::enqueueDownload(RemoteEntry entry, bool announce)
{
    return m_downloads->enqueueDownload(std::move(entry), announce);
}

void FileTransfers::downloadSelected(QList<RemoteEntry> entries)
{
    m_downloads->downloadSelected(std::move(entries));
}

QCoro::Task<Result<QByteArray>> FileTransfers::readRemoteFile(QString path)
{
    return m_downloads->readRemoteFile(std::move(path));
}

QCoro::Task<void> FileTransfers::deleteRemoteEntry(RemoteEntry entry)
{
    return m_deletes->deleteRemoteEntry(std::move(entry));
}

QCoro::Task<void> FileTransfers::deleteRemoteEntries(QList<RemoteEntry> entries)
{
    return m_deletes->deleteRemoteEntries(std::move(entries));
}

// ---- New file and folder

QCoro::Task<void> FileTransfers::createRemoteFolder(QString parentPath)
{
    // Watches the context instead of this object: the context is owned here, so it goes when this
    // object goes.
    const QPointer<TransferContext> self(m_ctx.get());
    QCoro::Task<bool> gate = m_ctx->passTunnelGate();
    const bool open = co_await std::move(gate);
    if (!open)
        co_return;
    QCoro::Task<std::optional<QString>> asking =
        askName(m_ctx->dialogParent(), QStringLiteral("Folder name"), QStringLiteral("New folder"));
    const std::optional<QString> name = co_await std::move(asking);
    if (!self || !m_ctx->alive())
        co_return;
    if (name) {
        const QString path = joinRemotePath(parentPath, *name);
        QCoro::Task<Result<void>> creating = m_ctx->site().transferFileSystem().mkdirs({path});
        const Result<void> made = co_await std::move(creating);
        if (!self || !m_ctx->alive())
            co_return;
        if (!made) {
            m_ctx->site().transferEnvironment().logError(
                LogKind::SshError, QStringLiteral("Create folder failed: ") + made.error().message);
            m_ctx->sayError(made.error(), FileActivity::CreateFolder);
        }
    }
    // Whatever came of it, the listing shows whether the folder is there.
    QCoro::Task<void> step = m_ctx->refresh(QStringLiteral("Folder created, but listing refresh failed."));
    co_await std::move(step);
}

QCoro::Task<void> FileTransfers::createRemoteFile(QString parentPath)
{
    const QPointer<TransferContext> self(m_ctx.get());
    QCoro::Task<std::optional<QString>> asking =
        askName(m_ctx->dialogParent(), QStringLiteral("File name"), QStringLiteral("New file"));
    const std::optional<QString> name = co_await std::move(asking);
    // Unlike for a folder, a cancelled question ends here with no refresh, and no gate has been
    // passed yet: the upload does that itself.
    if (!self || !m_ctx->alive() || !name)
        co_return;
    // An empty local file of that name, sent like any upload (gate, overwrite question, progress).
    QTemporaryDir folder(QDir(QDir::tempPath()).filePath(QStringLiteral("velkor-XXXXXX")));
    // The folder is a local of this coroutine, so it and the file in it last until the upload has
    // been awaited below, and are then removed together.
    if (!folder.isValid()) {
        m_ctx->say(QStringLiteral("Could not create a temporary file."), true);
        co_return;
    }
    const QString local = folder.filePath(*name);
    {
        // The block closes the empty file before the upload reads it. NewOnly makes the open fail
        // if the file exists; a name such as a/b fails as well, because the new temporary folder
        // holds no folder a.
        QFile f(local);
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            m_ctx->say(QStringLiteral("Could not create a temporary file."), true);
            co_return;
        }
    }
    QCoro::Task<void> uploading =
        uploadLocalPaths({local}, parentPath, QStringLiteral("File created, but listing refresh failed."));
    co_await std::move(uploading);
}

} // namespace velkor
