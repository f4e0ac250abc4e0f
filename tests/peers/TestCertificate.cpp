/*
 * Calls openssl three times to build a small chain: a self-signed authority, a server key with its
 * signing request, and the server certificate signed by that authority. The files are left in the
 * given folder, which the caller owns, and the three path members tell where the usable ones are.
 */
#include "peers/TestCertificate.h"

#include <QDir>
#include <QFile>

#include "peers/PeerProcess.h"

namespace velkor::test {

QString TestCertificate::make(const QString& folder, const QString& dnsName)
{
    const QDir dir(folder);
    // The paths are set before anything is created, so after a failure they may name files that do
    // not exist.
    caFile = dir.filePath(QStringLiteral("ca.pem"));
    certFile = dir.filePath(QStringLiteral("server.pem"));
    keyFile = dir.filePath(QStringLiteral("server.key"));
    const QString caKey = dir.filePath(QStringLiteral("ca.key"));
    const QString csr = dir.filePath(QStringLiteral("server.csr"));
    const QString ext = dir.filePath(QStringLiteral("server.ext"));
    QFile extFile(ext);
    if (!extFile.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write ") + ext;
    // openssl x509 -req does not copy extensions from the request by default, so the host name and
    // usage limits are supplied through this file at signing.
    extFile.write(
        QStringLiteral("subjectAltName=DNS:%1\nbasicConstraints=CA:FALSE\n"
                       "keyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n")
            .arg(dnsName)
            .toUtf8());
    extFile.close();
    // -nodes leaves the private keys unencrypted: openssl then asks for no passphrase here, and
    // neither does a server that loads the key.
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // The order matters: the last step signs the second step's request with the authority key and
    // certificate made by the first.
    const QList<QStringList> steps{
        QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
            QStringList{QStringLiteral("-keyout"), caKey, QStringLiteral("-out"), caFile,
                        QStringLiteral("-days"), QStringLiteral("3"), QStringLiteral("-subj"),
                        QStringLiteral("/CN=Velkor Test CA"), QStringLiteral("-addext"),
                        QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                        QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
        QStringList{QStringLiteral("req")} + ec +
            QStringList{QStringLiteral("-keyout"), keyFile, QStringLiteral("-out"), csr,
                        QStringLiteral("-subj"), QStringLiteral("/CN=") + dnsName},
        QStringList{QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), csr,
                    QStringLiteral("-CA"), caFile, QStringLiteral("-CAkey"), caKey,
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), certFile,
                    QStringLiteral("-days"), QStringLiteral("3"), QStringLiteral("-extfile"), ext},
    };
    for (const QStringList& args : steps) {
        QByteArray out;
        // Stops at the first failure, since later steps need the earlier files. The message names
        // the subcommand, as in "openssl req failed: ...".
        if (runProgram(QStringLiteral("openssl"), args, &out) != 0)
            return QStringLiteral("openssl %1 failed: %2").arg(args.first(), QString::fromUtf8(out));
    }
    return {};
}

} // namespace velkor::test
