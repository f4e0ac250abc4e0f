// Literals in the checks read as UTF-8 texts here.
#undef QT_NO_CAST_FROM_ASCII
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/AppSessionKinds.h"
#include "fakes/FakeNative.h"
#include "files/BrowserAuth.h"
#include "files/DownloadFiles.h"
#include "files/FileBrowserPane.h"
#include "files/FileBrowserSession.h"
#include "files/FileSessionDriver.h"
#include "files/FileTransfers.h"
#include "files/RemoteFilePane.h"
#include "files/RemotePaths.h"
#include "files/TransferQuestions.h"
#include "files/UploadPlan.h"
#include "native/NativeLib.h"
#include "native/RequestWriter.h"
#include "sessions/SessionView.h"
#include "sessions/WorkspaceState.h"
#include "sessions/WorkspaceTestEnvironment.h"
#include "sessions/WorkspaceView.h"
#include "support/WidgetInput.h"
#include "widgets/SnackBar.h"

// Path rules that keep every byte of a name, the resumable download's sidecar as stored, and an
// upload stream that ends without a report (which no real server sends on purpose: the scripted
// fake library stands in for the native library there).

namespace velkor::test {
namespace {

// A file call's credentials carry the one trusted key the library checks this host against, found
// under the host's id (the host lower-cased), however many hosts are trusted.
// A pane too narrow for its buttons' names shows their icons with the names as tool tips, rather
// than names cut at its edge ("Download selecte"); wide again, the names come back.
TEST(RemotePaneToolbar, ButtonNamesThatDoNotFitGiveWayToIcons)
{
    QWidget window;
    auto* pane = new RemoteFilePane(&window);
    FileBrowserState state;
    state.remotePath = QStringLiteral("/srv");
    state.remoteListed = true;
    // The entry and the selection below must carry the same path text: the selection names an
    // entry by its path, and a download button for selected files is of use only with one
    // selected.
    state.remoteEntries = {RemoteEntry{QStringLiteral("a.txt"), QStringLiteral("/srv/a.txt"), false, 10, 0}};
    state.remoteSelection = {QStringLiteral("/srv/a.txt")};
    pane->setTransferState(false, true);
    pane->showState(state);
    window.show();
    // The wide case stands at both ends because the order matters: 900 to 260 checks that the
    // names give way, 260 back to 900 that the switch to icons can be undone.
    const struct
    {
        int width;
        bool names;
    } cases[] = {{900, true}, {260, false}, {900, true}};
    for (const auto& c : cases) {
        pane->resize(c.width, 400);
        // A resize may leave layout work posted to the event queue; it has to run before the
        // button's text and place are read, or the checks would see the width before.
        QCoreApplication::processEvents();
        SCOPED_TRACE(c.width);
        QPushButton* download = pane->downloadSelectedButton();
        // Asked relative to the window, so the answer does not depend on the window itself being
        // on screen. It is an ASSERT because the place of a hidden button would prove nothing.
        ASSERT_TRUE(download->isVisibleTo(&window));
        // The name is in exactly one place, as text or as tool tip; a wide pane showing both would
        // fail here as well.
        EXPECT_EQ(download->text(), c.names ? QStringLiteral("Download selected") : QString());
        EXPECT_EQ(download->toolTip(), c.names ? QString() : QStringLiteral("Download selected"));
        // The button may sit inside nested widgets, so its corner is mapped into the pane's own
        // coordinates, the ones pane->rect() uses. Comparing its plain geometry() could pass for a
        // button that sticks out.
        const QRect inPane(download->mapTo(pane, QPoint()), download->size());
        EXPECT_TRUE(pane->rect().contains(inPane)) << "cut at the pane's edge";
    }
}

TEST(BrowserCredentials, CarryOnlyTheTrustedKeyOfTheirOwnHost)
{
    NativeLib lib;
    WorkspaceTestEnvironment env(lib);
    QMap<QString, QString> known;
    for (int i = 0; i < 2000; ++i)
        known.insert(QStringLiteral("10.0.%1.%2:22").arg(i / 256).arg(i % 256),
                     QStringLiteral("SHA256:other"));
    known.insert(QStringLiteral("files.example:2222"), QStringLiteral("SHA256:mine"));
    const auto packed = [&](const char* address, qint64 port) {
        const VaultHost host({.id = "h",
                              .title = "t",
                              .kind = ConnectionKind::Sftp,
                              .host = address,
                              .port = port,
                              .username = "u",
                              .password = "pw"});
        // A credential that cannot be packed becomes an empty text, which equals none of the
        // expected values, so a failure shows as a mismatch.
        const QString text = await(packBrowserAuth(env, host, known)).value_or(QString());
        // "velkor-auth-v1|pw|password|known hosts|kex|cipher", the known hosts as Base64 JSON.
        const QStringList parts = text.split(QLatin1Char('|'));
        // Base64 never contains '|', so the split cannot cut through a field. With six parts the
        // fourth is decoded; otherwise the whole text comes back, which lets the last check
        // compare against a bare password.
        return parts.size() == 6 ? QString::fromUtf8(QByteArray::fromBase64(parts[3].toLatin1())) : text;
    };
    EXPECT_EQ(packed("Files.EXAMPLE", 2222), R"({"files.example:2222":"SHA256:mine"})");
    EXPECT_EQ(packed("10.0.3.7", 22), R"({"10.0.3.7:22":"SHA256:other"})");
    // None trusted: the password alone, and the library asks about the key it is shown.
    EXPECT_EQ(packed("files.example", 22), "pw");
}

// Every listing and every file packs its own credential: a session opens its host's sealed key once
// for all of them, and again only when the vault's key changed or did not open before.
TEST(BrowserCredentials, ASessionOpensItsSealedKeyOnceWhileTheVaultHoldsTheSameKey)
{
    NativeLib lib;
    WorkspaceTestEnvironment env(lib);
    // Each insert makes the map larger, so the next seal gets a new number. Even the same clear
    // text sealed twice gives two different sealed texts, as an edit in the vault would.
    const auto seal = [&](const QString& clear) {
        const QString sealed = QStringLiteral("velkor-enc-v1|%1").arg(env.secrets.size());
        env.secrets.insert(sealed, clear);
        return sealed;
    };
    // The list is replaced by one key that keeps the id "k", so the host below still finds its key
    // while the key's contents change under it.
    const auto vaultKey = [&](const QString& pem, const QString& passphrase) {
        env.keys = {SshKey({.id = "k", .name = "key", .privateKeyPem = pem, .passphrase = passphrase})};
    };
    // The host has both a key and a password, so a key that does not open leaves the bare password
    // to send; one of the steps relies on that.
    const VaultHost host({.id = "h",
                          .title = "t",
                          .kind = ConnectionKind::Sftp,
                          .host = "files.example",
                          .username = "u",
                          .password = "pw",
                          .sshKeyId = "k"});
    // The key sent, or the whole text when none is ("velkor-auth-v1|key|pem|passphrase|password").
    const auto sentKey = [&](std::shared_ptr<OpenedSshKey> opened) {
        const QString text = await(packBrowserAuth(env, host, {}, std::move(opened))).value_or(QString());
        const QStringList parts = text.split(QLatin1Char('|'));
        // Five parts mean a key was sent, and the third is its PEM. Without a key the text is the
        // password alone, which comes back unchanged.
        return parts.size() == 5 ? QString::fromUtf8(QByteArray::fromBase64(parts[2].toLatin1())) : text;
    };
    // One object lives through all the steps and is what carries the opened key from call to call.
    // A step that is not shared passes null and so has nothing to reuse.
    const auto session = std::make_shared<OpenedSshKey>();
    vaultKey(seal("PEM one"), seal("passphrase"));
    // The sealed passphrase is kept so that later edits change the PEM alone. Such an edit still
    // costs two openings, so a changed PEM makes the passphrase be opened again too.
    const QString passphrase = env.keys[0].passphrase();
    struct Step
    {
        const char* what;
        std::function<void()> before;
        bool shared;
        const char* sent;
        int opened; // sealed values opened by this step
    };
    // The steps build on each other and cannot be reordered. "velkor-enc-v1|locked" has no clear
    // text at first, so both values are tried and the password is sent. Then the same sealed text
    // gets a clear text: the key must be tried again although nothing in the vault's key changed,
    // which shows that a failed opening is not remembered.
    const Step steps[] = {
        {"first call", [] {}, true, "PEM one", 2},
        {"next call", [] {}, true, "PEM one", 0},
        {"a call of its own", [] {}, false, "PEM one", 2},
        {"key edited", [&] { vaultKey(seal("PEM two"), passphrase); }, true, "PEM two", 2},
        {"after the edit", [] {}, true, "PEM two", 0},
        {"key that does not open", [&] { vaultKey(QStringLiteral("velkor-enc-v1|locked"), passphrase); },
         true, "pw", 2},
        {"opens now",
         [&] { env.secrets.insert(QStringLiteral("velkor-enc-v1|locked"), QStringLiteral("PEM three")); },
         true, "PEM three", 2},
        {"and is kept", [] {}, true, "PEM three", 0},
    };
    for (const Step& step : steps) {
        step.before();
        // Read after the step's change, so that only openings made while packing are counted: 2
        // for PEM and passphrase, 0 when the session's copy serves.
        const int before = env.secretsOpened;
        EXPECT_EQ(sentKey(step.shared ? session : nullptr), QString::fromUtf8(step.sent)) << step.what;
        EXPECT_EQ(env.secretsOpened - before, step.opened) << step.what;
    }
}

TEST(NamesWithBlanks, FoldersKeepTheBlankThatEndsTheirName)
{
    struct Case
    {
        const char* folder;
        const char* name;
        const char* joined;
    };
    // A blank belongs to a name when it touches one: "./a " keeps its blank before the slash is
    // added. Blanks before the leading slash or after the closing one belong to no name, so "
    // /srv/ " joins as "/srv/x". A dot among blanks and an empty folder both count as ".".
    const Case joins[] = {
        {"./a ", "tmp", "./a /tmp"}, {"/srv/a ", "b", "/srv/a /b"}, {" /srv/ ", "x", "/srv/x"},
        {"  . ", "docs", "./docs"},  {"", "docs", "./docs"},        {"/var/", " log ", "/var/ log "},
    };
    for (const Case& c : joins)
        EXPECT_EQ(joinRemotePath(c.folder, c.name), QString::fromUtf8(c.joined)) << c.folder;
    // Taking the parent undoes the join in the first row above, blank included; otherwise going up
    // from "./a /tmp" would lead to a folder "./a" that is another one.
    EXPECT_EQ(remoteParentPath("./a /tmp"), "./a ");
    EXPECT_EQ(remoteParentPath("/x/a "), "/x");
    EXPECT_EQ(baseName("/srv/notes "), "notes ");
    EXPECT_EQ(baseName("   "), "");

    // Uploads into such a folder, and of such a folder.
    EXPECT_EQ(joinRemoteRelative("/srv/a ", "b.txt"), "/srv/a /b.txt");
    EXPECT_EQ(joinRemoteRelative("/srv", "a /b.txt"), "/srv/a /b.txt");
    // The plan names "a " twice over, as a folder of its own and as the parent of its file.
    const UploadPlan plan{{{"/l/a /b.txt", "a /b.txt"}}, {"a "}};
    EXPECT_EQ(uploadRemotePaths("/srv", plan), QStringList{"/srv/a /b.txt"});
    // Both mentions come out as one folder to create, and the target "/srv" itself is not in the
    // list.
    EXPECT_EQ(uploadFoldersToCreate("/srv", plan, uploadRemotePaths("/srv", plan)), QStringList{"/srv/a "});
    QStringList parents;
    // Only the folders above the file are added, not the file; the blank at the start of a name
    // counts as much as one at its end.
    addParentFolders(" lead/x.txt", parents);
    EXPECT_EQ(parents, QStringList{" lead"});
}

TEST(NamesWithBlanks, ALocalFileWhoseNameEndsInABlankIsPlanned)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("report ");
    {
        // The inner scope closes the file before the plan looks at it.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const UploadPlan plan = planUpload({file});
    // An ASSERT, since first() on an empty list is not allowed.
    ASSERT_EQ(plan.items.size(), 1);
    EXPECT_EQ(plan.items.first().localFilePath, file);
    EXPECT_EQ(plan.items.first().remoteRelativePath, "report ");
}

TEST(ResumeSidecar, KeysAreWrittenInTheirDocumentedOrderAndOldFilesStillResume)
{
    VaultHost::Fields f;
    f.kind = ConnectionKind::Ftp;
    f.host = "ftp.example";
    f.port = 21;
    f.username = "ann";
    f.ftpTlsDomain = "tls.example";
    const QJsonObject meta = resumeMeta(VaultHost(f), "/big.iso", 600, 1000);
    // Compared as bytes because the order of keys is the point. QJsonObject keeps its keys sorted,
    // so plain toJson() would put "allowInsecureTls" first; resumeMetaText has to set the order
    // itself.
    EXPECT_EQ(
        resumeMetaText(meta),
        QByteArray(R"({"kind":"ftp","host":"ftp.example","port":21,"username":"ann","path":"/big.iso",)"
                   R"("sizeBytes":600,"modifiedEpochMs":1000,"useExplicitTls":false,"implicitTls":false,)"
                   R"("allowInsecureTls":false,"tlsDomain":"tls.example","dataMode":"passive",)"
                   R"("passiveNatWorkaround":false})"));
    // Only the kind changes, and tls.example is still set, yet none of the FTP settings may show
    // up in an SFTP sidecar. The quotes in the path check the escaping. The FTP object built
    // before is untouched and used again below.
    f.kind = ConnectionKind::Sftp;
    EXPECT_EQ(resumeMetaText(resumeMeta(VaultHost(f), "/a \"b\".iso", 5, 0)),
              QByteArray(R"({"kind":"sftp","host":"ftp.example","port":21,"username":"ann",)"
                         R"("path":"/a \"b\".iso","sizeBytes":5,"modifiedEpochMs":0})"));

    QTemporaryDir dir;
    const QString sidecar = dir.filePath("big.iso.velkor.part.json");
    ASSERT_TRUE(writeResumeMeta(meta, sidecar));
    QFile written(sidecar);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), resumeMetaText(meta));
    EXPECT_TRUE(resumeMetaMatches(ConnectionKind::Ftp, readResumeMeta(sidecar), meta));

