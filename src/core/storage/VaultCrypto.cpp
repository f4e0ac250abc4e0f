/*
 * Turns secrets into sealed text and back. The blocking functions do the work, and the coroutines
 * hand it to worker threads and await it. Sealing derives a key from the master key and a salt,
 * encrypts, and joins salt, nonce, ciphertext and tag into one string; opening splits and checks
 * that string, then tries one key after another until the tag matches. Threads share the fetched
 * digest and cipher, while each has its own key-derivation context. Key and plain-text byte
 * buffers are wiped after use.
 */
#include "core/storage/VaultCrypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <qcorofuture.h>

namespace velkor {
namespace {

// The URL alphabet has no '|', so the separator of the stored form cannot occur inside a field.
constexpr QByteArray::Base64Options kBase64 = QByteArray::Base64UrlEncoding;

// Fetched once and shared by every thread; both are safe for concurrent use.
const EVP_MD* sha256()
{
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
}

// PBKDF2 through a library context of the thread's own: the shared one hands every thread the same
// digest object, whose reference count each of the 200,000 HMAC steps of a derivation touches, so
// threads deriving at once wait on one another for that cache line.
struct ThreadKdf
{
    // Must stay declared before kdf: members are initialized in declaration order, and kdf is
    // fetched from this context.
    OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
    EVP_KDF* kdf = context ? EVP_KDF_fetch(context, "PBKDF2", nullptr) : nullptr;
    ThreadKdf() = default;
    // A copy would free the same two handles a second time.
    ThreadKdf(const ThreadKdf&) = delete;
    ThreadKdf& operator=(const ThreadKdf&) = delete;
    ~ThreadKdf()
    {
        // The KDF belongs to the context, so it goes first. Both calls accept null, which covers a
        // failed set-up.
        EVP_KDF_free(kdf);
        OSSL_LIB_CTX_free(context);
    }
};

const EVP_CIPHER* aes256Gcm()
{
    static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    return cipher;
}

struct CipherContext
{
    // Null when the allocation fails, so users test ctx before the first cipher call.
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

// Derived keys do not outlive their use.
struct WipedKey
{
    QByteArray bytes;
    // data() detaches a shared QByteArray, and then only the new copy would be wiped: keep this
    // the sole holder of the key bytes.
    ~WipedKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

Error cryptoError(const char* what)
{
    return makeError(ErrorKind::Crypto, QLatin1String(what));
}

// Strict base64url: only the canonical, padded form of exactly the expected size is accepted.
std::optional<QByteArray> decodeField(const QString& field, int expectedSize = -1)
{
    const QByteArray text = field.toLatin1();
    auto decoded = QByteArray::fromBase64Encoding(text, kBase64 | QByteArray::AbortOnBase64DecodingErrors);
    // Encoding again must give the same text. "QQ" stands for the single byte 'A' but encodes to
    // "QQ==", so the unpadded form is refused.
    if (!decoded || decoded.decoded.toBase64(kBase64) != text)
        return std::nullopt;
    // The default of -1 leaves the size open, as the ciphertext needs: it is as long as the text
    // inside.
    if (expectedSize >= 0 && decoded.decoded.size() != expectedSize)
        return std::nullopt;
    return decoded.decoded;
}

// The raw bytes of one stored value. open() passes the nonce and tag to OpenSSL by pointer and
// counts on parseValue() having checked their sizes.
struct Sealed
{
    QByteArray salt, nonce, ciphertext, tag;
};

std::optional<Sealed> parseValue(const QString& value)
{
    const QStringList parts = value.split(QLatin1Char('|'));
    // split() removes the bar that prefix() ends with, so it is put back for the comparison. One
    // '|' too many gives six parts and no result.
    if (parts.size() != 5 || parts[0] + QLatin1Char('|') != VaultCrypto::prefix())
        return std::nullopt;
    auto salt = decodeField(parts[1], VaultCrypto::saltSize);
    auto nonce = decodeField(parts[2], VaultCrypto::nonceSize);
    auto ciphertext = decodeField(parts[3]);
    auto tag = decodeField(parts[4], VaultCrypto::tagSize);
    if (!salt || !nonce || !ciphertext || !tag)
        return std::nullopt;
    return Sealed{*salt, *nonce, *ciphertext, *tag};
}

// Tries one key. The tag is set before the final step, which succeeds only if it matches; a wrong
// key and changed bytes therefore look the same here. Each call costs a full key derivation.
std::optional<QString> open(const QString& masterKey, const Sealed& sealed)
{
    const WipedKey key{VaultCrypto::deriveKeyBlocking(masterKey, sealed.salt)};
    CipherContext c;
    QByteArray plain(sealed.ciphertext.size(), Qt::Uninitialized);
    int len = 0;
    int finalLen = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(sealed.ciphertext.constData());
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    const bool opened =
        c.ctx && key.bytes.size() == VaultCrypto::keySize &&
        EVP_DecryptInit_ex2(c.ctx, aes256Gcm(), reinterpret_cast<const unsigned char*>(key.bytes.constData()),
                            reinterpret_cast<const unsigned char*>(sealed.nonce.constData()), nullptr) == 1 &&
        EVP_DecryptUpdate(c.ctx, out, &len, in, int(sealed.ciphertext.size())) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, VaultCrypto::tagSize,
                            const_cast<char*>(sealed.tag.constData())) == 1 &&
        EVP_DecryptFinal_ex(c.ctx, out + len, &finalLen) == 1;
    if (!opened) {
        // GCM writes its output before the tag is checked, so the buffer may already hold
        // unauthenticated text.
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    plain.resize(len + finalLen);
    // Keep a leading BOM as a character: the secret is exactly what was sealed.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    // decode() is lazy: the conversion runs as the QString is built, which must come before plain
    // is wiped and before hasError() is asked.
    QString text = utf8.decode(plain);
    OPENSSL_cleanse(plain.data(), plain.size());
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

} // namespace

bool VaultCrypto::isEncryptedSecret(const QString& text)
{
    // Only the start is looked at, so a damaged value still counts as encrypted and fails to open
    // instead of passing for plain text.
    return text.startsWith(prefix());
}

QByteArray VaultCrypto::secureRandomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    // A failure gives an empty array, which encryptWith() catches by its size check.
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
        return {};
    return bytes;
}

QByteArray VaultCrypto::deriveKeyBlocking(const QString& masterKey, const QByteArray& salt)
{
    // Set up at the first derivation on a thread, reused by the later ones there and freed when
    // the thread ends.
    thread_local ThreadKdf own;
    QByteArray password = masterKey.toUtf8();
    QByteArray key(keySize, Qt::Uninitialized);
    int ok = 0;
    if (EVP_KDF_CTX* kdf = own.kdf ? EVP_KDF_CTX_new(own.kdf) : nullptr) {
        // The parameters below hold only pointers to these locals, the password and the salt, so
        // all must live until EVP_KDF_derive() returns.
        unsigned int rounds = iterations;
        int noLowerBounds = 1; // as PKCS5_PBKDF2_HMAC: the salt and count are ours to choose
        char digest[] = "SHA256";
        const OSSL_PARAM params[] = {
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, password.data(),
                                              size_t(password.size())),
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.constData()),
                                              size_t(salt.size())),
            OSSL_PARAM_construct_uint(OSSL_KDF_PARAM_ITER, &rounds),
            OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
            OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS5, &noLowerBounds),
            OSSL_PARAM_construct_end(),
        };
        ok = EVP_KDF_derive(kdf, reinterpret_cast<unsigned char*>(key.data()), keySize, params);
        EVP_KDF_CTX_free(kdf);
    } else {
        // Without a KDF of the thread's own, the shared library context derives the same key from
        // the same inputs.
        ok = PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                               reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()),
                               iterations, sha256(), keySize, reinterpret_cast<unsigned char*>(key.data()));
    }
    OPENSSL_cleanse(password.data(), password.size());
    // An empty array is the sign of failure; encryptWith() and open() compare the size with
    // keySize before they use the key.
    if (ok != 1) {
        OPENSSL_cleanse(key.data(), key.size());
        return QByteArray();
    }
    return key;
}

