#include <cmath>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include "core/storage/VaultCrypto.h"
#include "support/TestSupport.h"

namespace velkor {
namespace {

using test::await;

const QString kDataDir = QStringLiteral(VELKOR_STORAGE_TEST_DATA);

struct Vector
{
    QString masterKey, plaintext, value;
    QByteArray salt, nonce;
};

QList<Vector> vectors()
{
    QFile file(kDataDir + QStringLiteral("/vault_crypto_vectors.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QList<Vector> out;
    for (const QJsonValue& v : QJsonDocument::fromJson(file.readAll()).array()) {
        const QJsonObject o = v.toObject();
        out.append({o[QLatin1String("masterKey")].toString(), o[QLatin1String("plaintext")].toString(),
                    o[QLatin1String("value")].toString(),
                    QByteArray::fromHex(o[QLatin1String("saltHex")].toString().toLatin1()),
                    QByteArray::fromHex(o[QLatin1String("nonceHex")].toString().toLatin1())});
    }
    return out;
}

// Seals raw bytes the way VaultCrypto does, so a test can put what no QString holds inside.
QString sealRaw(const QString& masterKey, const QByteArray& plain)
{
    const QByteArray salt(16, 'S'), nonce(12, 'N');
    const QByteArray key = VaultCrypto::deriveKeyBlocking(masterKey, salt);
    QByteArray ct(plain.size(), 0), tag(16, 0);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                       reinterpret_cast<const unsigned char*>(nonce.data()));
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(ct.data()), &len,
                      reinterpret_cast<const unsigned char*>(plain.data()), int(plain.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(ct.data()) + len, &len);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag.data());
    EVP_CIPHER_CTX_free(ctx);
    const auto b64 = [](const QByteArray& b) {
        return QString::fromLatin1(b.toBase64(QByteArray::Base64UrlEncoding));
    };
    return VaultCrypto::prefix() + b64(salt) + QLatin1Char('|') + b64(nonce) + QLatin1Char('|') + b64(ct) +
           QLatin1Char('|') + b64(tag);
}

// Replaces field n (1..4) of an encrypted value.
QString withField(const QString& value, int n, const QString& field)
{
    QStringList parts = value.split(QLatin1Char('|'));
    parts[n] = field;
    return parts.join(QLatin1Char('|'));
}

// Vectors made by an independent implementation (openssl's PBKDF2 and AES, GCM by hand).
TEST(VaultCrypto, MatchesIndependentVectorsBothWays)
{
    const QList<Vector> all = vectors();
    ASSERT_GE(all.size(), 6);
    for (const Vector& v : all) {
        SCOPED_TRACE(v.value.toStdString());
        EXPECT_EQ(await(VaultCrypto::decryptSecret(v.masterKey, v.value)), std::optional(v.plaintext));
        if (!v.plaintext.isEmpty()) {
            EXPECT_EQ(VaultCrypto::encryptWith(v.masterKey, v.plaintext, v.salt, v.nonce).value(), v.value);
        }
    }
}

TEST(VaultCrypto, ValuesOpenInAnIndependentImplementation)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        GTEST_SKIP() << "python3 and openssl are needed for the independent check";
    const QString masterKey = QString::fromUtf8("m\xc3\xa4ster \xf0\x9f\x97\x9d");
    for (const QString& text :
         {QStringLiteral("pw"), QString::fromUtf8("\xe5\xaf\x86\xe7\xa0\x81 \xf0\x9f\x90\x8d"),
          QStringLiteral("[Interface]\nPrivateKey = abc=\n").repeated(7)}) {
        const QString value = await(VaultCrypto::encryptSecret(masterKey, text)).value();
        QProcess script;
        script.start(python, {kDataDir + QStringLiteral("/vault_crypto_vectors.py"),
                              QStringLiteral("decrypt"), masterKey, value});
        ASSERT_TRUE(script.waitForFinished(60000));
        EXPECT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
        EXPECT_EQ(QByteArray::fromHex(script.readAllStandardOutput().trimmed()), text.toUtf8());
    }
}

TEST(VaultCrypto, FreshSaltAndNonceEveryTimeWithFixedFieldSizes)
{
    const QString key = QStringLiteral("key");
    for (int n : {1, 2, 3, 4, 31, 100}) {
        const QString text = QStringLiteral("a").repeated(n);
        const QString first = await(VaultCrypto::encryptSecret(key, text)).value();
        const QString second = await(VaultCrypto::encryptSecret(key, text)).value();
        EXPECT_NE(first, second);
        EXPECT_TRUE(VaultCrypto::isEncryptedSecret(first));
        const QStringList parts = first.split(QLatin1Char('|'));
        ASSERT_EQ(parts.size(), 5);
        EXPECT_EQ(parts[1].size(), 24);
        EXPECT_EQ(parts[2].size(), 16);
        EXPECT_EQ(parts[3].size(), 4 * int(std::ceil(n / 3.0)));
        EXPECT_EQ(parts[4].size(), 24);
        EXPECT_EQ(await(VaultCrypto::decryptSecret(key, first)), std::optional(text));
        EXPECT_EQ(await(VaultCrypto::decryptSecret(key, second)), std::optional(text));
    }
    EXPECT_EQ(await(VaultCrypto::encryptSecret(key, QString())).value(), QString());
    EXPECT_EQ(await(VaultCrypto::decryptSecret(key, QString())), std::optional(QString()));
}

TEST(VaultCrypto, WhatCannotBeOpenedGivesNone)
{
    const QString key = QStringLiteral("right");
    const QString good =
        VaultCrypto::encryptWith(key, QStringLiteral("secret"), QByteArray(16, 's'), QByteArray(12, 'n'))
            .value();
    const QStringList parts = good.split(QLatin1Char('|'));
    const QString flippedCiphertext =
        QString::fromLatin1(QByteArray::fromBase64(parts[3].toLatin1(), QByteArray::Base64UrlEncoding)
                                .replace(0, 1, "X")
                                .toBase64(QByteArray::Base64UrlEncoding));
    struct Case
    {
        const char* name;
        QString masterKey;
        QString value;
    };
    const Case cases[] = {
        {"other master key", QStringLiteral("wrong"), good},
        {"changed ciphertext", key, withField(good, 3, flippedCiphertext)},
        {"changed tag", key, withField(good, 4, QString::fromLatin1(QByteArray(16, 't').toBase64()))},
        {"four parts", key, parts.mid(0, 4).join(QLatin1Char('|'))},
        {"six parts", key, good + QStringLiteral("|x")},
        {"not base64", key, withField(good, 1, QStringLiteral("!!!!not*base64!!!!!!!!!!"))},
        {"padding left off", key, withField(good, 1, parts[1].chopped(2))},
        {"short salt", key, withField(good, 1, QStringLiteral("AAAA"))},
        {"short nonce", key, withField(good, 2, QStringLiteral("AAAA"))},
        {"no UTF-8 inside", key, sealRaw(key, QByteArray("\xff\xfe bad", 6))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(await(VaultCrypto::decryptSecret(c.masterKey, c.value)), std::nullopt) << c.name;

    // Only the prefix marks a value: anything else is a plain secret and passes unchanged.
    const QString otherVersion = QStringLiteral("velkor-enc-v2|a|b|c|d");
    EXPECT_FALSE(VaultCrypto::isEncryptedSecret(otherVersion));
    EXPECT_EQ(await(VaultCrypto::decryptSecret(key, otherVersion)), std::optional(otherVersion));
    EXPECT_EQ(await(VaultCrypto::decryptSecret(key, QStringLiteral("plain"))),
              std::optional(QStringLiteral("plain")));
}

TEST(VaultCrypto, ListFormsSkipWhatNeedsNoWorkAndTryEachKey)
{
    const QString already =
        await(VaultCrypto::encryptSecret(QStringLiteral("old"), QStringLiteral("o"))).value();
    const QStringList values{QStringLiteral("a"), QString(), already, QStringLiteral("b")};
    const QStringList sealed = await(VaultCrypto::encryptPlainSecrets(QStringLiteral("new"), values)).value();
    ASSERT_EQ(sealed.size(), 4);
    EXPECT_TRUE(VaultCrypto::isEncryptedSecret(sealed[0]));
    EXPECT_EQ(sealed[1], QString());
    EXPECT_EQ(sealed[2], already) << "an encrypted value is never encrypted twice";
    EXPECT_TRUE(VaultCrypto::isEncryptedSecret(sealed[3]));

    const QList<std::optional<QString>> opened = await(VaultCrypto::decryptSecrets(
        {QStringLiteral("new"), QStringLiteral("old")}, sealed + QStringList{QStringLiteral("plain")}));
    const QList<std::optional<QString>> expected{QStringLiteral("a"), QString(), QStringLiteral("o"),
                                                 QStringLiteral("b"), QStringLiteral("plain")};
    EXPECT_EQ(opened, expected);
    EXPECT_EQ(await(VaultCrypto::decryptSecrets({QStringLiteral("new")}, {already})).value(0), std::nullopt);
}

// The derivation runs on a worker: the event loop keeps turning while it is awaited.
TEST(VaultCrypto, DerivationLeavesTheEventLoopFree)
{
    int ticks = 0;
    QTimer timer;
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start();
    const QByteArray key = await(VaultCrypto::deriveSecretKey(QStringLiteral("k"), QByteArray(16, 'x')));
    EXPECT_EQ(key.size(), 32);
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(key, VaultCrypto::deriveKeyBlocking(QStringLiteral("k"), QByteArray(16, 'x')));
}

} // namespace
} // namespace velkor
