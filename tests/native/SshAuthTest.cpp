#include <gtest/gtest.h>

#include "native/SshAuth.h"
#include "ssh/SshAuth.h"

// The credential text as the app packs it, and the same text read by the native library's SSH side.

namespace velkor::test {
namespace {

QString b64(const char* s)
{
    return QString::fromLatin1(QByteArray(s).toBase64());
}

const KnownHostList kOneHost{{QStringLiteral("127.0.0.1:2222"), QStringLiteral("SHA256:abc")}};
const QString kOneHostK = b64(R"({"127.0.0.1:2222":"SHA256:abc"})");
const SshAuthKey kKey{
    QStringLiteral("  -----BEGIN OPENSSH PRIVATE KEY-----\nAAA\n-----END OPENSSH PRIVATE KEY-----\n"),
    QStringLiteral(" pass ")};
const QString kPem = b64("-----BEGIN OPENSSH PRIVATE KEY-----\nAAA\n-----END OPENSSH PRIVATE KEY-----");

struct PackCase
{
    const char* name;
    KnownHostList knownHosts;
    QString password;
    std::optional<SshAuthKey> key;
    QString kex;
    QString cipher;
    QString expected;
    int parts; // after splitting at "|"; 1 for the plain form
};

void PrintTo(const PackCase& c, std::ostream* os)
{
    *os << c.name;
}

class PackSshAuth : public ::testing::TestWithParam<PackCase>
{
};

TEST_P(PackSshAuth, BuildsTheForm)
{
    const PackCase& c = GetParam();
    const QString text = packSshAuth(c.knownHosts, c.password, c.key, c.kex, c.cipher);
    EXPECT_EQ(text, c.expected);
    EXPECT_EQ(text.split(QLatin1Char('|')).size(), c.parts);
}

TEST_P(PackSshAuth, NativeSideReadsBackWhatWasPacked)
{
    const PackCase& c = GetParam();
    const QString text = packSshAuth(c.knownHosts, c.password, c.key, c.kex, c.cipher);
    const auto parsed = native::parseSshAuth(text.toStdString());
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(QString::fromStdString(parsed->password), c.password);
    const QString pem = c.key ? c.key->privateKeyPem.trimmed() : QString();
    EXPECT_EQ(QString::fromStdString(parsed->privateKeyPem), pem);
    if (!pem.isEmpty()) {
        EXPECT_EQ(QString::fromStdString(parsed->passphrase), c.key->passphrase);
    }
    ASSERT_EQ(parsed->knownHosts.size(), static_cast<std::size_t>(c.knownHosts.size()));
    for (qsizetype i = 0; i < c.knownHosts.size(); ++i) {
        EXPECT_EQ(QString::fromStdString(parsed->knownHosts[static_cast<std::size_t>(i)].first),
                  c.knownHosts[i].first);
        EXPECT_EQ(QString::fromStdString(parsed->knownHosts[static_cast<std::size_t>(i)].second),
                  c.knownHosts[i].second);
    }
    EXPECT_EQ(QString::fromStdString(parsed->preferredKex), c.kex.trimmed());
    EXPECT_EQ(QString::fromStdString(parsed->preferredCipher), c.cipher.trimmed());
}

const QString kPrefix = QStringLiteral("velkor-auth-v1|");

INSTANTIATE_TEST_SUITE_P(
    Forms, PackSshAuth,
    ::testing::Values(
        PackCase{"password alone is the password itself, blanks kept",
                 {},
                 QStringLiteral("  pw  "),
                 std::nullopt,
                 {},
                 {},
                 QStringLiteral("  pw  "),
                 1},
        PackCase{"empty password alone", {}, QString(), std::nullopt, {}, {}, QString(), 1},
        PackCase{"one known host: K then two empty fields",
                 kOneHost,
                 QStringLiteral("pw"),
                 std::nullopt,
                 {},
                 {},
                 kPrefix + QStringLiteral("pw|") + b64("pw") + QLatin1Char('|') + kOneHostK +
                     QStringLiteral("||"),
                 6},
        PackCase{"only a cipher, blanks trimmed",
                 {},
                 QStringLiteral("pw"),
                 std::nullopt,
                 {},
                 QStringLiteral(" aes128-gcm@openssh.com "),
                 kPrefix + QStringLiteral("pw|") + b64("pw") + QStringLiteral("|||") +
                     b64("aes128-gcm@openssh.com"),
                 6},
        PackCase{"only a key exchange",
                 {},
                 QStringLiteral("pw"),
                 std::nullopt,
                 QStringLiteral("curve25519-sha256"),
                 {},
                 kPrefix + QStringLiteral("pw|") + b64("pw") + QStringLiteral("||") +
                     b64("curve25519-sha256") + QLatin1Char('|'),
                 6},
        PackCase{"blank preferences count as none",
                 {},
                 QStringLiteral("pw"),
                 std::nullopt,
                 QStringLiteral("  "),
                 QStringLiteral("\t"),
                 QStringLiteral("pw"),
                 1},
        PackCase{"key alone: short record, passphrase untrimmed",
                 {},
                 QStringLiteral("pw"),
                 kKey,
                 {},
                 {},
                 kPrefix + QStringLiteral("key|") + kPem + QLatin1Char('|') + b64(" pass ") +
                     QLatin1Char('|') + b64("pw"),
                 5},
        PackCase{"key with empty passphrase and password keeps its parts",
                 {},
                 QString(),
                 SshAuthKey{QStringLiteral("PEM"), QString()},
                 {},
                 {},
                 kPrefix + QStringLiteral("key|") + b64("PEM") + QStringLiteral("||"),
                 5},
        PackCase{"key and known hosts and both preferences: long record", kOneHost, QStringLiteral("pw"),
                 kKey, QStringLiteral("kex"), QStringLiteral("cipher"),
                 kPrefix + QStringLiteral("key|") + kPem + QLatin1Char('|') + b64(" pass ") +
                     QLatin1Char('|') + b64("pw") + QLatin1Char('|') + kOneHostK + QLatin1Char('|') +
                     b64("kex") + QLatin1Char('|') + b64("cipher"),
                 8},
        PackCase{"a key of white space is no key",
                 {},
                 QStringLiteral("pw"),
                 SshAuthKey{QStringLiteral(" \n\t "), QStringLiteral("x")},
                 {},
                 {},
                 QStringLiteral("pw"),
                 1},
        PackCase{"password that looks like a record goes in a record",
                 {},
                 QStringLiteral("velkor-auth-v1|pw|x|||"),
                 std::nullopt,
                 {},
                 {},
                 kPrefix + QStringLiteral("pw|") + b64("velkor-auth-v1|pw|x|||") + QStringLiteral("|||"),
                 6},
        PackCase{"known hosts keep their order and non-ASCII",
                 KnownHostList{{QStringLiteral("z:22"), QStringLiteral("SHA256:1")},
                               {QStringLiteral("\u00e4:22"), QStringLiteral("SHA256:2")}},
                 QStringLiteral("p\u00e4ss"),
                 std::nullopt,
                 {},
                 {},
                 kPrefix + QStringLiteral("pw|") +
                     QString::fromLatin1(QStringLiteral("p\u00e4ss").toUtf8().toBase64()) + QLatin1Char('|') +
                     QString::fromLatin1(
                         QStringLiteral(R"({"z:22":"SHA256:1","ä:22":"SHA256:2"})").toUtf8().toBase64()) +
                     QStringLiteral("||"),
                 6}),
    [](const auto& info) {
        std::string n;
        for (const char* p = info.param.name; *p; ++p)
            n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

TEST(KnownHostMarker, FoundExactlyAndReadToTheEndOfItsText)
{
    struct Case
    {
        QString text;
        bool contains;
        std::optional<KnownHostMarker> marker;
    };
    const Case cases[] = {
        {QStringLiteral("velkor-knownhost-v1|new|127.0.0.1:22|SHA256:abc|"), true,
         KnownHostMarker{QStringLiteral("new"), QStringLiteral("127.0.0.1:22"), QStringLiteral("SHA256:abc"),
                         QString()}},
        {QStringLiteral("velkor-knownhost-v1|new|h:22|SHA256:abc"), true,
         KnownHostMarker{QStringLiteral("new"), QStringLiteral("h:22"), QStringLiteral("SHA256:abc"),
                         std::nullopt}},
        {QStringLiteral("NativeError(velkor-knownhost-v1|mismatch|h:22|SHA256:new|SHA256:old)"), true,
         KnownHostMarker{QStringLiteral("mismatch"), QStringLiteral("h:22"), QStringLiteral("SHA256:new"),
                         QStringLiteral("SHA256:old)")}},
        {QStringLiteral("\r\nvelkor-knownhost-v1|whatever|h:22|fp|  \r\n"), true,
         KnownHostMarker{QStringLiteral("whatever"), QStringLiteral("h:22"), QStringLiteral("fp"),
                         QString()}},
        {QStringLiteral("velkor-knownhost-v1|new|h:22"), true, std::nullopt},
        {QStringLiteral("VELKOR-KNOWNHOST-V1|new|h:22|fp|"), false, std::nullopt},
        {QStringLiteral("velkor-knownhost-v1"), false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(containsKnownHostMarker(c.text), c.contains);
        const auto m = parseKnownHostMarker(c.text);
        ASSERT_EQ(m.has_value(), c.marker.has_value());
        if (!m)
            continue;
        EXPECT_EQ(m->status, c.marker->status);
        EXPECT_EQ(m->hostKeyId, c.marker->hostKeyId);
        EXPECT_EQ(m->presented, c.marker->presented);
        EXPECT_EQ(m->expected, c.marker->expected);
        EXPECT_EQ(m->isMismatch(), c.marker->status == QLatin1String("mismatch"));
    }
}

} // namespace
} // namespace velkor::test
