#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QPushButton>
#include <QSslCertificate>
#include <QTemporaryDir>

#include "cloud/UpdateCheck.h"
#include "cloud/UpdateClient.h"
#include "cloud/UpdateDialog.h"
#include "cloud/UpdateInstaller.h"
#include "cloud/UpdateManifest.h"
#include "cloud/UpdateVersion.h"
#include "support/MemoryPreferencesStore.h"
#include "support/TestSupport.h"
#include "widgets/SnackBar.h"

namespace velkor {
namespace {

using test::await;
using test::waitUntil;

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
        int order;
    };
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
        EXPECT_EQ((got > 0) - (got < 0), c.order) << c.a << " vs " << c.b;
        const int back = compareVersions(s(c.b), s(c.a));
        EXPECT_EQ((back > 0) - (back < 0), -c.order) << c.b << " vs " << c.a;
    }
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
    for (
        const Case& c : std::vector<Case>{
            {R"({"latest_version":" 1.2.0 ","latest_build":6,"download_url":"https://u.example/a/setup.exe","notes":" fixes "})",
             nullptr, "1.2.0", 6, "https://u.example/a/setup.exe", "fixes"},
            {R"({"version":"2","url":"https://u.example/s.exe","build":"12","changelog":"c"})", nullptr, "2",
             12, "https://u.example/s.exe", "c"},
            {R"({"latest_version":null,"version":3,"latest_build":6.0,"download_url":"https://u.example/x","notes":"  ","release_notes":"r"})",
             nullptr, "3", std::nullopt, "https://u.example/x", nullptr},
            {R"({"latest_version":"1","download_url":"setup.exe"})",
             "FormatException: Missing or invalid download_url", nullptr, std::nullopt, nullptr, nullptr},
            {R"({"latest_version":"1","download_url":"https://u.example/s.exe#x"})",
             "FormatException: Missing or invalid download_url", nullptr, std::nullopt, nullptr, nullptr},
            {R"({"latest_version":"  ","download_url":"nope"})", "FormatException: Missing latest_version",
             nullptr, std::nullopt, nullptr, nullptr},
            {R"([1,2])", "Invalid JSON root", nullptr, std::nullopt, nullptr, nullptr},
        }) {
        SCOPED_TRACE(c.body);
        const Result<UpdateManifest> m = UpdateManifest::fromJsonBytes(QByteArray(c.body));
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
        EXPECT_EQ(m->signatureUrl.toString(), s(c.url) + s(".sig"));
    }
    EXPECT_FALSE(UpdateManifest::fromJsonBytes("{\"latest_version\":"));

    EXPECT_FALSE(updateManifestUri(s("  ")));
    EXPECT_FALSE(updateManifestUri(s("http://u.example/manifest.json")));
    EXPECT_FALSE(updateManifestUri(s("manifest.json")));
    EXPECT_EQ(updateManifestUri(s(" https://u.example/m.json "))->toString(), s("https://u.example/m.json"));
}

TEST(UpdateInstallerName, IsAPlainNameInTheDownloadFolder)
{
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

QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

// A local update server: a self-signed certificate that only this test trusts, a signing key,
// a manifest, a harmless installer that records that it ran, and signatures good and bad.
class UpdateServer : public testing::Test
{
protected:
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
        const QString signing = dir.filePath(s("sign.key"));
        run(s("openssl"), {s("genpkey"), s("-algorithm"), s("ed25519"), s("-out"), signing});
        const QByteArray der =
            run(s("openssl"), {s("pkey"), s("-in"), signing, s("-pubout"), s("-outform"), s("DER")});
        ASSERT_GE(der.size(), 32);
        publicKey = QString::fromLatin1(der.right(32).toBase64());

        marker = dir.filePath(s("installer-ran"));
        write(s("setup.exe"), "#!/bin/sh\necho ran > '" + marker.toUtf8() + "'\n");
        run(s("openssl"),
            {s("pkeyutl"), s("-sign"), s("-rawin"), s("-inkey"), signing, s("-in"),
             QDir(site).filePath(s("setup.exe")), s("-out"), QDir(site).filePath(s("setup.exe.sig"))});
        // The same signature over other bytes.
        write(s("evil.exe"), "#!/bin/sh\necho ran > '" + marker.toUtf8() + "'\necho more\n");
        QFile::copy(QDir(site).filePath(s("setup.exe.sig")), QDir(site).filePath(s("evil.exe.sig")));

        server.start(s("python3"), {s(VELKOR_HTTPS_SERVER), site, crt, key});
        ASSERT_TRUE(server.waitForStarted());
        ASSERT_TRUE(waitUntil([this] { return server.canReadLine(); }, 20000));
        base = s("https://127.0.0.1:") + QString::fromLatin1(server.readLine().trimmed());
        write(s("manifest.json"), R"({"latest_version":"9.0.0","latest_build":3,"download_url":")" +
                                      (base + s("/setup.exe")).toUtf8() + R"("})");

        QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
        trusted.setCaCertificates(QSslCertificate::fromPath(crt));
        tls = trusted;
    }
    void TearDown() override
    {
        server.kill();
        server.waitForFinished();
    }
    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile f(QDir(site).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir dir;
    QString site, downloads, marker, publicKey, base;
    QProcess server;
    std::optional<QSslConfiguration> tls;
    QNetworkAccessManager network;
};

