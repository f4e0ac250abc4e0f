#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <qcorotask.h>

#include "core/Result.h"

namespace velkor {

// Stored secrets under the master key: "velkor-enc-v1|salt|nonce|ciphertext|tag", each field
// base64url with padding. Every value has its own random salt, so its own PBKDF2-HMAC-SHA256 key
// (100,000 iterations), and is sealed with AES-256-GCM. Derivations run on worker threads, the
// list forms across all cores; the UI thread only waits.
class VaultCrypto
{
public:
    static constexpr int iterations = 100000;
    static constexpr int saltSize = 16;
    static constexpr int nonceSize = 12;
    static constexpr int tagSize = 16;
    static constexpr int keySize = 32;

    static QString prefix() { return QStringLiteral("velkor-enc-v1|"); }
    // The text begins with the prefix.
    static bool isEncryptedSecret(const QString& text);

    // "" stays "". Fails only when the system's random source or the cipher fails.
    static QCoro::Task<Result<QString>> encryptSecret(QString masterKey, QString text);
    // "" gives "", text without the prefix is returned as it is; none when the value cannot be
    // opened (malformed, another key, changed bytes, no UTF-8 inside).
    static QCoro::Task<std::optional<QString>> decryptSecret(QString masterKey, QString value);
    static QCoro::Task<QByteArray> deriveSecretKey(QString masterKey, QByteArray salt);
    static QByteArray secureRandomBytes(int count);

    // List forms, in parallel. Encrypts each non-empty value that is not encrypted yet.
    static QCoro::Task<Result<QStringList>> encryptPlainSecrets(QString masterKey, QStringList values);
    // Opens each encrypted value with the first of keys that fits; other values pass as they are.
    static QCoro::Task<QList<std::optional<QString>>> decryptSecrets(QStringList keys, QStringList values);
    // A value opened with the old keys and sealed under a new one, in one step per value.
    struct Resealed
    {
        QString opened; // the plain text, or the stored value when no old key opens it
        QString sealed; // under the new key; the stored value when no old key opens it
    };
    // Both steps for every value in one pass across the cores, so no core waits for a list to end.
    static QCoro::Task<Result<QList<Resealed>>> resealSecrets(QStringList oldKeys, QString newKey,
                                                              QStringList values);

    // The blocking cores, for worker threads and tests with fixed salt and nonce.
    static Result<QString> encryptWith(const QString& masterKey, const QString& text, const QByteArray& salt,
                                       const QByteArray& nonce);
    static std::optional<QString> decryptWithAny(const QStringList& keys, const QString& value);
    static QByteArray deriveKeyBlocking(const QString& masterKey, const QByteArray& salt);
    static std::optional<Resealed> resealWith(const QStringList& oldKeys, const QString& newKey,
                                              const QString& value);
};

} // namespace velkor
