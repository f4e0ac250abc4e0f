#include "cloud/UpdateInstaller.h"

#include <memory>

#include <openssl/evp.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace velkor {

QString installerFileName(const QUrl& url)
{
    const QString path = url.path(QUrl::FullyDecoded);
    QString name;
    if (path.isEmpty() || path == QLatin1String("/")) {
        name = path.isEmpty() ? QStringLiteral("update.tmp") : QString();
    } else {
        name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    }
    // Only a plain name in the download folder: no separators, controls or relative parts.
    for (QChar& c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20)
            c = QLatin1Char('_');
    }
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("update.tmp");
    if (!name.toLower().endsWith(QLatin1String(".exe")))
        name += QStringLiteral(".exe");
    return name;
}

Result<void> verifyEd25519(const QByteArray& data, const QByteArray& signature,
                           const QString& publicKeyBase64)
{
    const QByteArray key =
        QByteArray::fromBase64(publicKeyBase64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (key.size() != 32)
        return Error{ErrorKind::Crypto,
                     QStringLiteral("The update signing key is not set or not an Ed25519 key.")};
    QByteArray sig = signature;
    if (sig.size() != 64)
        sig = QByteArray::fromBase64(signature.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (sig.size() != 64)
        return Error{ErrorKind::Crypto, QStringLiteral("The installer's signature is malformed.")};
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(key.constData()),
                                    size_t(key.size())),
        &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return Error{ErrorKind::Crypto, QStringLiteral("The signature check could not start.")};
    const int verdict = EVP_DigestVerify(
        ctx.get(), reinterpret_cast<const unsigned char*>(sig.constData()), size_t(sig.size()),
        reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
    if (verdict != 1)
        return Error{ErrorKind::Crypto,
                     QStringLiteral("The installer's signature does not match; it was not started.")};
    return {};
}

Result<void> verifyAndLaunchInstaller(const QString& path, const QByteArray& signature,
                                      const QString& publicKeyBase64)
{
    QFile file(path);
    // Read-only before the read, so that the content checked below stays the content started.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner))
        return Error{ErrorKind::Io, file.errorString()};
    if (!file.open(QIODevice::ReadOnly))
        return Error{ErrorKind::Io, file.errorString()};
    if (file.size() > kMaxInstallerBytes)
        return Error{ErrorKind::Format, QStringLiteral("The installer is larger than allowed.")};
    const QByteArray content = file.readAll();
    file.close();
    if (Result<void> checked = verifyEd25519(content, signature, publicKeyBase64); !checked) {
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile::remove(path);
        return checked;
    }
    QProcess process;
    process.setProgram(QFileInfo(path).absoluteFilePath());
    process.setArguments({});
    if (!process.startDetached())
        return Error{ErrorKind::Io, QStringLiteral("The installer could not be started.")};
    return {};
}

} // namespace velkor