TEST_F(UpdateServer, FindsTheNewerVersionDownloadsItWithProgressAndStartsOnlyASignedInstaller)
{
    UpdateClient client(network, tls);
    const Result<UpdateManifest> manifest = await(client.fetchManifest(QUrl(base + s("/manifest.json"))));
    ASSERT_TRUE(manifest) << manifest.error().message.toStdString();
    EXPECT_TRUE(isUpdateAvailable(1, s("8.9.9"), manifest->latestBuild, manifest->latestVersion));

    // Other bytes under the good signature: refused, deleted, never started.
    QList<double> progress;
    const Result<QString> evil =
        await(client.downloadInstaller(QUrl(base + s("/evil.exe")), downloads,
                                       {.progress = [&](double p) { progress.append(p); }, .cancelled = {}}));
    ASSERT_TRUE(evil) << evil.error().message.toStdString();
    const Result<QByteArray> evilSig = await(client.fetchSignature(QUrl(base + s("/evil.exe.sig"))));
    ASSERT_TRUE(evilSig);
    const Result<void> refused = verifyAndLaunchInstaller(*evil, *evilSig, publicKey);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, s("The installer's signature does not match; it was not started."));
    EXPECT_FALSE(QFile::exists(*evil));
    EXPECT_FALSE(QFile::exists(marker));

    // The signed one, under another key: refused as well.
    progress.clear();
    const Result<QString> path =
        await(client.downloadInstaller(manifest->downloadUrl, downloads,
                                       {.progress = [&](double p) { progress.append(p); }, .cancelled = {}}));
    ASSERT_TRUE(path) << path.error().message.toStdString();
    EXPECT_EQ(*path, QDir(downloads).filePath(s("setup.exe")));
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), 1.0);
    const Result<QByteArray> signature = await(client.fetchSignature(manifest->signatureUrl));
    ASSERT_TRUE(signature);
    EXPECT_FALSE(verifyEd25519("other", *signature, publicKey));
    EXPECT_FALSE(verifyEd25519(QFile(*path).open(QIODevice::ReadOnly) ? QByteArray("x") : QByteArray(),
                               *signature, QString::fromLatin1(QByteArray(32, 'k').toBase64())));

    const Result<void> started = verifyAndLaunchInstaller(*path, *signature, publicKey);
    ASSERT_TRUE(started) << started.error().message.toStdString();
    EXPECT_TRUE(waitUntil([this] { return QFile::exists(marker); }, 20000));
}

