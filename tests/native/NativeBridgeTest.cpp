#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <memory>
#include <set>

#include <QFile>
#include <QTemporaryDir>

#include "contract/ContractHash.h"
#include "native/NativeLib.h"
#include "native/NativePorts.h"
#include "native/NativeWire.h"
#include "native/ReplyPort.h"
#include "peers/PeerProcess.h"
#include "support/TestSupport.h"

// The bridge against the real native library, loaded from the test's own folder as the app loads it.

namespace velkor::test {
namespace {

class BridgeOnLibrary : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto r = lib.init();
        ASSERT_TRUE(r) << r.error().message.toStdString();
    }

    NativeLib lib;
};

TEST_F(BridgeOnLibrary, OpensFromTheApplicationFolderAndMatchesTheContract)
{
    EXPECT_EQ(lib.description(),
              QStringLiteral("by open(%1/libvelkor_native.so)").arg(QCoreApplication::applicationDirPath()));
    EXPECT_EQ(lib.wire()->contentHash(), static_cast<int32_t>(contract::kContentHash));
    const auto second = lib.init();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, QStringLiteral("The native bridge must not be initialised twice"));
}

TEST_F(BridgeOnLibrary, CallsBeforeInitAreRefused)
{
    NativeLib fresh;
    const auto r = await(fresh.api().generateSharingKeyPair());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::State);
}

QByteArray base64Part(const QString& text, const QString& prefix)
{
    if (!text.startsWith(prefix))
        return {};
    return QByteArray::fromBase64(text.mid(prefix.size()).toLatin1(),
                                  QByteArray::AbortOnBase64DecodingErrors);
}

TEST_F(BridgeOnLibrary, SharingKeyPairIsAnX25519PairInItsTextForm)
{
    const auto r = await(lib.api().generateSharingKeyPair());
    ASSERT_TRUE(r) << r.error().message.toStdString();
    const auto& [recipient, identity] = *r;
    const QByteArray pub = base64Part(recipient, QStringLiteral("velkor-x25519-public-v1|"));
    const QByteArray secret = base64Part(identity, QStringLiteral("velkor-x25519-secret-v1|"));
    ASSERT_EQ(pub.size(), 32) << recipient.toStdString();
    ASSERT_EQ(secret.size(), 32);
    // The recipient is the public half of the identity.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr,
                                     reinterpret_cast<const unsigned char*>(secret.data()), 32),
        &EVP_PKEY_free);
    ASSERT_TRUE(key);
    unsigned char derived[32];
    size_t len = sizeof derived;
    ASSERT_EQ(EVP_PKEY_get_raw_public_key(key.get(), derived, &len), 1);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(derived), 32), pub);

    const auto again = await(lib.api().generateSharingKeyPair());
    ASSERT_TRUE(again);
    EXPECT_NE(again->first, recipient);
}

// `ssh-keygen -y` on the private key: the public key it derives, or why it refused.
QString publicKeyFromPrivate(const QString& privateKey, const QString& passphrase, QByteArray* output)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("key"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(privateKey.toUtf8());
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const int rc = runProgram(
        QStringLiteral("ssh-keygen"),
        {QStringLiteral("-y"), QStringLiteral("-P"), passphrase, QStringLiteral("-f"), path}, output);
    if (rc != 0)
        return {};
    return QString::fromUtf8(*output).trimmed();
}

// The type and base64 of an OpenSSH public key line, without a comment.
QString keyWithoutComment(const QString& line)
{
    return line.section(QLatin1Char(' '), 0, 1);
}

