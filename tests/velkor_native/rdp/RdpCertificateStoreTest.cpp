/*
 * Drives the certificate store against real files in temporary folders, and checks the verdicts it
 * returns as well as the bytes and permissions it leaves on disk. An unknown server is written to
 * the file on first contact, and later checks for the same id are compared with that record. The
 * remaining tests cover the two static helpers that make the store's inputs, the host id and the
 * fingerprint, and the choice of the data folder from the environment. No RDP server is involved;
 * the fingerprint test runs the openssl program for a real certificate.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include "peers/PeerProcess.h"
#include "rdp/NativeDataFolder.h"
#include "rdp/RdpCertificateStore.h"

namespace velkor::test {
namespace {

using native::RdpCertificateStore;
using Verdict = RdpCertificateStore::Verdict;

// Gives an empty array when the file cannot be opened, so a missing file shows up as a failed
// comparison in the calling test.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(RdpCertificateStore, RemembersOnFirstUseAndReportsAChange)
{
    QTemporaryDir dir;
    // The folder does not exist yet: the store makes it.
    const QString path = dir.filePath(QStringLiteral("a/b/rdp_known_hosts"));
    RdpCertificateStore store(path.toStdString());

    struct Step
    {
        const char* id;
        const char* fingerprint;
        Verdict verdict;
        const char* expected;
    };
    // The steps run in order on one store, and each depends on what the earlier ones recorded. The
    // third presents bbb where aaa is on record and must get Changed, with aaa as the expected
    // value. The last presents aaa again and must still be Trusted, which proves that the change
    // did not overwrite the record.
    const Step steps[] = {
        {"host-a:3389", "SHA256:aaa", Verdict::TrustedNow, ""},
        {"host-a:3389", "SHA256:aaa", Verdict::Trusted, ""},
        {"host-a:3389", "SHA256:bbb", Verdict::Changed, "SHA256:aaa"},
        {"host-a:3390", "SHA256:bbb", Verdict::TrustedNow, ""}, // another port is another server
        {"host-a:3389", "SHA256:aaa", Verdict::Trusted, ""},
    };
    for (const Step& s : steps) {
        const auto check = store.checkAndRemember(s.id, s.fingerprint);
        EXPECT_EQ(check.verdict, s.verdict) << s.id << " " << s.fingerprint;
        EXPECT_EQ(check.expected, s.expected) << s.id << " " << s.fingerprint;
    }
    // Only the two TrustedNow steps add a line, in the order they came; the Changed step leaves no
    // trace in the file.
    EXPECT_EQ(readAll(path), QByteArray("host-a:3389 SHA256:aaa\nhost-a:3390 SHA256:bbb\n"));
    // The struct keyword is needed because stat is also the name of the function called below.
    struct stat st
    {
    };
    ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &st), 0);
    // The mask drops the file type bits that st_mode also carries, leaving the permissions: the
    // owner alone may read and write the file, and below, enter the folder.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dir.filePath(QStringLiteral("a/b")).toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(RdpCertificateStore, KeepsWhatTheFileHeldWhenAdding)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rdp_known_hosts"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The store has to end this last line itself before it appends. Otherwise the two entries
    // would run together as "old:1 SHA256:xnew:2 SHA256:y" and neither would be found again. The
    // comment and the blank line must also survive the addition.
    f.write("# hand-written\n\nold:1 SHA256:x"); // no final newline
    // Closing flushes QFile's buffer, so the store finds the full content on disk.
    f.close();
    RdpCertificateStore store(path.toStdString());
    EXPECT_EQ(store.checkAndRemember("old:1", "SHA256:x").verdict, Verdict::Trusted);
    EXPECT_EQ(store.checkAndRemember("new:2", "SHA256:y").verdict, Verdict::TrustedNow);
    EXPECT_EQ(readAll(path), QByteArray("# hand-written\n\nold:1 SHA256:x\nnew:2 SHA256:y\n"));
}

TEST(RdpCertificateStore, AStoreThatCannotBeWrittenTrustsNothing)
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A folder cannot be made under a plain file, even as root.
    RdpCertificateStore store(dir.filePath(QStringLiteral("file/sub/rdp_known_hosts")).toStdString());
    // The server is unknown here, as in a first use, but a record that cannot be kept must give
    // Failed and not TrustedNow, with a text that says why.
    const auto check = store.checkAndRemember("h:1", "SHA256:z");
    EXPECT_EQ(check.verdict, Verdict::Failed);
    EXPECT_FALSE(check.error.empty());
}

TEST(RdpCertificateStore, HostIdsAreLowerCasedHostAndPort)
{
    // Host names do not depend on case, so both spellings of a server must lead to one record.
    EXPECT_EQ(RdpCertificateStore::hostId("RDP.Example.COM", 3389), "rdp.example.com:3389");
    EXPECT_EQ(RdpCertificateStore::hostId("127.0.0.1", 40000), "127.0.0.1:40000");
}

TEST(RdpCertificateStore, FingerprintIsTheSha256OfTheDerCertificate)
{
    QTemporaryDir dir;
    const QString key = dir.filePath(QStringLiteral("k.pem"));
    const QString cert = dir.filePath(QStringLiteral("c.pem"));
    QByteArray out;
    // Makes a self-signed certificate to work on. The -nodes option leaves the key without a
    // passphrase, so openssl does not stop to ask for one. The assertion ends the test on failure,
    // since the later steps need the certificate file.
    ASSERT_EQ(runProgram(QStringLiteral("openssl"),
                         {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                          QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-subj"),
                          QStringLiteral("/CN=velkor-test"), QStringLiteral("-keyout"), key,
                          QStringLiteral("-out"), cert, QStringLiteral("-days"), QStringLiteral("1")},
                         &out),
              0)
        << out.toStdString();
    QByteArray der;
    // The same certificate in binary form, converted by openssl, so the expected value does not
    // rest on the store's own PEM decoding.
    ASSERT_EQ(runProgram(QStringLiteral("openssl"),
                         {QStringLiteral("x509"), QStringLiteral("-in"), cert, QStringLiteral("-outform"),
                          QStringLiteral("DER")},
                         &der),
              0);
    // A SHA-256 digest has 32 bytes, which Base64 turns into 43 characters and one "=" of padding;
    // the padding is left out.
    const QByteArray expected =
        "SHA256:" +
        QCryptographicHash::hash(der, QCryptographicHash::Sha256).toBase64(QByteArray::OmitTrailingEquals);
    const QByteArray pem = readAll(cert);
    EXPECT_EQ(RdpCertificateStore::fingerprintOfPem(pem.constData(), size_t(pem.size())),
              expected.toStdString());
    // Input that is no certificate gives an empty fingerprint. The length, 17, is that of the text
    // without its terminating zero.
    EXPECT_EQ(RdpCertificateStore::fingerprintOfPem("not a certificate", 17), "");
}

TEST(NativeDataFolder, FollowsTheAppDataFolderWithAnOverride)
{
    // The environment belongs to the whole test process, so the values are kept here and put back
    // at the end.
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
    // An empty XDG_DATA_HOME counts as unset and leads to .local/share under the home folder. The
    // override wins over both and is taken as it is, without the Velkor/Velkor suffix.
    const Case cases[] = {
        {"/h", "", "", "/h/.local/share/Velkor/Velkor"},
        {"/h", "/x/data", "", "/x/data/Velkor/Velkor"},
        {"/h", "/x/data", "/tmp/t", "/tmp/t"},
    };
    for (const Case& c : cases) {
        qputenv("HOME", c.home);
        qputenv("XDG_DATA_HOME", c.xdg);
        qputenv("VELKOR_NATIVE_DATA_DIR", c.override);
        // The three cases run in one process, so the folder must be worked out from the
        // environment at each call. EXPECT is used because an ASSERT would return before the
        // variables are restored.
        EXPECT_EQ(native::nativeDataFolder(), c.folder);
    }
    // qgetenv gives a null array for a variable that was not set and an empty one for a variable
    // set to nothing; testing for null keeps the two apart.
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