TEST_F(UpdateServer, RefusesPlainHttpFailedStatusesAndOversizedAnswers)
{
    UpdateClient client(network, tls);
    const Result<UpdateManifest> plain =
        await(client.fetchManifest(QUrl(s("http://127.0.0.1:1/manifest.json"))));
    ASSERT_FALSE(plain);
    EXPECT_TRUE(plain.error().message.startsWith(s("Updates are fetched over https only")));

    const Result<QString> missing =
        await(client.downloadInstaller(QUrl(base + s("/nothing.exe")), downloads, {}));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message.startsWith(s("HttpException: HTTP 404: ")))
        << missing.error().message.toStdString();
    EXPECT_FALSE(QFile::exists(QDir(downloads).filePath(s("nothing.exe"))));

    write(s("big.sig"), QByteArray(UpdateClient::maxSignatureBytes + 1, 'A'));
    const Result<QByteArray> big = await(client.fetchSignature(QUrl(base + s("/big.sig"))));
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().message, s("The reply is larger than allowed."));

    // Without the test's certificate the server is not trusted (a client of its own, so that no
    // connection trusted before is reused).
    QNetworkAccessManager otherNetwork;
    UpdateClient untrusting(otherNetwork);
    EXPECT_FALSE(await(untrusting.fetchManifest(QUrl(base + s("/manifest.json")))));
}

TEST_F(UpdateServer, TheCheckSaysWhereItStandsAndTheDialogStartsOnlyASignedInstaller)
{
    test::MemoryPreferencesStore prefs;
    prefs.setText(s("update_public_key_v1"), publicKey);
    QWidget page;
    page.resize(800, 600);
    page.show();
    const auto deps = [&](const QString& manifest, const QString& version) {
        return UpdateCheckDependencies{.network = network,
                                       .preferences = prefs,
                                       .manifestUrl = manifest,
                                       .installedVersion = version,
                                       .installedBuild = 3,
                                       .downloadFolder = downloads,
                                       .tls = tls};
    };
    await(checkForUpdates(&page, deps(s("http://127.0.0.1/manifest.json"), s("1.0.0"))));
    ASSERT_NE(SnackBar::current(&page), nullptr);
    EXPECT_EQ(SnackBar::current(&page)->message(),
              s("Update checking is not configured for this build (missing VELKOR_UPDATE_URL)."));
    await(checkForUpdates(&page, deps(base + s("/manifest.json"), s("9.0.0"))));
    EXPECT_EQ(SnackBar::current(&page)->message(), s("You’re up to date. Installed: 9.0.0+3"));
    await(checkForUpdates(&page, deps(base + s("/none.json"), s("9.0.0"))));
    EXPECT_EQ(SnackBar::current(&page)->message(), s("Update check failed: HTTP 404"));

    // A newer version: the dialog. First an installer whose bytes the signature does not cover.
    write(s("manifest.json"), R"({"latest_version":"9.1.0","download_url":")" +
                                  (base + s("/evil.exe")).toUtf8() + R"(","notes":"Faster tunnels"})");
    auto check = checkForUpdates(&page, deps(base + s("/manifest.json"), s("9.0.0")));
    UpdateDialog* dialog = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (dialog = page.findChild<UpdateDialog*>()) && dialog->isVisible(); }, 20000));
    EXPECT_EQ(dialog->windowTitle(), s("Update available"));
    // Shown as "Download & Install": a single "&" would make it a mnemonic and vanish.
    EXPECT_EQ(dialog->installButton()->text(), s("Download && Install"));
    dialog->installButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog->downloading(); }, 20000));
    EXPECT_EQ(dialog->errorLabel()->text(),
              s("Download failed: The installer's signature does not match; it was not started."));
    EXPECT_TRUE(dialog->installButton()->isVisible());
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_FALSE(QFile::exists(QDir(downloads).filePath(s("evil.exe"))));
    dialog->reject();
    await(std::move(check));

    // Then the signed one: started, and the dialog closes itself.
    write(s("manifest.json"),
          R"({"latest_version":"9.1.0","download_url":")" + (base + s("/setup.exe")).toUtf8() + R"("})");
    auto second = checkForUpdates(&page, deps(base + s("/manifest.json"), s("9.0.0")));
    QPointer<UpdateDialog> open;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (UpdateDialog* d : page.findChildren<UpdateDialog*>()) {
                if (d->isVisible())
                    open = d;
            }
            return !open.isNull();
        },
        20000));
    open->installButton()->click();
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(marker); }, 20000));
    if (open) { // it closes itself a second after the start
        EXPECT_EQ(open->statusLabel()->text(), s("Launching installer..."));
    }
    await(std::move(second));
}

} // namespace
} // namespace velkor