Result<QString> VaultCrypto::encryptWith(const QString& masterKey, const QString& text,
                                         const QByteArray& salt, const QByteArray& nonce)
{
    // Comes before the size checks, so empty text succeeds even without a salt or nonce.
    if (text.isEmpty())
        return QString();
    if (salt.size() != saltSize || nonce.size() != nonceSize)
        return cryptoError("No random bytes for the salt and nonce");
    const WipedKey key{deriveKeyBlocking(masterKey, salt)};
    if (key.bytes.size() != keySize)
        return cryptoError("Key derivation failed");
    QByteArray plain = text.toUtf8();
    // GCM adds no padding: the ciphertext has the length of the UTF-8 bytes, so "é" takes two.
    QByteArray ciphertext(plain.size(), Qt::Uninitialized);
    QByteArray tag(tagSize, Qt::Uninitialized);
    CipherContext c;
    int len = 0;
    int finalLen = 0;
    auto* out = reinterpret_cast<unsigned char*>(ciphertext.data());
    // The order is fixed: the tag can be fetched only after the final step.
    const bool sealed =
        c.ctx &&
        EVP_EncryptInit_ex2(c.ctx, aes256Gcm(), reinterpret_cast<const unsigned char*>(key.bytes.constData()),
                            reinterpret_cast<const unsigned char*>(nonce.constData()), nullptr) == 1 &&
        EVP_EncryptUpdate(c.ctx, out, &len, reinterpret_cast<const unsigned char*>(plain.constData()),
                          int(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(c.ctx, out + len, &finalLen) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, tagSize, tag.data()) == 1;
    OPENSSL_cleanse(plain.data(), plain.size());
    if (!sealed)
        return cryptoError("Encryption failed");
    // Five bytes of text give 89 characters: 14 for the prefix, 24 for the salt, 16 for the nonce,
    // 8 for the ciphertext, 24 for the tag and three bars.
    return QString(prefix() + QString::fromLatin1(salt.toBase64(kBase64)) + QLatin1Char('|') +
                   QString::fromLatin1(nonce.toBase64(kBase64)) + QLatin1Char('|') +
                   QString::fromLatin1(ciphertext.toBase64(kBase64)) + QLatin1Char('|') +
                   QString::fromLatin1(tag.toBase64(kBase64)));
}

std::optional<QString> VaultCrypto::decryptWithAny(const QStringList& keys, const QString& value)
{
    if (!isEncryptedSecret(value))
        return value; // also "": plain secrets stored before a key was set pass through
    // Parsed once for all keys, so a malformed value is turned away before any derivation.
    const std::optional<Sealed> sealed = parseValue(value);
    if (!sealed)
        return std::nullopt;
    // The first key that opens the value ends the loop, so putting the likeliest key first saves
    // derivations. With no keys, an encrypted value gives none.
    for (const QString& key : keys) {
        if (std::optional<QString> text = open(key, *sealed))
            return text;
    }
    return std::nullopt;
}

QCoro::Task<Result<QString>> VaultCrypto::encryptSecret(QString masterKey, QString text)
{
    if (text.isEmpty())
        co_return QString();
    const QByteArray salt = secureRandomBytes(saltSize);
    const QByteArray nonce = secureRandomBytes(nonceSize);
    QFuture<Result<QString>> sealed =
        QtConcurrent::run(&VaultCrypto::encryptWith, masterKey, text, salt, nonce);
    co_return co_await sealed;
}

QCoro::Task<std::optional<QString>> VaultCrypto::decryptSecret(QString masterKey, QString value)
{
    // Plain text returns at once, without a worker.
    if (!isEncryptedSecret(value))
        co_return value;
    const QStringList keys(masterKey);
    QFuture<std::optional<QString>> opened = QtConcurrent::run(&VaultCrypto::decryptWithAny, keys, value);
    co_return co_await opened;
}

QCoro::Task<QByteArray> VaultCrypto::deriveSecretKey(QString masterKey, QByteArray salt)
{
    QFuture<QByteArray> key = QtConcurrent::run(&VaultCrypto::deriveKeyBlocking, masterKey, salt);
    co_return co_await key;
}

QCoro::Task<Result<QStringList>> VaultCrypto::encryptPlainSecrets(QString masterKey, QStringList values)
{
    // Positions of the values to seal. For {"", "a", "b"} it holds {1, 2}, so the first result
    // goes back to values[1].
    QList<int> todo;
    for (int i = 0; i < values.size(); ++i) {
        if (!values[i].isEmpty() && !isEncryptedSecret(values[i]))
            todo.append(i);
    }
    if (todo.isEmpty())
        co_return values;
    // Mapped results must be default-constructible: none marks a failed value.
    QFuture<std::optional<QString>> work = QtConcurrent::mapped(todo, [masterKey, values](int i) {
        // Salt and nonce are drawn anew for each value, so equal secrets do not share a key or
        // look alike in storage.
        Result<QString> value =
            encryptWith(masterKey, values[i], secureRandomBytes(saltSize), secureRandomBytes(nonceSize));
        return value ? std::optional<QString>(value.value()) : std::nullopt;
    });
    QFuture<void> done(work);
    co_await done;
    const QList<std::optional<QString>> sealed = work.results();
    for (int n = 0; n < todo.size(); ++n) {
        // One failure fails the whole list, so the caller gets no mix of sealed and plain values.
        if (!sealed[n])
            co_return cryptoError("Encryption failed");
        values[todo[n]] = *sealed[n];
    }
    co_return values;
}

QCoro::Task<QList<std::optional<QString>>> VaultCrypto::decryptSecrets(QStringList keys, QStringList values)
{
    // Every value starts as its own result; only the encrypted ones are replaced below, by none
    // where no key fits.
    QList<std::optional<QString>> opened(values.begin(), values.end());
    QList<int> todo;
    for (int i = 0; i < values.size(); ++i) {
        if (isEncryptedSecret(values[i]))
            todo.append(i);
    }
    if (todo.isEmpty())
        co_return opened;
    QFuture<std::optional<QString>> work =
        QtConcurrent::mapped(todo, [keys, values](int i) { return decryptWithAny(keys, values[i]); });
    QFuture<void> done(work);
    co_await done;
    const QList<std::optional<QString>> texts = work.results();
    for (int n = 0; n < todo.size(); ++n)
        opened[todo[n]] = texts[n];
    co_return opened;
}

std::optional<VaultCrypto::Resealed> VaultCrypto::resealWith(const QStringList& oldKeys,
                                                             const QString& newKey, const QString& value)
{
    // Plain text passes through here unchanged, so a secret stored unsealed gets sealed under the
    // new key too.
    const std::optional<QString> opened = decryptWithAny(oldKeys, value);
    // Not a failure: the value keeps its stored form in both fields. None is left to mean that
    // sealing failed.
    if (!opened)
        return Resealed{value, value};
    Result<QString> sealed =
        encryptWith(newKey, *opened, secureRandomBytes(saltSize), secureRandomBytes(nonceSize));
    if (!sealed)
        return std::nullopt;
    return Resealed{*opened, sealed.value()};
}

QCoro::Task<Result<QList<VaultCrypto::Resealed>>>
VaultCrypto::resealSecrets(QStringList oldKeys, QString newKey, QStringList values)
{
    QList<Resealed> out;
    out.reserve(values.size());
    QList<int> todo;
    for (int i = 0; i < values.size(); ++i) {
        // Keeps out in step with values, index for index; for an empty value this entry is already
        // the final one.
        out.append(Resealed{values[i], values[i]});
        if (!values[i].isEmpty())
            todo.append(i);
    }
    if (todo.isEmpty())
        co_return out;
    QFuture<std::optional<Resealed>> work = QtConcurrent::mapped(
        todo, [oldKeys, newKey, values](int i) { return resealWith(oldKeys, newKey, values[i]); });
    QFuture<void> done(work);
    co_await done;
    const QList<std::optional<Resealed>> resealed = work.results();
    for (int n = 0; n < todo.size(); ++n) {
        // A single failed sealing drops the whole result, so no caller can store a list resealed
        // in part.
        if (!resealed[n])
            co_return cryptoError("Encryption failed");
        out[todo[n]] = *resealed[n];
    }
    co_return out;
}

} // namespace velkor
