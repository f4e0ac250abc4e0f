/*
 * Tests the way of an update from version comparison through the signed manifest and the download
 * to the start of the installer and what the user is told. The early tests call plain functions;
 * those on the UpdateServer fixture talk to a local HTTPS process that serves files from a
 * temporary folder, which a test can publish anew between two calls. The installers are shell
 * scripts that write one word into a marker file: an empty marker means that nothing has run, and
 * "good" or "evil" names the bytes that did. The signature covers the exact bytes of the manifest,
 * so a manifest changed without publish no longer matches it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QPushButton>
#include <QSslCertificate>
#include <QTemporaryDir>

#include "HostileHttpServer.h"
#include "cloud/UpdateCheck.h"
#include "cloud/UpdateClient.h"
#include "cloud/UpdateDialog.h"
#include "cloud/UpdateInstaller.h"
#include "cloud/UpdateManifest.h"
#include "cloud/UpdateSettings.h"
#include "cloud/UpdateVersion.h"
#include "core/GuardedRun.h"
#include "platform/KnownFolders.h"
#include "support/MemoryPreferencesStore.h"
#include "support/TestSupport.h"
#include "widgets/SnackBar.h"

namespace velkor {
namespace {

using test::await;
using test::waitUntil;

// The expected messages hold characters beyond ASCII, such as the apostrophe in "You’re up to
// date", so literals are decoded as UTF-8.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

TEST(UpdateVersions, CompareByThreeNumbersThenThePreReleaseTag)
{
    struct Case
    {
        const char* a;
        const char* b;
        // The sign expected from comparing a with b: -1 when a is older, 0 when equal, 1 when a is
        // newer.
        int order;
    };
    // Missing numbers count as 0 ("1.4" equals "1.4.0"), a fourth number, a leading "v" and what
    // follows "+" are ignored, and parts that are no numbers count as 0. Numbers compare by value,
    // so 1.10 is newer than 1.9. A "-" marks a pre-release even with nothing after it, and tags
    // order as text: "beta.10" comes before "beta.2" because '1' sorts before '2'.
    for (const Case& c : std::vector<Case>{{"1.4", "1.4.0", 0},
                                           {"1.4.0.9", "1.4.0", 0},
                                           {"v2.1", "2.1.0", 0},
                                           {"2.0.0+17", "2.0.0", 0},
                                           {"2.0.0-beta", "2.0.0", -1},
                                           {"2.0.0-beta.10", "2.0.0-beta.2", -1},
                                           {"2.0.0-", "2.0.0", -1},
                                           {"1.10", "1.9", 1},
                                           {"x.y", "0.0.0", 0},
                                           {"3", "2.99.99", 1}}) {
        const int got = compareVersions(s(c.a), s(c.b));
        // Reduces the result to its sign, since compareVersions need not return exactly -1 or 1: a
        // result of -5 gives 0 - 1 = -1. The swapped call below must give the opposite sign.
        EXPECT_EQ((got > 0) - (got < 0), c.order) << c.a << " vs " << c.b;
        const int back = compareVersions(s(c.b), s(c.a));
        EXPECT_EQ((back > 0) - (back < 0), -c.order) << c.b << " vs " << c.a;
    }
    // The arguments are installed build, installed version, offered build, offered version. The
    // version decides first, and the build counts just when the versions are equal: 5 to 6 at
    // 1.2.0 is an update, but build 100 of 1.2.9 is none for an installed 1.3.0. Equal versions
    // without an offered build are no update, while a newer version needs no build at all.
    EXPECT_TRUE(isUpdateAvailable(5, s("1.2.0"), 6, s("1.2.0")));
    EXPECT_FALSE(isUpdateAvailable(5, s("1.2.0"), std::nullopt, s("1.2.0")));
    EXPECT_FALSE(isUpdateAvailable(7, s("1.2.0"), 6, s("1.2.0")));
    EXPECT_TRUE(isUpdateAvailable(99, s("1.2.0"), std::nullopt, s("1.3.0-rc1")));
    EXPECT_FALSE(isUpdateAvailable(0, s("1.3.0"), 100, s("1.2.9")));
}

TEST(UpdateManifestReader, ReadsEitherKeyAndRefusesWhatIsNoUsableManifest)
{
    struct Case
    {
        const char* body;
        const char* error; // nullptr: read
        const char* version;
        std::optional<qint64> build;
        const char* url;
        const char* notes;
    };
    // A null "latest_version" falls through to "version", but blank "notes" count as no notes
    // although "release_notes" is there. A build may be a number or text like "12", while 6.0
    // reads as no build. The fields are checked in the order version, address, digest, expiry, and
    // the first bad one names the error: the case with a blank version and the address "nope"
    // complains about the version. An address must be absolute and carry no fragment, and an
    // expiry must state its time zone.
    for (
        const Case& c : std::vector<Case>{
            {R"({"latest_version":" 1.2.0 ","latest_build":6,"download_url":"https://u.example/a/setup.exe","notes":" fixes ","sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef","expires_at":"2031-05-01T10:00:00Z"})",
             nullptr, "1.2.0", 6, "https://u.example/a/setup.exe", "fixes"},
            {R"({"version":"2","url":"https://u.example/s.exe","build":"12","changelog":"c","sha256":" 0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF ","expires_at":"2031-05-01T12:00:00+02:00"})",
             nullptr, "2", 12, "https://u.example/s.exe", "c"},
            {R"({"latest_version":null,"version":3,"latest_build":6.0,"download_url":"https://u.example/x","notes":"  ","release_notes":"r","sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef","expires_at":"2031-05-01T10:00:00.250Z"})",
             nullptr, "3", std::nullopt, "https://u.example/x", nullptr},
            {R"({"latest_version":"1","download_url":"setup.exe"})",
             "The update manifest is not valid: Missing or invalid download_url", nullptr, std::nullopt,
             nullptr, nullptr},
            {R"({"latest_version":"1","download_url":"https://u.example/s.exe#x"})",
             "The update manifest is not valid: Missing or invalid download_url", nullptr, std::nullopt,
             nullptr, nullptr},
            {R"({"latest_version":"  ","download_url":"nope"})",
             "The update manifest is not valid: Missing latest_version", nullptr, std::nullopt, nullptr,
             nullptr},
            {R"({"latest_version":"1","download_url":"https://u.example/s.exe"})",
             "The update manifest is not valid: Missing or invalid sha256", nullptr, std::nullopt, nullptr,
             nullptr},
            {R"({"latest_version":"1","download_url":"https://u.example/s.exe","sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdxx"})",
             "The update manifest is not valid: Missing or invalid sha256", nullptr, std::nullopt, nullptr,
             nullptr},
            {R"({"latest_version":"1","download_url":"https://u.example/s.exe","sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdzz"})",
             "The update manifest is not valid: Missing or invalid sha256", nullptr, std::nullopt, nullptr,
             nullptr},
            {R"([1,2])", "The update manifest is not valid: Invalid JSON root", nullptr, std::nullopt,
             nullptr, nullptr},
            {R"({"latest_version":"1","download_url":"https://u.example/s.exe","sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"})",
             "The update manifest is not valid: Missing or invalid expires_at", nullptr, std::nullopt,
             nullptr, nullptr},
            {R"({"latest_version":"1","download_url":"https://u.example/s.exe","sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef","expires_at":"2031-05-01T10:00:00"})",
             "The update manifest is not valid: Missing or invalid expires_at", nullptr, std::nullopt,
             nullptr, nullptr},
            {R"({"latest_version":"1","download_url":"https://u.example/s.exe","sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef","expires_at":"soon"})",
             "The update manifest is not valid: Missing or invalid expires_at", nullptr, std::nullopt,
             nullptr, nullptr},
        }) {
        SCOPED_TRACE(c.body);
        const Result<UpdateManifest> m = UpdateManifest::fromJsonBytes(QByteArray(c.body));
        // A case that expects an error has no further fields to compare, so it ends here; its
        // other members are null or empty.
        if (c.error) {
            ASSERT_FALSE(m);
            EXPECT_EQ(m.error().message, s(c.error));
            continue;
        }
        ASSERT_TRUE(m) << m.error().message.toStdString();
        EXPECT_EQ(m->latestVersion, s(c.version));
        EXPECT_EQ(m->latestBuild, c.build);
        EXPECT_EQ(m->downloadUrl.toString(), s(c.url));
        EXPECT_EQ(m->notes, c.notes ? std::optional<QString>(s(c.notes)) : std::nullopt);
        // The readable cases share one digest. The one in capitals with blanks around it compares
        // equal because the bytes are decoded and toHex writes lower case.
        EXPECT_EQ(m->sha256.toHex(),
                  QByteArray("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"));
        // The readable cases also share one moment once turned into UTC: 12:00:00+02:00 is
        // 10:00:00Z, and the quarter second in 10:00:00.250Z does not change the hour.
        EXPECT_EQ(m->expiresAt.toUTC().date(), QDate(2031, 5, 1));
        EXPECT_EQ(m->expiresAt.toUTC().time().hour(), 10);
    }
    EXPECT_FALSE(UpdateManifest::fromJsonBytes("{\"latest_version\":"));

    // A blank, a plain http and a relative address all give no value, so the caller has one case
    // to handle. Blanks around a good address are removed.
    EXPECT_FALSE(updateManifestUri(s("  ")));
    EXPECT_FALSE(updateManifestUri(s("http://u.example/manifest.json")));
    EXPECT_FALSE(updateManifestUri(s("manifest.json")));
    EXPECT_EQ(updateManifestUri(s(" https://u.example/m.json "))->toString(), s("https://u.example/m.json"));
    // The ".sig" goes onto the path and the query stays behind it. Appended to the whole text it
    // would become part of the value of x, and the server would be asked for the manifest again.
    EXPECT_EQ(manifestSignatureUrl(QUrl(s("https://u.example/a/m.json?x=1"))).toString(),
              s("https://u.example/a/m.json.sig?x=1"));
}

TEST(UpdateInstallerName, IsAPlainNameInTheDownloadFolder)
{
    // The name is taken after percent decoding, so "..%2F..%2Fevil" is cut at the decoded slashes
    // and leaves "evil", and a decoded backslash becomes "_". A name of ".." or no path at all
    // gives the fixed "update.tmp.exe". ".exe" is added unless the name already ends in it in
    // either case, so "SETUP.EXE" stays as it is.
    for (const auto& [url, name] : std::vector<std::pair<const char*, const char*>>{
             {"https://u.example/dl/Setup-1.2.exe", "Setup-1.2.exe"},
             {"https://u.example/dl/SETUP.EXE", "SETUP.EXE"},
             {"https://u.example/dl/", ".exe"},
             {"https://u.example", "update.tmp.exe"},
             {"https://u.example/dl/setup.msi", "setup.msi.exe"},
             {"https://u.example/dl/..%2F..%2Fevil", "evil.exe"},
             {"https://u.example/dl/a%5Cb", "a_b.exe"},
             {"https://u.example/%2E%2E", "update.tmp.exe"}}) {
        EXPECT_EQ(installerFileName(QUrl(s(url))), s(name)) << url;
    }
}

// Runs a program to its end and returns its standard output. A timeout or a nonzero exit code
// fails the test but does not stop it, because gtest's ASSERT macros cannot be used in a function
// that returns a value; callers that depend on the output check it themselves, as SetUp does with
// the key's size.
QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

// Gives 64 lower-case hex digits, the form the manifest carries. verifyAndLaunchInstaller takes
// the raw 32 bytes, so callers pass this through QByteArray::fromHex first.
QByteArray sha256Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// The private folders the downloads made in a folder.
QStringList privateFolders(const QString& folder)
{
    // Matches directories by their name prefix, so an ordinary file such as a kept setup.exe does
    // not count as something left behind.
    return QDir(folder).entryList({s("velkor-update-*")}, QDir::Dirs | QDir::Hidden);
}

// A local update server: a self-signed certificate that only this test trusts, a signing key,
// a signed manifest, a harmless installer that records which bytes ran, and another file.
class UpdateServer : public testing::Test
{
protected:
    // The order matters: the marker's path is written into the installers, the installers' digest
    // and the server's port go into the manifest, and the signing key must exist before publish
    // can sign. The server also needs the certificate files when it starts.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        site = dir.filePath(s("site"));
        downloads = dir.filePath(s("downloads"));
        QDir().mkpath(site);
        QDir().mkpath(downloads);
        const QString crt = dir.filePath(s("tls.crt"));
        const QString key = dir.filePath(s("tls.key"));
        run(s("openssl"),
            {s("req"), s("-x509"), s("-newkey"), s("ec"), s("-pkeyopt"), s("ec_paramgen_curve:prime256v1"),
             s("-nodes"), s("-keyout"), key, s("-out"), crt, s("-days"), s("1"), s("-subj"),
             s("/CN=127.0.0.1"), s("-addext"), s("subjectAltName=IP:127.0.0.1")});
        signing = dir.filePath(s("sign.key"));
        run(s("openssl"), {s("genpkey"), s("-algorithm"), s("ed25519"), s("-out"), signing});
        const QByteArray der =
            run(s("openssl"), {s("pkey"), s("-in"), signing, s("-pubout"), s("-outform"), s("DER")});
        // An Ed25519 public key in DER form is a short header followed by the 32 raw key bytes, so
        // the last 32 bytes are the key. The client takes them as Base64. The size check catches
        // an openssl call that produced nothing.
        ASSERT_GE(der.size(), 32);
        publicKey = QString::fromLatin1(der.right(32).toBase64());

        marker = dir.filePath(s("installer-ran"));
        // "good" and "evil" have the same number of letters, so both scripts have the same length
        // and one can be written over the other in place.
        good = installer("good");
        evil = installer("evil");
        write(s("setup.exe"), good);
        write(s("evil.exe"), evil);

        server.start(s("python3"), {s(VELKOR_HTTPS_SERVER), site, crt, key});
        ASSERT_TRUE(server.waitForStarted());
        // The server's first line of output is taken as its port. Until that line has come, base
        // cannot be built and no manifest can be published, because the manifest contains the full
        // address of the installer.
        ASSERT_TRUE(waitUntil([this] { return server.canReadLine(); }, 20000));
        base = s("https://127.0.0.1:") + QString::fromLatin1(server.readLine().trimmed());
        publish("9.0.0", 3, s("/setup.exe"), good);

        // Works on a copy of the default configuration, and setCaCertificates replaces its list
        // instead of adding to it. Connections made with tls accept just this certificate, and the
        // process-wide default stays as it was.
        QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
        trusted.setCaCertificates(QSslCertificate::fromPath(crt));
        tls = trusted;
    }
    // gtest runs this even when an ASSERT in SetUp failed, so the server may not be running here.
    // The wait lets the process end before its QProcess object is destroyed.
    void TearDown() override
    {
        server.kill();
        server.waitForFinished();
    }
    // A script that writes what it is into the marker.
    QByteArray installer(const char* what) const
    {
        // The single quotes make the shell take the marker's path as one word, blanks included.
        // echo ends the word with a newline, which ran() trims.
        return "#!/bin/sh\necho " + QByteArray(what) + " > '" + marker.toUtf8() + "'\n";
    }
    // Creates missing parent folders, so a name like "big/setup.exe" works, and replaces a file of
    // the same name. The file is closed on return, so its bytes are on disk before openssl or the
    // server reads them. A failed ASSERT leaves just this function, not the calling test.
    void write(const QString& name, const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(QDir(site).filePath(name)).absolutePath());
        QFile f(QDir(site).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The manifest and its signature, as the release process makes them.
    void publish(const char* version, int build, const QString& installerPath, const QByteArray& digestOf,
                 const QDateTime& expires = QDateTime::currentDateTimeUtc().addDays(7))
    {
        // The digest is computed from digestOf and not from what installerPath serves, so a test
        // can sign a manifest that does not fit its address: publish("9.1.0", 4, "/evil.exe",
        // good). The expiry is written from a UTC time, so ISODate ends it in "Z", the time zone
        // the reader insists on.
        const QByteArray manifest = R"({"latest_version":")" + QByteArray(version) + R"(","latest_build":)" +
                                    QByteArray::number(build) + R"(,"download_url":")" +
                                    (base + installerPath).toUtf8() + R"(","sha256":")" +
                                    sha256Hex(digestOf) + R"(","expires_at":")" +
                                    expires.toString(Qt::ISODate).toUtf8() + R"(","notes":"Faster tunnels"})";
        write(s("manifest.json"), manifest);
        // Signs the file just written, so it must come after the write. -rawin hands openssl the
        // manifest itself rather than a digest of it.
        run(s("openssl"), {s("pkeyutl"), s("-sign"), s("-rawin"), s("-inkey"), signing, s("-in"),
                           QDir(site).filePath(s("manifest.json")), s("-out"),
                           QDir(site).filePath(s("manifest.json.sig"))});
    }
    QUrl manifestUrl() const { return QUrl(base + s("/manifest.json")); }
    // Returns nothing while the marker does not exist, which is how the tests see that no
    // installer has run. The script runs in its own process, so after a start the tests poll this
    // instead of reading it once.
    QByteArray ran() const
    {
        QFile f(marker);
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
    }

    // Declared first and therefore destroyed last, so the folder is removed after the server
    // process and the network manager are gone.
    QTemporaryDir dir;
    QString site, downloads, marker, publicKey, base, signing;
    QByteArray good, evil;
    QProcess server;
    std::optional<QSslConfiguration> tls;
    QNetworkAccessManager network;
};

TEST_F(UpdateServer, DownloadsIntoAPrivateFolderAndStartsTheFileWhoseDigestTheSignedManifestNames)
{
    UpdateClient client(network, tls);
    const Result<UpdateManifest> manifest = await(client.fetchManifest(manifestUrl(), publicKey));
    ASSERT_TRUE(manifest) << manifest.error().message.toStdString();
    EXPECT_TRUE(isUpdateAvailable(1, s("8.9.9"), manifest->latestBuild, manifest->latestVersion));
    EXPECT_EQ(manifest->sha256.toHex(), sha256Hex(good));

    QList<double> progress;
    Result<std::unique_ptr<PrivateInstaller>> file =
        await(client.downloadInstaller(manifest->downloadUrl, downloads,
                                       {.progress = [&](double p) { progress.append(p); }, .cancelled = {}}));
    ASSERT_TRUE(file) << file.error().message.toStdString();
    ASSERT_FALSE(progress.isEmpty());
    // Progress is a fraction of the whole, and a finished download must report exactly 1.0 at the
    // end.
    EXPECT_EQ(progress.last(), 1.0);
    const QString folder = (*file)->folder();
    EXPECT_EQ(QFileInfo(folder).absolutePath(), QFileInfo(downloads).absoluteFilePath());
    // The struct keyword is needed here, because stat is also the name of the function called
    // below.
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    // 07777 masks off the file type and keeps the permission bits with setuid, setgid and sticky,
    // so any extra bit would show up too.
    EXPECT_EQ(st.st_mode & 07777, 0700u) << "a folder only this user can enter";
    EXPECT_EQ((*file)->path(), QDir(folder).filePath(s("setup.exe")));
    ASSERT_EQ(::stat(QFile::encodeName((*file)->path()).constData(), &st), 0);
    // 0222 is the write bit of owner, group and others together.
    EXPECT_EQ(st.st_mode & 0222, 0u) << "read-only once written";
    // The app's own folder holds the downloads, never the user's Downloads.
    EXPECT_FALSE(updateDownloadDirectory().startsWith(KnownFolders::downloadsFolder()));
    EXPECT_TRUE(updateDownloadDirectory().startsWith(KnownFolders::appDataFolder()));

    // Other bytes than the manifest names: refused and never started.
    const Result<void> refused = verifyAndLaunchInstaller(**file, QByteArray::fromHex(sha256Hex(evil)));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              s("The installer's digest does not match the signed manifest; it was not started."));
    EXPECT_TRUE(ran().isEmpty());

    // The refusal above must leave the object usable: the same download is checked again, now with
    // the right digest, and starts.
    const Result<void> started = verifyAndLaunchInstaller(**file, manifest->sha256);
    ASSERT_TRUE(started) << started.error().message.toStdString();
    // A successful result says that the process was started, not that it has finished, so the
    // marker is waited for.
    EXPECT_TRUE(waitUntil([this] { return ran() == "good"; }, 20000));
    EXPECT_FALSE(QFileInfo::exists(folder)) << "what runs is the sealed copy; the download is gone";

    // A refused download cleans up after itself.
    Result<std::unique_ptr<PrivateInstaller>> other =
        await(client.downloadInstaller(QUrl(base + s("/evil.exe")), downloads, {}));
    ASSERT_TRUE(other);
    const QString otherFolder = (*other)->folder();
    // The PrivateInstaller owns its folder: destroying the object removes it, even if the
    // installer was never checked or started.
    other->reset();
    EXPECT_FALSE(QFileInfo::exists(otherFolder));
}

TEST_F(UpdateServer, OnlyTheCheckedBytesRunWhateverAnotherProcessWritesMeanwhile)
{
    UpdateClient client(network, tls);
    ASSERT_EQ(good.size(), evil.size()) << "an in-place rewrite keeps the length";
    const QString evilPath = dir.filePath(s("evil-copy"));
    {
        QFile f(evilPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(evil);
    }
    // Gives null when the download failed, since an ASSERT cannot end the test from a lambda that
    // returns a value. Each caller asserts on the pointer before using it.
    const auto download = [&] {
        Result<std::unique_ptr<PrivateInstaller>> file =
            await(client.downloadInstaller(QUrl(base + s("/setup.exe")), downloads, {}));
        EXPECT_TRUE(file) << file.error().message.toStdString();
        return file ? std::move(file).value() : nullptr;
    };
    // Rewrites a file in place, as a process of the same user may (the file's mode is no bar).
    const auto rewrite = [&](const QString& path) {
        QProcess p;
        // The first argument after the script is $0 and the second $1, so path is overwritten with
        // the bytes of evilPath. conv=notrunc makes dd write into the existing file without
        // cutting it to zero first. The "&&" makes the exit code 0 just when both the chmod and
        // the write worked.
        p.start(s("sh"), {s("-c"), s("chmod u+w \"$0\" && dd if=\"$1\" of=\"$0\" conv=notrunc status=none"),
                          path, evilPath});
        EXPECT_TRUE(p.waitForFinished(10000));
        return p.exitCode() == 0;
    };

    // Rewritten after the download, before the check: its copy is what is checked, and refused.
    std::unique_ptr<PrivateInstaller> tampered = download();
    ASSERT_TRUE(tampered);
    ASSERT_TRUE(rewrite(tampered->path()));
    const Result<void> refused = verifyAndLaunchInstaller(*tampered, QByteArray::fromHex(sha256Hex(good)));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              s("The installer's digest does not match the signed manifest; it was not started."));
    const QString tamperedFolder = tampered->folder();
    // Once the check has refused the file, dropping the object still has to remove the folder.
    tampered.reset();
    EXPECT_FALSE(QFileInfo::exists(tamperedFolder));

    // Between the check and the start, the sealed copy cannot be written through any descriptor,
    // and the download's file is gone.
    std::unique_ptr<PrivateInstaller> checked = download();
    ASSERT_TRUE(checked);
    const QString folder = checked->folder();
    // Starts as false so that the test also fails if the callback below is never called.
    bool racerFailed = false;
    const Result<void> started =
        verifyAndLaunchInstaller(*checked, QByteArray::fromHex(sha256Hex(good)), [&] {
            EXPECT_FALSE(QFileInfo::exists(folder)) << "the private folder went with the seal";
            // The path carries this process's own id, because the rewrite happens in a child
            // shell, where /proc/self would mean the child and the descriptor number would point
            // to something else.
            const QString sealed = QStringLiteral("/proc/%1/fd/%2")
                                       .arg(QCoreApplication::applicationPid())
                                       .arg(checked->sealedDescriptor());
            racerFailed = !rewrite(sealed);
            // Reads the copy back after the attempt, which shows that the failed write changed
            // none of its bytes.
            QFile copy(sealed);
            ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
            EXPECT_EQ(copy.readAll(), good);
        });
    ASSERT_TRUE(started) << started.error().message.toStdString();
    EXPECT_TRUE(racerFailed) << "a sealed file takes no writes";
    // Waits for any word and compares afterwards, so a run of the wrong script fails at once with
    // its name instead of as a timeout.
    ASSERT_TRUE(waitUntil([this] { return !ran().isEmpty(); }, 20000));
    EXPECT_EQ(ran(), "good");

    // A racer that rewrites the file in place the whole time: whatever it catches, only the
    // checked bytes ever run.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // Without this the "good" of the step before would satisfy the wait below, although
        // nothing had run in this round.
        QFile::remove(marker);
        std::unique_ptr<PrivateInstaller> file = download();
        ASSERT_TRUE(file);
        QProcess racer;
        // Runs until it is killed. Its errors are discarded because the file disappears under it
        // when the private folder is removed.
        racer.start(s("sh"), {s("-c"),
                              s("while :; do chmod u+w \"$0\" 2>/dev/null; dd if=\"$1\" of=\"$0\" "
                                "conv=notrunc status=none 2>/dev/null; done"),
                              file->path(), evilPath});
        ASSERT_TRUE(racer.waitForStarted());
        const Result<void> outcome = verifyAndLaunchInstaller(*file, QByteArray::fromHex(sha256Hex(good)));
        racer.kill();
        racer.waitForFinished();
        // Both outcomes are allowed, since it depends on timing which bytes the check copies: an
        // intact copy must start and say "good", a rewritten or mixed one must be refused and
        // leave the marker missing.
        if (outcome) {
            ASSERT_TRUE(waitUntil([this] { return !ran().isEmpty(); }, 20000));
            EXPECT_EQ(ran(), "good");
        } else {
            EXPECT_TRUE(ran().isEmpty());
        }
    }
    // The rounds' objects are gone by now. The one named checked still exists, but its folder was
    // removed when its copy was sealed.
    EXPECT_TRUE(privateFolders(downloads).isEmpty());
}

TEST_F(UpdateServer, HostileDownloadsEndWithinTheirBoundsAndLeaveNothing)
{
    UpdateClient client(network, tls);
    // The hostile server uses the fixture's certificate, so the TLS connection succeeds and the
    // failures below come from the size and time limits.
    const QStringList withTls = {s("--tls"), dir.filePath(s("tls.crt")), dir.filePath(s("tls.key"))};
    struct Case
    {
        const char* mode;
        QStringList extra;
        // The time allowed for the whole download. It is long for the case about size and short
        // for the case about time, so each case runs into the limit it is meant for.
        int deadlineMs;
        QString message;
    };
    const Case cases[] = {
        // 1 GiB announced: refused before a byte of it is read.
        {"length", {}, 60000, s("The installer is larger than allowed.")},
        {"trickle", {s("--arg"), s("100")}, 1500, s("The download did not finish in time.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Hides the fixture's member of the same name inside the loop, so the port below is that
        // of the hostile server.
        test::HostileHttpServer server(s(c.mode), withTls + c.extra);
        ASSERT_NE(server.port(), 0);
        const Result<std::unique_ptr<PrivateInstaller>> file = await(client.downloadInstaller(
            QUrl(QStringLiteral("https://127.0.0.1:%1/setup.exe").arg(server.port())), downloads,
            {.progress = {}, .cancelled = {}, .deadlineMs = c.deadlineMs}));
        ASSERT_FALSE(file);
        EXPECT_EQ(file.error().message, c.message);
        EXPECT_TRUE(privateFolders(downloads).isEmpty());
    }
    // The manifest's own limits against the same floods.
    test::HostileHttpServer endless(s("endless"), withTls);
    // fetchManifest is given no deadline here, and the expected message shows that the size limit
    // ends the endless reply.
    const Result<UpdateManifest> flooded = await(client.fetchManifest(
        QUrl(QStringLiteral("https://127.0.0.1:%1/manifest.json").arg(endless.port())), publicKey));
    ASSERT_FALSE(flooded);
    EXPECT_EQ(flooded.error().message, s("The reply is larger than allowed."));
}

TEST_F(UpdateServer, NothingIsOfferedOrStartedThatTheSignedManifestDoesNotName)
{
    UpdateClient client(network, tls);
    // Changed after signing: the old installer called "9.9.9".
    const QByteArray signedManifest = [&] {
        // Keeps the exact signed bytes, so that they can be put back later and match the existing
        // signature again.
        QFile f(QDir(site).filePath(s("manifest.json")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QByteArray replayed = signedManifest;
    // The changed text is still valid JSON with its other fields intact, so the signature is the
    // one thing that can refuse it.
    replayed.replace("9.0.0", "9.9.9");
    write(s("manifest.json"), replayed);
    Result<UpdateManifest> m = await(client.fetchManifest(manifestUrl(), publicKey));
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().message, s("The update manifest's signature does not match."));
    // Signed by another key.
    write(s("manifest.json"), signedManifest);
    // The other key is also 32 bytes long, so it passes as a key by its length and the refusal is
    // about the signature.
    m = await(client.fetchManifest(manifestUrl(), QString::fromLatin1(QByteArray(32, 'k').toBase64())));
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().message, s("The update manifest's signature does not match."));
    // No signature at all.
    QFile::remove(QDir(site).filePath(s("manifest.json.sig")));
    // The manifest itself is still served; what answers 404 is the signature's address. The
    // message is the same one as for a missing manifest.
    m = await(client.fetchManifest(manifestUrl(), publicKey));
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().message, s("the update server has no update information at this address (HTTP 404)"));
    m = await(client.fetchManifest(manifestUrl(), QString()));
    ASSERT_FALSE(m);

    // Signed, but expired: an old manifest served again is not believed.
    publish("9.1.0", 4, s("/setup.exe"), good, QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC));
    // publish has written a new signature beside the manifest, so the signature matches again and
    // the expiry date is what refuses it.
    m = await(client.fetchManifest(manifestUrl(), publicKey));
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().message,
              s("The update manifest expired on 2020-01-01T00:00:00Z; it was not believed."));

    // A signed manifest whose address serves other bytes than its digest: never started.
    publish("9.1.0", 4, s("/evil.exe"), good);
    m = await(client.fetchManifest(manifestUrl(), publicKey));
    // The signature and the expiry are in order, so this manifest is accepted. The digest check
    // before the start is the last thing that stands between the wrong bytes and running them.
    ASSERT_TRUE(m) << m.error().message.toStdString();
    Result<std::unique_ptr<PrivateInstaller>> file =
        await(client.downloadInstaller(m->downloadUrl, downloads, {}));
    ASSERT_TRUE(file);
    EXPECT_FALSE(verifyAndLaunchInstaller(**file, m->sha256));
    // The object is dropped before the folders are counted, because it owns the one its download
    // was put in.
    file->reset();
    EXPECT_TRUE(privateFolders(downloads).isEmpty());
    EXPECT_TRUE(ran().isEmpty());
}

TEST_F(UpdateServer, AFailedDownloadLeavesTheInstallerAlreadyInDownloads)
{
    // Has the same name as the last part of the addresses downloaded below, so a download written
    // straight into this folder would overwrite it.
    const QString older = QDir(downloads).filePath(s("setup.exe"));
    {
        QFile f(older);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the installer the user kept");
    }
    // Gives false for a missing file as well as for a changed one, so a deleted installer is
    // noticed too.
    const auto untouched = [&] {
        QFile f(older);
        return f.open(QIODevice::ReadOnly) && f.readAll() == "the installer the user kept";
    };
    UpdateClient client(network, tls);
    // Not found.
    Result<std::unique_ptr<PrivateInstaller>> missing =
        await(client.downloadInstaller(QUrl(base + s("/missing/setup.exe")), downloads, {}));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message.startsWith(
        s("the update server has no installer at this address (HTTP 404: ")))
        << missing.error().message.toStdString();
    EXPECT_TRUE(untouched());
    EXPECT_TRUE(privateFolders(downloads).isEmpty());

    // The server goes away in the middle of the body.
    write(s("big/setup.exe"), QByteArray(64 << 20, 'x'));
    // Makes sure that the server is killed once, at the first progress report, while much of the
    // 64 << 20 = 67108864 byte body should still be to come. The check after the download proves
    // that the body had begun, so the failure is not one of connecting.
    bool killed = false;
    Result<std::unique_ptr<PrivateInstaller>> cut =
        await(client.downloadInstaller(QUrl(base + s("/big/setup.exe")), downloads,
                                       {.progress =
                                            [&](double) {
                                                if (!killed) {
                                                    killed = true;
                                                    server.kill();
                                                }
                                            },
                                        .cancelled = {}}));
    ASSERT_TRUE(killed);
    ASSERT_FALSE(cut);
    EXPECT_TRUE(untouched());
    EXPECT_TRUE(privateFolders(downloads).isEmpty());
}

TEST_F(UpdateServer, RefusesPlainHttpFailedStatusesAndOversizedAnswers)
{
    UpdateClient client(network, tls);
    // The message tells the refusal of the scheme apart from a failed connection.
    const Result<UpdateManifest> plain =
        await(client.fetchManifest(QUrl(s("http://127.0.0.1:1/manifest.json")), publicKey));
    ASSERT_FALSE(plain);
    EXPECT_TRUE(plain.error().message.startsWith(s("Updates are fetched over https only")));
    const Result<std::unique_ptr<PrivateInstaller>> plainInstaller =
        await(client.downloadInstaller(QUrl(s("http://127.0.0.1:1/setup.exe")), downloads, {}));
    ASSERT_FALSE(plainInstaller);
    EXPECT_TRUE(plainInstaller.error().message.startsWith(s("Updates are fetched over https only")));

    // One byte over the limit is enough. The expected message shows that the size is judged before
    // the content is looked at as a signature.
    write(s("manifest.json.sig"), QByteArray(UpdateClient::maxSignatureBytes + 1, 'A'));
    const Result<UpdateManifest> big = await(client.fetchManifest(manifestUrl(), publicKey));
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().message, s("The reply is larger than allowed."));

    // Without the test's certificate the server is not trusted (a client of its own, so that no
    // connection trusted before is reused).
    QNetworkAccessManager otherNetwork;
    // Given no TLS configuration, unlike the client above, so the test's self-signed certificate
    // is not among its authorities.
    UpdateClient untrusting(otherNetwork);
    EXPECT_FALSE(await(untrusting.fetchManifest(manifestUrl(), publicKey)));
}

TEST_F(UpdateServer, TheCheckSaysWhereItStandsAndTheDialogStartsOnlyWhatTheManifestNames)
{
    test::MemoryPreferencesStore prefs;
    // The check and the dialog are given no key by the test; they find it in the preferences under
    // this name.
    prefs.setText(s("update_public_key_v1"), publicKey);
    QWidget page;
    page.resize(800, 600);
    page.show();
    // The address and the installed version vary, while the installed build stays 3. With 9.0.0
    // installed, the manifest from SetUp, 9.0.0 build 3, is therefore no update.
    const auto deps = [&](const QString& manifest, const QString& version) {
        return UpdateCheckDependencies{.network = network,
                                       .preferences = prefs,
                                       .manifestUrl = manifest,
                                       .installedVersion = version,
                                       .installedBuild = 3,
                                       .downloadFolder = downloads,
                                       .tls = tls};
    };
    // A plain http address is treated like a missing one: the message speaks of configuration, not
    // of a failed check.
    await(checkForUpdates(&page, deps(s("http://127.0.0.1/manifest.json"), s("1.0.0"))));
    ASSERT_NE(SnackBar::current(&page), nullptr);
    EXPECT_EQ(SnackBar::current(&page)->message(),
              s("Update checking is not configured for this build (missing VELKOR_UPDATE_URL)."));
    await(checkForUpdates(&page, deps(manifestUrl().toString(), s("9.0.0"))));
    EXPECT_EQ(SnackBar::current(&page)->message(), s("You’re up to date. Installed: 9.0.0+3"));
    EXPECT_FALSE(SnackBar::current(&page)->isError());
    // Without a key nothing can be believed, so nothing is offered.
    test::MemoryPreferencesStore keyless;
    await(checkForUpdates(&page, UpdateCheckDependencies{.network = network,
                                                         .preferences = keyless,
                                                         .manifestUrl = manifestUrl().toString(),
                                                         .installedVersion = s("1.0.0"),
                                                         .installedBuild = 3,
                                                         .downloadFolder = downloads,
                                                         .tls = tls}));
    EXPECT_EQ(SnackBar::current(&page)->message(),
              s("Update check failed: The update signing key is not set or not an Ed25519 key."));
    await(checkForUpdates(&page, deps(base + s("/none.json"), s("9.0.0"))));
    EXPECT_EQ(
        SnackBar::current(&page)->message(),
        s("Update check failed: the update server has no update information at this address (HTTP 404)"));
    EXPECT_TRUE(SnackBar::current(&page)->isError()) << "a failure is told as an error";
    // A manifest whose signature does not match is refused, and told as an error.
    publish("9.1.0", 1, s("/setup.exe"), good);
    {
        QFile f(QDir(site).filePath(s("manifest.json")));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray tampered = f.readAll();
        f.close();
        // The tampered manifest names a version newer than the installed 9.0.0, so it would be
        // offered if the signature were not checked first.
        tampered.replace("9.1.0", "9.9.9");
        write(s("manifest.json"), tampered);
    }
    await(checkForUpdates(&page, deps(manifestUrl().toString(), s("9.0.0"))));
    EXPECT_EQ(SnackBar::current(&page)->message(),
              s("Update check failed: The update manifest's signature does not match."));
    EXPECT_TRUE(SnackBar::current(&page)->isError());
    // None of the checks so far may have created a dialog, not even a hidden one.
    EXPECT_EQ(page.findChild<UpdateDialog*>(), nullptr);
    // A signed manifest of an older release offers nothing.
    publish("8.0.0", 9, s("/setup.exe"), good);
    // Build 9 is higher than the installed 3, but the older version 8.0.0 decides.
    await(checkForUpdates(&page, deps(manifestUrl().toString(), s("9.0.0"))));
    EXPECT_EQ(SnackBar::current(&page)->message(), s("You’re up to date. Installed: 9.0.0+3"));

    // A newer version whose address serves other bytes: the dialog says so and starts nothing.
    publish("9.1.0", 1, s("/evil.exe"), good);
    // Not awaited yet: the test has to find the dialog and work it while the check is under way,
    // and awaits the check after closing the dialog.
    auto check = checkForUpdates(&page, deps(manifestUrl().toString(), s("9.0.0")));
    UpdateDialog* dialog = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (dialog = page.findChild<UpdateDialog*>()) && dialog->isVisible(); }, 20000));
    EXPECT_EQ(dialog->windowTitle(), s("Update available"));
    // Shown as "Download & Install": a single "&" would make it a mnemonic and vanish.
    EXPECT_EQ(dialog->installButton()->text(), s("Download && Install"));
    dialog->installButton()->click();
    // Ends at the first moment downloading() is false, so it relies on click() having set it
    // before returning.
    ASSERT_TRUE(waitUntil([&] { return !dialog->downloading(); }, 20000));
    EXPECT_EQ(dialog->errorLabel()->text(),
              s("Download failed: The installer's digest does not match the signed manifest; it was not "
                "started."));
    EXPECT_TRUE(dialog->installButton()->isVisible());
    EXPECT_TRUE(ran().isEmpty());
    EXPECT_TRUE(privateFolders(downloads).isEmpty());
    dialog->reject();
    await(std::move(check));

    // A dialog for a version that is not newer (however it was opened) starts nothing either.
    Result<UpdateManifest> current =
        await(UpdateClient(network, tls).fetchManifest(manifestUrl(), publicKey));
    ASSERT_TRUE(current);
    publish("9.1.0", 1, s("/setup.exe"), good);
    // Replaces the manifest fetched above, which pointed to the other script. Now the address and
    // the digest agree, so the version check is what has to stop the start.
    current = await(UpdateClient(network, tls).fetchManifest(manifestUrl(), publicKey));
    ASSERT_TRUE(current);
    // Installed and offered are both 9.1.0 build 1, the case that checkForUpdates would answer
    // without a dialog.
    UpdateDialog stale({.network = network, .preferences = prefs, .tls = tls, .downloadFolder = downloads},
                       s("9.1.0"), 1, *current, &page);
    stale.show();
    // Calls the dialog's action directly, without the button. spawn does not wait for it, so its
    // end is seen through downloading().
    spawn(stale.startDownloadAndInstall());
    ASSERT_TRUE(waitUntil([&] { return !stale.downloading(); }, 20000));
    EXPECT_EQ(
        stale.errorLabel()->text(),
        s("Download failed: The offered version is not newer than the installed one; it was not started."));
    EXPECT_TRUE(ran().isEmpty());

    // Then the signed one: started, and the dialog closes itself.
    auto second = checkForUpdates(&page, deps(manifestUrl().toString(), s("9.0.0")));
    // The dialog closes itself after the start and may be deleted by then. A QPointer turns null
    // in that case, where a plain pointer would dangle, which is why it is tested again before the
    // status label is read.
    QPointer<UpdateDialog> open;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (UpdateDialog* d : page.findChildren<UpdateDialog*>()) {
                // The page still has other dialogs as children, among them stale, which is
                // visible. findChild could return one of those, so the loop looks for a visible
                // dialog other than stale.
                if (d->isVisible() && d != &stale)
                    open = d;
            }
            return !open.isNull();
        },
        20000));
    open->installButton()->click();
    ASSERT_TRUE(waitUntil([&] { return ran() == "good"; }, 20000));
    if (open) { // it closes itself a second after the start
        EXPECT_EQ(open->statusLabel()->text(), s("Launching installer..."));
    }
    await(std::move(second));
}

// A check or a download the server answers with 404: told in plain words with what to do, no
// class name, and logged with the address; a started installer is logged too.
TEST_F(UpdateServer, AnInstallerThatIsNotFoundIsToldInPlainWordsAndLogged)
{
    test::MemoryPreferencesStore prefs;
    prefs.setText(s("update_public_key_v1"), publicKey);
    QWidget page;
    page.resize(800, 600);
    page.show();
    // The log callback sorts by level: errors go to the first list, all other levels to the
    // second. The checks below count entries, so one that is logged twice or at the wrong level is
    // noticed.
    QStringList errors, infos;
    const auto deps = [&](const QString& manifest) {
        return UpdateCheckDependencies{.network = network,
                                       .preferences = prefs,
                                       .manifestUrl = manifest,
                                       .installedVersion = s("9.0.0"),
                                       .installedBuild = 3,
                                       .downloadFolder = downloads,
                                       .tls = tls,
                                       .log = [&](LogLevel level, const QString& message) {
                                           (level == LogLevel::Error ? errors : infos).append(message);
                                       }};
    };
    await(checkForUpdates(&page, deps(base + s("/none.json"))));
    ASSERT_NE(SnackBar::current(&page), nullptr);
    EXPECT_EQ(
        SnackBar::current(&page)->message(),
        s("Update check failed: the update server has no update information at this address (HTTP 404)"));
    EXPECT_TRUE(SnackBar::current(&page)->isError());
    // One failed check logs one line. The log adds the address in parentheses, which the message
    // on the page leaves out.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(
        errors[0],
        s("Update check failed: the update server has no update information at this address (HTTP 404) (") +
            base + s("/none.json)"));

    publish("9.1.0", 1, s("/missing/setup.exe"), good);
    auto check = checkForUpdates(&page, deps(manifestUrl().toString()));
    UpdateDialog* dialog = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (dialog = page.findChild<UpdateDialog*>()) && dialog->isVisible(); }, 20000));
    // The manifest is signed and current, so the dialog opens as usual, and the missing installer
    // shows up only when its download is tried.
    dialog->installButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog->downloading(); }, 20000));
    const QString told = dialog->errorLabel()->text();
    EXPECT_TRUE(
        told.startsWith(s("Download failed: the update server has no installer at this address (HTTP 404: ")))
        << told.toStdString();
    EXPECT_TRUE(told.endsWith(s(". Try again later, or use Copy link to download the installer yourself.")))
        << told.toStdString();
    EXPECT_FALSE(told.contains(s("Exception"))) << told.toStdString();
    EXPECT_TRUE(dialog->errorLabel()->wordWrap());
    // The second entry comes from the download, the first from the check above. It names the
    // offered version and ends with the installer's address.
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[1].startsWith(
        s("Update 9.1.0: the update server has no installer at this address (HTTP 404: ")))
        << errors[1].toStdString();
    EXPECT_TRUE(errors[1].endsWith(base + s("/missing/setup.exe)"))) << errors[1].toStdString();
    // Neither failure may leave a line at another level, least of all one about a started
    // installer. This also makes infos[0] below the first such line.
    EXPECT_TRUE(infos.isEmpty());
    dialog->reject();
    await(std::move(check));

    // The installer that is there: its start is logged.
    publish("9.1.0", 1, s("/setup.exe"), good);
    auto second = checkForUpdates(&page, deps(manifestUrl().toString()));
    QPointer<UpdateDialog> open;
    ASSERT_TRUE(waitUntil(
        [&] {
            // The first one was closed: the visible one is the new one.
            for (UpdateDialog* d : page.findChildren<UpdateDialog*>()) {
                if (d->isVisible())
                    open = d;
            }
            return !open.isNull();
        },
        20000));
    open->installButton()->click();
    ASSERT_TRUE(waitUntil([&] { return ran() == "good"; }, 20000));
    // The script and this process run side by side, so the marker may be written before the log
    // line is added. Each is waited for on its own.
    ASSERT_TRUE(waitUntil([&] { return !infos.isEmpty(); }));
    EXPECT_EQ(infos[0], s("Update 9.1.0: the checked installer was started (") + base + s("/setup.exe)"));
    await(std::move(second));
}

} // namespace
} // namespace velkor