    // A sidecar an earlier version wrote, its keys sorted, still proves the part.
    const QString old = dir.filePath("old.json");
    {
        QFile f2(old);
        ASSERT_TRUE(f2.open(QIODevice::WriteOnly));
        // toJson() gives the sorted form. Matching works on the parsed objects, where order is
        // lost, so both forms must pass.
        f2.write(QJsonDocument(meta).toJson(QJsonDocument::Compact));
    }
    EXPECT_TRUE(resumeMetaMatches(ConnectionKind::Ftp, readResumeMeta(old), meta));
}

QByteArray message(char action, const QByteArray& payload = {})
{
    // The action is the first byte and the payload follows directly; without a payload the message
    // is that single byte.
    return QByteArray(1, action) + payload;
}

QByteArray textPayload(const QString& text)
{
    wire::RequestWriter w;
    w.putText(text, "text");
    return w.bytes();
}

class UploadWithoutReports : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fake.isLoaded()) << fake.errorString().toStdString();
        const auto r = lib.init(FakeNative::libraryPath());
        ASSERT_TRUE(r) << r.error().message.toStdString();
        // The environment belongs to the whole process, so the value is saved before it is
        // replaced and TearDown puts it back for the tests that follow.
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        view.resize(1000, 700);
        view.show();
    }
    void TearDown() override { qputenv("HOME", m_oldHome); }

    // The order of these members matters: env refers to lib, state to env and view to state. They
    // are destroyed in reverse, so the widgets go first and no object outlives the one it refers
    // to.
    FakeNative fake;
    QTemporaryDir home;
    NativeLib lib;
    WorkspaceTestEnvironment env{lib};
    WorkspaceState state{env, appSessionKinds()};
    WorkspaceView view{state};

