#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <qcorotask.h>

#include "core/Result.h"
#include "core/model/VaultHost.h"
#include "native/NativeApi.h"

namespace velkor {

class WorkspaceEnvironment;

// One remote file of the external editing streamed in chunks and its size looked up (the way back
// is the ordinary upload): over SFTP for SFTP and SSH hosts, over FTP for FTP hosts, through the
// native library's own file calls. A failure about the server's key keeps ErrorKind::HostKey and
// the library's text, so the caller can ask the user and call again with the new trusted keys.
QCoro::Task<Result<NativeStreamPtr<wire::DownloadChunkEvent>>>
openRemoteChunks(WorkspaceEnvironment& env, VaultHost host, QMap<QString, QString> knownHosts,
                 QString remotePath, qint64 chunkBytes);
QCoro::Task<Result<qint64>> remoteFileSize(WorkspaceEnvironment& env, VaultHost host,
                                           QMap<QString, QString> knownHosts, QString remotePath);

} // namespace velkor
