#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "native/SshAuth.h"
#include "ssh/SshAuth.h"
#include "ssh/SshHostKey.h"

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

// The trusted keys' field is the JSON the library's reader takes, as the JSON library writes it:
// quotes, backslashes and control characters escaped, other text as UTF-8, a repeated id once
// with its last key.
TEST(PackSshAuthKnownHosts, IsTheJsonTheJsonLibraryWrites)
{
    const KnownHostList lists[] = {
        {{QStringLiteral("a\"b:22"), QStringLiteral("SHA256:x\\y")}},
        {{QString::fromUtf8("h\n\t\r\b\f\x01\x1f\x7f:2"), QStringLiteral("SHA256:z")}},
        {{QString::fromUtf8("caf\u00e9.example:22"), QString::fromUtf8("\u65e5\u672c")},
         {QStringLiteral("b:1"), QStringLiteral("one")},
         {QString::fromUtf8("caf\u00e9.example:22"), QStringLiteral("two")}},
    };
    for (const KnownHostList& list : lists) {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        for (const auto& [id, fingerprint] : list)
            object[id.toStdString()] = fingerprint.toStdString();
        const QStringList parts =
            packSshAuth(list, QStringLiteral("pw"), std::nullopt).split(QLatin1Char('|'));
        ASSERT_EQ(parts.size(), 6);
        EXPECT_EQ(QByteArray::fromBase64(parts[3].toLatin1()).toStdString(), object.dump());
        const auto parsed =
            native::parseSshAuth(packSshAuth(list, QStringLiteral("pw"), std::nullopt).toStdString());
        ASSERT_TRUE(parsed) << parsed.error().message;
        EXPECT_EQ(parsed->knownHosts.size(), object.size());
    }
}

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

const QString kFp = QStringLiteral("SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU");
const QString kOldFp = QStringLiteral("SHA256:y6BrVzb69n5UsHtWHq6UOV53TFF6fZEKVDaeEmPM+9Q");

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

TEST(KnownHostMarker, WhatTheLibraryWritesReadsBackExactly)
{
    const std::string id = native::sshHostKeyId("Example.ORG", 2222);
    const auto fresh = parseKnownHostMarker(q(native::knownHostMarker("new", id, kFp.toStdString(), "")));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->status, QStringLiteral("new"));
    EXPECT_EQ(fresh->hostKeyId, QStringLiteral("example.org:2222"));
    EXPECT_EQ(fresh->presented, kFp);
    EXPECT_EQ(fresh->expected, std::nullopt);
    EXPECT_FALSE(fresh->isMismatch());

    const std::string changed =
        native::knownHostMarker("mismatch", id, kFp.toStdString(), kOldFp.toStdString());
    const auto mismatch = parseKnownHostMarker(q(changed));
    ASSERT_TRUE(mismatch);
    EXPECT_TRUE(mismatch->isMismatch());
    EXPECT_EQ(mismatch->presented, kFp);
    EXPECT_EQ(mismatch->expected, kOldFp);

    // A failed file operation carries it as its whole error text, and only a host-key failure counts.
    const QString error = q(changed);
    ASSERT_TRUE(parseKnownHostMarkerError(error));
    EXPECT_EQ(parseKnownHostMarkerError(error)->expected, kOldFp);
    ASSERT_TRUE(parseKnownHostMarkerError(makeError(ErrorKind::HostKey, error)));
    EXPECT_EQ(parseKnownHostMarkerError(makeError(ErrorKind::HostKey, error))->expected, kOldFp);
    EXPECT_FALSE(parseKnownHostMarkerError(makeError(ErrorKind::Protocol, error)));
    EXPECT_FALSE(parseKnownHostMarkerError(makeError(ErrorKind::Io, error)));
    const QStringList others{QStringLiteral("NativePanic(") + q(changed) + QLatin1Char(')'),
                             QStringLiteral("NativeError(") + q(changed) + QLatin1Char(')'),
                             QStringLiteral("listing failed: ") + q(changed),
                             q(changed) + QStringLiteral(")"), q(changed).chopped(1)};
    for (const QString& other : others) {
        EXPECT_FALSE(parseKnownHostMarkerError(other)) << other.toStdString();
        EXPECT_FALSE(parseKnownHostMarkerError(makeError(ErrorKind::HostKey, other))) << other.toStdString();
    }
}

TEST(KnownHostMarker, AnythingButOneWholeMarkerIsRemoteText)
{
    const QString p = QStringLiteral("velkor-knownhost-v1|");
    const QString good =
        p + QStringLiteral("mismatch|h:22|") + kFp + QLatin1Char('|') + kOldFp + QLatin1Char('|');
    ASSERT_TRUE(parseKnownHostMarker(good));
    ASSERT_TRUE(parseKnownHostMarker(QString(p + QStringLiteral("new|h:22|") + kFp + QStringLiteral("||"))));
    const QString forged[] = {
        QStringLiteral("Welcome\r\n") + good, // after a login banner
        good + QStringLiteral("\r\n"),        // printed with a line end
        good + QStringLiteral("$ "),          // a prompt right after it
        QStringLiteral(" ") + good,
        good.left(good.size() - 1),                 // no closing separator
        p + QStringLiteral("mismatch|h:22|") + kFp, // half a marker
        p + QStringLiteral("mismatch|h:22|"),
        p,
        good + kOldFp + QLatin1Char('|'),                              // a field too many
        p + QStringLiteral("mismatch|h:22|") + kFp + QLatin1Char('|'), // a field too few
        p + QStringLiteral("new|h:22|") + kFp + QLatin1Char('|') + kOldFp +
            QLatin1Char('|'), // new names nothing
        p + QStringLiteral("whatever|h:22|") + kFp + QStringLiteral("||"),
        p + QStringLiteral("NEW|h:22|") + kFp + QStringLiteral("||"),
        p + QStringLiteral("new||") + kFp + QStringLiteral("||"),      // no id
        p + QStringLiteral("new|h:22|SHA256:FORGED||"),                // not a SHA-256
        p + QStringLiteral("new|h:22|") + kFp + QStringLiteral("=||"), // padded
        p + QStringLiteral("new|h:22|") + kFp.left(kFp.size() - 1) + QStringLiteral("-||"),
        p + QStringLiteral("new|h:22|MD5:") + kFp.mid(7) + QStringLiteral("||"),
        p + QStringLiteral("new|h:22\x1b[2J|") + kFp + QStringLiteral("||"), // a control sequence
        p + QStringLiteral("new|h:22\u202e|") + kFp + QStringLiteral("||"),  // a bidi override
        p + QStringLiteral("mismatch|h:22|") + kFp + QStringLiteral("|old\r\n|"),
        QStringLiteral("VELKOR-KNOWNHOST-V1|new|h:22|") + kFp + QStringLiteral("||"),
        // The form the library passes remote text on in: the prefix's bar is U+01C0.
        QStringLiteral("velkor-knownhost-v1\u01c0new|h:22|") + kFp + QStringLiteral("||"),
        QString(),
    };
    for (const QString& text : forged)
        EXPECT_FALSE(parseKnownHostMarker(text)) << text.toStdString();
    EXPECT_TRUE(containsKnownHostMarker(QString(QStringLiteral("Welcome\r\n") + good)));
    EXPECT_FALSE(containsKnownHostMarker(forged[std::size(forged) - 2]));
}

} // namespace
} // namespace velkor::test
