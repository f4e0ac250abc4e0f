/*
 * Describes SFTP and FTP as two constant records of texts, flags and function pointers, so that
 * code working with either can ask the record instead of testing the kind. `remoteProtocol` picks
 * the record by the same test, `reachedOverFtp`, that other code can use to choose a file system.
 */
#include "files/RemoteProtocol.h"

#include "core/model/FtpDataMode.h"

namespace velkor {

namespace {

// `Cancelled` counts as well: SftpFileSystem also gives it to transfers whose session has closed.
bool refusedKey(const Error& error)
{
    return error.kind == ErrorKind::HostKey || error.kind == ErrorKind::Cancelled;
}

bool neverEndsConnection(const Error&)
{
    return false;
}

void noResumeFields(const VaultHost&, QJsonObject&) {}

// Adds to what `meta` already holds; the data mode is stored by name.
void addFtpResumeFields(const VaultHost& host, QJsonObject& meta)
{
    meta.insert(QStringLiteral("useExplicitTls"), host.ftpUseExplicitTls());
    meta.insert(QStringLiteral("implicitTls"), host.ftpImplicitTls());
    meta.insert(QStringLiteral("allowInsecureTls"), host.ftpAllowInsecureTls());
    meta.insert(QStringLiteral("tlsDomain"), host.ftpTlsDomain());
    meta.insert(QStringLiteral("dataMode"), enumName(host.ftpDataMode()));
    meta.insert(QStringLiteral("passiveNatWorkaround"), host.ftpPassiveNatWorkaround());
}

} // namespace

const RemoteProtocol& sftpProtocol()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // The values go by position and must follow the field order of `RemoteProtocol`.
    static const RemoteProtocol protocol{
        QStringLiteral("Stat failed: "),
        QStringLiteral("Download stream error: "),
        QStringLiteral("Upload failed (SFTP/SSH): "),
        false,
        true,
        &refusedKey,
        &noResumeFields,
        2,
    };
    return protocol;
}

const RemoteProtocol& ftpProtocol()
{
    static const RemoteProtocol protocol{
        QStringLiteral("FTP stat failed: "),
        QStringLiteral("FTP download stream error: "),
        QStringLiteral("Upload failed (FTP): "),
        true,
        // Without the server's modified time a changed file cannot be told from the part.
        false,
        &neverEndsConnection,
        &addFtpResumeFields,
        // A batch of several files logs in twice already: more batches ahead wait on logins.
        1,
    };
    return protocol;
}

bool reachedOverFtp(ConnectionKind kind)
{
    return kind == ConnectionKind::Ftp;
}

const RemoteProtocol& remoteProtocol(ConnectionKind kind)
{
    return reachedOverFtp(kind) ? ftpProtocol() : sftpProtocol();
}

QList<ConnectionKind> fileBrowserKinds()
{
    return {ConnectionKind::Sftp, ConnectionKind::Ftp};
}

} // namespace velkor