TEST_F(BridgeOnLibrary, SshKeysLoadInSshKeygenWithTheirPassphrase)
{
    struct Case
    {
        QString algorithm;
        qint64 bits;
        QString type;
    };
    const Case cases[] = {
        {QStringLiteral("ed25519"), 0, QStringLiteral("ssh-ed25519")},
        {QStringLiteral("rsa"), 2048, QStringLiteral("ssh-rsa")},
        {QStringLiteral("rsa"), 3072, QStringLiteral("ssh-rsa")},
        {QStringLiteral("rsa"), 4096, QStringLiteral("ssh-rsa")},
        {QStringLiteral("ecdsa-p256"), 0, QStringLiteral("ecdsa-sha2-nistp256")},
        {QStringLiteral("ecdsa-p384"), 0, QStringLiteral("ecdsa-sha2-nistp384")},
        {QStringLiteral("ecdsa-p521"), 0, QStringLiteral("ecdsa-sha2-nistp521")},
    };
    // Start every generation at once: they run on the library's threads.
    std::vector<std::pair<const Case*, QString>> jobs;
    std::vector<NativeTask<contract::op::generateSshKey>> tasks;
    for (const auto& c : cases)
        for (const QString& passphrase : {QString(), QStringLiteral("p\u00e4ss phrase")}) {
            jobs.emplace_back(&c, passphrase);
            tasks.push_back(lib.api().generateSshKey(c.algorithm, c.bits, passphrase));
        }
    std::set<QString> publicKeys;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const auto& [c, passphrase] = jobs[i];
        SCOPED_TRACE(QString(c->algorithm + QLatin1Char('/') + QString::number(c->bits) + QLatin1Char('/') +
                             passphrase)
                         .toStdString());
        const auto r = await(std::move(tasks[i]));
        ASSERT_TRUE(r) << r.error().message.toStdString();
        const auto& [privateKey, publicKey] = *r;
        EXPECT_TRUE(publicKey.startsWith(c->type + QLatin1Char(' '))) << publicKey.toStdString();
        EXPECT_FALSE(publicKey.contains(QLatin1Char('\n')));
        publicKeys.insert(publicKey);

        QByteArray out;
        const QString derived = publicKeyFromPrivate(privateKey, passphrase, &out);
        EXPECT_EQ(keyWithoutComment(derived), publicKey) << out.toStdString();
        if (!passphrase.isEmpty()) {
            QByteArray refused;
            EXPECT_TRUE(publicKeyFromPrivate(privateKey, QStringLiteral("wrong"), &refused).isEmpty());
            EXPECT_FALSE(privateKey.contains(QStringLiteral("BEGIN PRIVATE KEY"))) << "stored unencrypted";
        }
        if (c->type == QLatin1String("ssh-rsa")) {
            // The modulus length shows in the key blob's size.
            const QByteArray blob =
                QByteArray::fromBase64(publicKey.section(QLatin1Char(' '), 1, 1).toLatin1());
            EXPECT_NEAR(blob.size(), c->bits / 8 + 24, 8);
        }
    }
    EXPECT_EQ(publicKeys.size(), jobs.size());
}

TEST_F(BridgeOnLibrary, SshKeyRequestsItCannotServeFailClearly)
{
    struct Case
    {
        QString algorithm;
        qint64 bits;
        QString error;
    };
    const Case cases[] = {
        {QStringLiteral("dsa"), 1024,
         QStringLiteral("unsupported key algorithm 'dsa' (expected ed25519, rsa, ecdsa-p256, ecdsa-p384 "
                        "or ecdsa-p521)")},
        {QStringLiteral("rsa"), 1024, QStringLiteral("an RSA key has 2048, 3072 or 4096 bits, not 1024")},
        {QStringLiteral("RSA"), 2048,
         QStringLiteral("unsupported key algorithm 'RSA' (expected ed25519, "
                        "rsa, ecdsa-p256, ecdsa-p384 or ecdsa-p521)")},
    };
    for (const auto& c : cases) {
        const auto r = await(lib.api().generateSshKey(c.algorithm, c.bits, QString()));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, c.error);
    }
}

TEST_F(BridgeOnLibrary, ManyCallsPendingAtOnceAllComplete)
{
    constexpr int kCalls = 300;
    std::vector<NativeTask<contract::op::generateSharingKeyPair>> tasks;
    for (int i = 0; i < kCalls; ++i)
        tasks.push_back(lib.api().generateSharingKeyPair());
    std::set<QString> recipients;
    for (auto& t : tasks) {
        const auto r = await(std::move(t));
        ASSERT_TRUE(r) << r.error().message.toStdString();
        recipients.insert(r->first);
    }
    EXPECT_EQ(recipients.size(), static_cast<std::size_t>(kCalls));
    EXPECT_EQ(NativePorts::openCount(), 0);
}

// Straight to the wire: what the typed methods can never send.
QByteArray rawCall(const NativeWire& wire, int op, const QByteArray& request)
{
    return await([](const NativeWire& w, int o, QByteArray req) -> QCoro::Task<QByteArray> {
        detail::ReplyPort port;
        w.dispatch(o, port.port(), req);
        co_return co_await port.message();
    }(wire, op, request));
}

QString errorText(const QByteArray& message)
{
    wire::ReplyReader r(message, 1);
    QString text;
    r.getText(text);
    return text;
}

TEST_F(BridgeOnLibrary, LibraryAnswersUnknownOperationsAndMalformedRequests)
{
    const QByteArray unknown = rawCall(*lib.wire(), 99, {});
    ASSERT_FALSE(unknown.isEmpty());
    EXPECT_EQ(unknown[0], 1);
    EXPECT_EQ(errorText(unknown), QStringLiteral("unknown operation 99"));

    const QByteArray malformed = rawCall(*lib.wire(), 45, QByteArray("\x03\x00\x00\x00rs", 6));
    EXPECT_EQ(malformed[0], 1);
    EXPECT_EQ(errorText(malformed),
              QStringLiteral("malformed request for generateSshKey (op 45): algorithm (text) "
                             "needs 3 bytes at offset 4 but only 2 remain"));
}

} // namespace
} // namespace velkor::test
