/*
 * Checks the certificate decision that works from a list of pins handed in by the caller, without
 * any file of known hosts. The id and the fingerprint computed by two helpers are the two values
 * that the verdict function compares with the pins. Its answer is a string: empty for a match,
 * otherwise a marker with fields that tell a new server from a changed one. The choice of the data
 * folder is tested here as well.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include "peers/PeerProcess.h"
#include "rdp/NativeDataFolder.h"
#include "rdp/RdpCertificate.h"

namespace velkor::test {
namespace {

// An unreadable file gives an empty array, which then fails the comparison of fingerprints.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(RdpCertificate, OnlyThePinnedFingerprintIsTrusted)
{
    // Two servers are pinned, so the cases can also present one server's fingerprint under the
    // other's id.
    const native::RdpCertificatePins pins = {{"host-a:3389", "SHA256:aaa"}, {"host-b:3389", "SHA256:bbb"}};
    struct Case
    {
        const char* id;
        const char* fingerprint;
        const char* verdict;
    };
    // The marker's fields are the kind, the id, the presented fingerprint and the pinned one, in
    // that order. The third case presents bbb, which is pinned, but for host-b; under host-a it is
    // a mismatch, with bbb first and the pinned aaa second. For a new server there is no pinned
    // value, so that field stays empty and the marker ends in "||".
    const Case cases[] = {
        {"host-a:3389", "SHA256:aaa", ""},
        {"host-b:3389", "SHA256:bbb", ""},
        {"host-a:3389", "SHA256:bbb", "velkor-knownhost-v1|mismatch|host-a:3389|SHA256:bbb|SHA256:aaa|"},
        // Another port is another server.
        {"host-a:3390", "SHA256:aaa", "velkor-knownhost-v1|new|host-a:3390|SHA256:aaa||"},
        {"host-c:3389", "SHA256:ccc", "velkor-knownhost-v1|new|host-c:3389|SHA256:ccc||"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(native::rdpCertificateVerdict(pins, c.id, c.fingerprint), c.verdict)
            << c.id << " " << c.fingerprint;
    // Without pins every server is new; nothing is accepted on first contact.
    EXPECT_EQ(native::rdpCertificateVerdict({}, "h:1", "SHA256:x"), "velkor-knownhost-v1|new|h:1|SHA256:x||");
}

TEST(RdpCertificate, IdsAreLowerCasedHostAndPort)
{
    // Pins are looked up by this text, so the id must come out the same however the user typed the
    // host name.
    EXPECT_EQ(native::rdpCertificateId("RDP.Example.COM", 3389), "rdp.example.com:3389");
    EXPECT_EQ(native::rdpCertificateId("127.0.0.1", 40000), "127.0.0.1:40000");
}

TEST(RdpCertificate, FingerprintIsTheSha256OfTheDerCertificate)
{
    QTemporaryDir dir;
    const QString key = dir.filePath(QStringLiteral("k.pem"));
    const QString cert = dir.filePath(QStringLiteral("c.pem"));
    QByteArray out;
    // openssl writes a throwaway key and certificate into the temporary folder; its output is
    // shown if it fails.
    ASSERT_EQ(runProgram(QStringLiteral("openssl"),
                         {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                          QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-subj"),
                          QStringLiteral("/CN=velkor-test"), QStringLiteral("-keyout"), key,
                          QStringLiteral("-out"), cert, QStringLiteral("-days"), QStringLiteral("1")},
                         &out),
              0)
        << out.toStdString();
    QByteArray der;
    // Without -out the DER bytes go to standard output, which is captured in der.
    ASSERT_EQ(runProgram(QStringLiteral("openssl"),
                         {QStringLiteral("x509"), QStringLiteral("-in"), cert, QStringLiteral("-outform"),
                          QStringLiteral("DER")},
                         &der),
              0);
    // The expected text is built independently with Qt: the hash covers the DER bytes, not the PEM
    // text, and the Base64 form drops its padding.
    const QByteArray expected =
        "SHA256:" +
        QCryptographicHash::hash(der, QCryptographicHash::Sha256).toBase64(QByteArray::OmitTrailingEquals);
    const QByteArray pem = readAll(cert);
    // The length is passed along with the pointer and does not count a terminating zero.
    EXPECT_EQ(native::rdpCertificateFingerprint(pem.constData(), size_t(pem.size())), expected.toStdString());
    EXPECT_EQ(native::rdpCertificateFingerprint("not a certificate", 17), "");
}

TEST(NativeDataFolder, FollowsTheAppDataFolderWithAnOverride)
{
    // Saved first, because the loop below overwrites all three variables for the whole process.
    const QByteArray home = qgetenv("HOME");
    const QByteArray xdg = qgetenv("XDG_DATA_HOME");
    const QByteArray over = qgetenv("VELKOR_NATIVE_DATA_DIR");
    struct Case
    {
        const char* home;
        const char* xdg;
        const char* override;
        const char* folder;
    };
    // Each case adds one variable that outranks those before it: first the home folder alone, then
    // XDG_DATA_HOME, then the override, whose path is used unchanged.
    const Case cases[] = {
        {"/h", "", "", "/h/.local/share/Velkor/Velkor"},
        {"/h", "/x/data", "", "/x/data/Velkor/Velkor"},
        {"/h", "/x/data", "/tmp/t", "/tmp/t"},
    };
    for (const Case& c : cases) {
        qputenv("HOME", c.home);
        qputenv("XDG_DATA_HOME", c.xdg);
        qputenv("VELKOR_NATIVE_DATA_DIR", c.override);
        EXPECT_EQ(native::nativeDataFolder(), c.folder);
    }
    // A null value means that the variable did not exist, so it is removed again instead of being
    // set to an empty text.
    const auto restore = [](const char* name, const QByteArray& value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    restore("HOME", home);
    restore("XDG_DATA_HOME", xdg);
    restore("VELKOR_NATIVE_DATA_DIR", over);
}

} // namespace
} // namespace velkor::test
