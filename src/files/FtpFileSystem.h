#pragma once

#include <QObject>

#include "files/RemoteFileSystem.h"

namespace velkor {

class TransferSite;

// The remote side over FTP or FTPS with the site's host and its FTP options: every call logs in
// with the host's password (the library keeps the logins pooled); there is no server key to ask about.
class FtpFileSystem final : public QObject, public RemoteFileSystem
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FtpFileSystem)

public:
    explicit FtpFileSystem(TransferSite& site, QObject* parent = nullptr);
    ~FtpFileSystem() override;

    static QCoro::Task<Result<ChunkStream>> openEditChunks(WorkspaceEnvironment& env, VaultHost host,
                                                           QString remotePath, qint64 chunkBytes);
    static QCoro::Task<Result<qint64>> editFileSize(WorkspaceEnvironment& env, VaultHost host,
                                                    QString remotePath);

    const RemoteProtocol& protocol() const override { return ftpProtocol(); }
    QCoro::Task<Result<RemoteListing>> listFolder(QString path) override;
    QCoro::Task<Result<RemoteLookup<std::optional<QString>>>> homeFolder() override;
    QCoro::Task<Result<QList<wire::RemoteFileInfo>>> list(QString path) override;
    QCoro::Task<Result<wire::RemoteStatInfo>> stat(QString path) override;
    QCoro::Task<Result<void>> mkdirs(QStringList paths) override;
    QCoro::Task<Result<QByteArray>> read(QString path) override;
    QCoro::Task<Result<ChunkStream>> readChunks(QString path, qint64 offset, qint64 chunkBytes) override;
    QCoro::Task<Result<ProgressStream>> upload(QStringList localPaths, QStringList remotePaths) override;
    QCoro::Task<Result<ProgressStream>> remove(QString path, bool isDir) override;

private:
    NativeApi& api() const;

    TransferSite& m_site;
};

} // namespace velkor