private:
    QByteArray m_oldHome;
};

TEST_F(UploadWithoutReports, IsAShortMessageWhoseReasonIsInTheLog)
{
    // The answers are scripted before the session connects, because connecting already starts a
    // listing.
    fake.reset();
    for (int i = 0; i < 8; ++i)
        fake.reply(17, message(1, textPayload("550 Failed to open directory.")));
    fake.reply(24, message(0));
    fake.sink(24, message(2)); // the stream ends before any report

    VaultHost::Fields f;
    f.id = f.title = "scripted";
    f.kind = ConnectionKind::Ftp;
    f.host = "127.0.0.1";
    f.port = 2121;
    f.username = "ann";
    f.password = "pw";
    await(state.connectNewSession(VaultHost(f)));
    auto* pane = view.sessionView()->findChild<FileBrowserPane*>();
    ASSERT_TRUE(pane);
    FileBrowserSession& browser =
        qobject_cast<FileSessionDriver*>(&state.sessions().last()->driver())->browser();
    // Both conditions are needed: not loading is also true before a listing begins, while the
    // error shows that it ended, and ended badly. The drop thus meets a folder whose contents are
    // unknown.
    ASSERT_TRUE(
        waitUntil([&] { return !browser.state().remoteLoading && browser.state().remoteError; }, 10000));

    const QString local = home.filePath("one.txt");
    {
        QFile file(local);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("one");
    }
    dropLocalPaths(pane, pane->dropHint(), {local});
    OverwriteDialog* ask = nullptr;
    // The question is a window of its own and appears some time after the drop, so the top-level
    // widgets are searched again on each poll. A hidden dialog does not count.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* b = qobject_cast<OverwriteDialog*>(w); b && b->isVisible())
                    ask = b;
            return ask != nullptr;
        },
        10000));
    // The button is found by its label. If none carries it, nothing is clicked, no upload starts
    // and the wait below runs out.
    for (QAbstractButton* b : ask->buttons())
        if (b->text() == "Overwrite once")
            QTest::mouseClick(b, Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] {
            // Looked up afresh on each poll, as the bar may not exist yet or may still show an
            // earlier message.
            SnackBar* bar = SnackBar::current(pane);
            return bar && bar->message() == "Upload failed: the server never reported on the files. Refresh "
                                            "the folder to see what arrived.";
        },
        10000))
        << (SnackBar::current(pane) ? SnackBar::current(pane)->message().toStdString() : "");
    EXPECT_TRUE(SnackBar::current(pane)->isError());
    EXPECT_TRUE(env.hasLog("Upload failed: the server never reported on the files. Refresh the folder to see "
                           "what arrived."));
}

} // namespace
} // namespace velkor::test
