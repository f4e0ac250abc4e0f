#include "files/RemoteFileSystem.h"

#include "files/FtpFileSystem.h"
#include "files/SftpFileSystem.h"

namespace velkor {

// FTP hosts over FTP; every other kind with files (SFTP, and SSH for its side panel) over SFTP.
std::unique_ptr<RemoteFileSystem> makeRemoteFileSystem(TransferSite& site, ConnectionKind kind)
{
    if (kind == ConnectionKind::Ftp)
        return std::make_unique<FtpFileSystem>(site);
    return std::make_unique<SftpFileSystem>(site);
}

const RemoteProtocol& remoteProtocol(ConnectionKind kind)
{
    return kind == ConnectionKind::Ftp ? FtpFileSystem::ftpProtocol() : SftpFileSystem::sftpProtocol();
}

QList<ConnectionKind> fileBrowserKinds()
{
    return {ConnectionKind::Sftp, ConnectionKind::Ftp};
}

} // namespace velkor
