// Literals in the checks read as UTF-8 texts here.
#undef QT_NO_CAST_FROM_ASCII
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "app/AppSessionKinds.h"
#include "files/BulkDeleteDialog.h"
#include "files/FileBrowserPane.h"
#include "files/FileBrowserSession.h"
#include "files/FileSessionDriver.h"
#include "files/FileTransfers.h"
#include "files/RemoteFilePane.h"
#include "files/TransferQuestions.h"
#include "files/TransfersPanel.h"
#include "peers/PeerProcess.h"
#include "peers/SshdPeer.h"
#include "peers/VsftpdPeer.h"
#include "sessions/SessionView.h"
#include "sessions/WorkspaceState.h"
#include "sessions/WorkspaceTestEnvironment.h"
#include "sessions/WorkspaceView.h"
#include "support/WidgetInput.h"
#include "widgets/SnackBar.h"

// Uploads, downloads, resumable downloads, deletes and new entries of SFTP and FTP sessions,
// against the real native library, a real sshd (internal-sftp) and a real vsftpd, through the
// session's window.

namespace velkor::test {
namespace {

// Fills a buffer with bytes from a generator seeded with the size itself, so a given size yields
// the same content in each run and a failure can be repeated. It also means that two calls with
// one size return equal bytes: files that must differ need different sizes, as the 24 MiB and 1000
// byte files of the upload queue test have.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator gen(static_cast<quint32>(size));
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(gen.bounded(256));
    return bytes;
}

// Makes the missing parent folders first, so callers can name nested paths such as
// Sub/deeper/fresh.txt at once. WriteOnly truncates, so a second call replaces the old content.
// The QFile closes on return, which flushes the bytes before a server or an upload reads them. The
// ASSERT leaves only this helper; the calling test records the failure and goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened gives the marker text instead of empty bytes, so an absent file is
// told apart from an empty one. That also lets waitUntil poll for a content before the file is
// there.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Files written by the test belong to the user running it, while the sessions log in as
// SshdPeer::userName(). Call this after the files are written: it changes the owner of what exists
// at that moment, recursively, and blocks until chown has ended.
void giveToTestUser(const QString& path)
{
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), SshdPeer::userName(), path});
}

// Polls the application's top-level widgets for up to 15 seconds, as dialogs come up from
// asynchronous work. Type, visibility and exact title must all match; with W = QDialog the title
// alone tells one dialog from another. On timeout the result is null, so callers assert it before
// use. The dialog is not owned by the caller.
template<typename W> W* openDialog(const QString& title)
{
    W* found = nullptr;
    waitUntil(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<W*>(w); d && d->isVisible() && d->windowTitle() == title)
                    found = d;
            return found != nullptr;
        },
        15000);
    return found;
}

// Joins the non-empty labels found at any depth below the dialog, one after the other. Titles,
// icons and layout labels may be mixed in, so the checks look for a part of this text with
// contains() and not for the whole.
QString dialogText(QWidget* dialog)
{
    QStringList texts;
    for (QLabel* l : dialog->findChildren<QLabel*>())
        if (!l->text().isEmpty())
            texts << l->text();
    return texts.join(QLatin1Char('\n'));
}

// The text must match the button's label exactly. It returns right after the click, because the
// click may close the dialog and destroy its buttons, and the list being walked would then hold
// dangling pointers. A missing button is a non-fatal failure: the test continues.
void clickButton(QWidget* dialog, const QString& text)
{
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
        if (b->text() == text) {
            QTest::mouseClick(b, Qt::LeftButton);
            return;
        }
    }
    ADD_FAILURE() << "no button " << text.toStdString();
}

// Base fixture for both protocols: it holds a workspace with its window, a home folder of its own
// and the scenarios that SFTP and FTP share. Derived fixtures start their server, then open a
// session through host() and open(). The scenarios take that session as a parameter and know
// nothing of the server behind it, except through the paths and callbacks handed in.
class TransfersThroughTheApp : public ::testing::Test
{
protected:
    // HOME is pointed at a temporary folder before a session is opened, so the files that
    // downloads() looks for land there and not in the real home. USERPROFILE is unset so that it
    // cannot name another home. The view is shown because the tests check visibility and send
    // mouse clicks.
    void SetUp() override
    {
        const auto r = lib.init();
        ASSERT_TRUE(r) << r.error().message.toStdString();
        m_oldHome = qgetenv("HOME");
        m_oldProfile = qgetenv("USERPROFILE");
        qunsetenv("USERPROFILE");
        qputenv("HOME", home.path().toUtf8());
        view.resize(1200, 800);
        view.show();
    }
    // The environment belongs to the whole process, so it is put back for the tests that follow.
    // USERPROFILE is written only if it had a value; otherwise it stays unset as it was, instead
    // of becoming an empty variable.
    void TearDown() override
    {
        qputenv("HOME", m_oldHome);
        if (!m_oldProfile.isEmpty())
            qputenv("USERPROFILE", m_oldProfile);
    }

    // Both servers are reached on the loopback address with the same account; just the kind and
    // the port vary between the fixtures.
    VaultHost host(ConnectionKind kind, quint16 port) const
    {
        VaultHost::Fields f;
        f.id = f.title = QStringLiteral("transfers");
        f.kind = kind;
        f.host = QStringLiteral("127.0.0.1");
        f.port = port;
        f.username = SshdPeer::userName();
        f.password = SshdPeer::userPassword();
        return VaultHost(f);
    }

    // Returns the last session of the workspace, which is the one just added. Connecting may still
    // be under way at that point: the SFTP fixture answers the host key prompt after this call,
    // and both fixtures then wait with listed().
    WorkspaceState::SessionPtr open(const VaultHost& h)
    {
        await(state.connectNewSession(h));
        return state.sessions().last();
    }
    // Looked up on each call and not cached, so it follows whatever session view the window holds
    // at the time.
    FileBrowserPane* pane() const { return view.sessionView()->findChild<FileBrowserPane*>(); }
    // The cast gives null for a driver that is not a FileSessionDriver, and the result is used
    // unchecked: pass only SFTP or FTP sessions here.
    static FileBrowserSession& browser(const WorkspaceState::SessionPtr& s)
    {
        return qobject_cast<FileSessionDriver*>(&s->driver())->browser();
    }
    // Waits until the session has left Connecting and no listing is loading. Both parts are
    // needed, as a session that has not connected yet may not have begun to load. Any status but
    // Connecting counts, a failed one too, so true means settled and not necessarily connected.
    bool listed(const WorkspaceState::SessionPtr& s)
    {
        return waitUntil(
            [&] { return s->status() != ConnectionStatus::Connecting && !browser(s).state().remoteLoading; },
            15000);
    }
    // Lists a folder as the "Enter path" prompt would.
    void goTo(const WorkspaceState::SessionPtr& s, const QString& path)
    {
        await(browser(s).navigation().goToPath(path));
        ASSERT_FALSE(browser(s).state().remoteError) << browser(s).state().remoteError->toStdString();
    }
    // Reads the session opened last, in the order the state keeps its entries. Some tests compare
    // this order exactly, with the folder "locked" ahead of "a.txt" and "b.txt".
    QStringList rowNames() const
    {
        QStringList names;
        for (const RemoteEntry& e : browser(state.sessions().last()).state().remoteEntries)
            names << e.name;
        return names;
    }
    // Drops local files onto the browser's pane row, as the desktop does.
    void drop(const QStringList& paths) { dropLocalPaths(pane(), pane()->dropHint(), paths); }
    // The bar is fetched anew in each poll, since it can appear or be replaced while waiting. A
    // bar that still shows the same text from an earlier step would match at once, so successive
    // steps should wait for different texts, as "/a.txt" and then "/a (1).txt" do.
    bool snackShows(const QString& text)
    {
        return waitUntil(
            [&] {
                SnackBar* bar = SnackBar::current(pane());
                return bar && bar->message() == text;
            },
            20000);
    }
    // Used for failure messages: it tells what the bar said when the awaited text did not come, or
    // nothing if there is no bar.
    QString snackText() const
    {
        SnackBar* bar = SnackBar::current(pane());
        return bar ? bar->message() : QString();
    }
    QString downloads() const { return home.filePath(QStringLiteral("Downloads")); }

    // Searches the listing already loaded and asks the server nothing, so the folder must have
    // been listed after the file was made. An unknown name gives a default entry; callers have to
    // check a field before they use it.
    RemoteEntry listedEntry(const WorkspaceState::SessionPtr& s, const QString& name) const
    {
        for (const RemoteEntry& e : browser(s).state().remoteEntries)
            if (e.name == name)
                return e;
        return {};
    }

    // A resumable download of `name` cut by the server going away mid-transfer: it fails with the
    // part and its sidecar kept; once the server is back the next download resumes from the part
    // and the file is byte-identical.
    void downloadCutByTheServer(const WorkspaceState::SessionPtr& s, const QString& name,
                                const QByteArray& content, const std::function<void()>& stopServer,
                                const std::function<void()>& startServer)
    {
        // The 96 MiB files the tests pass in lie far above the 1 MiB limit, so they go through the
        // part file. In chunks of 64 KiB they make 1536 steps, which leaves room to stop the
        // server in the middle.
        browser(s).transfers().setThresholds({512 * 1024, 1024 * 1024, 64 * 1024});
        const RemoteEntry entry = listedEntry(s, name);
        ASSERT_EQ(entry.sizeBytes, content.size());
        const QString target = downloads() + "/" + name;
        const QString part = target + ".velkor.part";
        QStringList notices;
        QObject::connect(&browser(s).transfers(), &FileTransfers::notice, &view,
                         [&](const QString& message, bool) { notices << message; });

        browser(s).transfers().enqueueDownload(entry);
        // QFileInfo gives size 0 for a file that does not exist, so this one condition waits for
        // the part file to appear and to receive its first bytes. Stopping the server earlier
        // would leave nothing to resume.
        ASSERT_TRUE(waitUntil([&] { return QFileInfo(part).size() > 0; }, 20000));
        stopServer();
        ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }, 60000));
        // The wording of the error depends on how the connection broke, so it is not compared. It
        // must just be neither the success notice nor the one for a pause chosen by the user.
        EXPECT_FALSE(notices.first().startsWith("Saved to: ")) << notices.first().toStdString();
        EXPECT_NE(notices.first(), "Download paused. You can resume later.");
        const qint64 kept = QFileInfo(part).size();
        ASSERT_LT(kept, content.size()) << "the download ended before the server stopped";
        // What was kept must be an exact prefix of the file: the resumed download appends to it,
        // and a gap or a damaged tail would end up in the result. Comparing inside EXPECT_TRUE
        // keeps a mismatch from printing megabytes of bytes.
        EXPECT_TRUE(readFile(part) == content.left(kept));
        EXPECT_TRUE(QFileInfo::exists(part + ".json"));
        EXPECT_FALSE(QFileInfo::exists(target));
        // The failed job freed its slot.
        EXPECT_EQ(browser(s).transfers().runningDownloads(), 0);

        // The session is not opened again and the entry is the one listed before the cut, so the
        // transfer itself has to cope with the lost connection. The notices are cleared so that
        // first() below speaks of the second attempt.
        startServer();
        notices.clear();
        browser(s).transfers().enqueueDownload(entry);
        ConfirmDialog* resume = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (resume = openConfirmDialog()) != nullptr; }, 15000));
        EXPECT_EQ(resume->windowTitle(), "Resume download?");
        EXPECT_TRUE(dialogText(resume).contains("Downloaded: ")) << dialogText(resume).toStdString();
        QTest::mouseClick(resume->actionButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }, 60000));
        EXPECT_EQ(notices.first(), "Saved to: " + target);
        EXPECT_TRUE(readFile(target) == content);
        EXPECT_FALSE(QFileInfo::exists(part));
        EXPECT_FALSE(QFileInfo::exists(part + ".json"));
    }

    // A resumable download in a process of its own (the app's transfer code, see
    // ResumableDownloadRun.cpp), killed with SIGKILL mid-transfer; the next start finds the part
    // file and its sidecar, resumes, and the file is byte-identical.
    void downloadOfAKilledApp(const QStringList& args, const QString& name, const QByteArray& content)
    {
        // Both runs get the same HOME, which is how the second one finds the part file and the
        // sidecar that the first left in Downloads.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home.path());
        environment.remove("USERPROFILE");
        const QString target = downloads() + "/" + name;
        const QString part = target + ".velkor.part";

        QProcess first;
        first.setProcessEnvironment(environment);
        first.setProcessChannelMode(QProcess::MergedChannels);
        first.start(VELKOR_RESUMABLE_DOWNLOAD_RUN, args);
        ASSERT_TRUE(first.waitForStarted(10000));
        ASSERT_TRUE(waitUntil(
            [&] { return QFileInfo(part).size() > 0 || first.state() == QProcess::NotRunning; }, 60000));
        ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
        first.waitForFinished(10000);
        // SIGKILL cannot be caught, so the process has no chance to flush or tidy up, and the
        // files hold just what it had written by then. Qt reports death by a signal as CrashExit;
        // a normal exit would mean that the run ended by itself.
        ASSERT_EQ(first.exitStatus(), QProcess::CrashExit) << first.readAll().toStdString();
        const qint64 kept = QFileInfo(part).size();
        ASSERT_GT(kept, 0);
        ASSERT_LT(kept, content.size()) << "the download ended before the kill";
        EXPECT_TRUE(readFile(part) == content.left(kept));
        EXPECT_FALSE(QFileInfo::exists(target));
        const QJsonObject sidecar = QJsonDocument::fromJson(readFile(part + ".json")).object();
        // JSON numbers are read as doubles, so the size is compared as one. This is exact here: 96
        // MiB is 100663296, far below the 2^53 up to which a double holds each whole number.
        EXPECT_EQ(sidecar.value("sizeBytes").toDouble(), static_cast<double>(content.size()));

        QProcess second;
        second.setProcessEnvironment(environment);
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(VELKOR_RESUMABLE_DOWNLOAD_RUN, args);
        ASSERT_TRUE(second.waitForStarted(10000));
        ASSERT_TRUE(second.waitForFinished(120000));
        const QString said = QString::fromUtf8(second.readAll());
        EXPECT_EQ(second.exitCode(), 0) << said.toStdString();
        // Equal bytes alone would not tell a resumed download from one begun anew. The question
        // printed by the run does: it must have offered to resume and not to restart.
        EXPECT_TRUE(said.contains("asked: Resume download?\n")) << said.toStdString();
        EXPECT_FALSE(said.contains("asked: Restart download?")) << said.toStdString();
        EXPECT_TRUE(said.contains("Saved to: " + target + "\n")) << said.toStdString();
        EXPECT_TRUE(readFile(target) == content);
        EXPECT_FALSE(QFileInfo::exists(part));
        EXPECT_FALSE(QFileInfo::exists(part + ".json"));
    }

    // A folder of 2,000 files dropped onto the window: every file lands, the panel ends with all of
    // them completed, and it redraws a few dozen times for the whole batch, not per file or batch.
    void manyFilesRedrawThePanelAFewTimes(const WorkspaceState::SessionPtr& s, const QString& landed)
    {
        constexpr int count = 2000;
        // The names are padded to four digits, f0000.txt to f1999.txt, and each file holds its own
        // number without padding. That makes a swapped or lost file visible: f1999.txt must read
        // "1999".
        for (int i = 0; i < count; ++i)
            writeFile(local.filePath(QStringLiteral("many/f%1.txt").arg(i, 4, 10, QLatin1Char('0'))),
                      QByteArray::number(i));
        TransfersPanel* panel = pane()->transfersPanel();
        // The panel may have redrawn before the upload, so only the difference to this count is
        // judged.
        const int before = panel->updateCount();
        await(
            browser(s).transfers().uploadLocalPaths({local.filePath("many")}, browser(s).state().remotePath));
        QCoreApplication::processEvents();
        EXPECT_EQ(QDir(landed).entryList(QDir::Files).size(), count);
        EXPECT_EQ(readFile(landed + "/f1999.txt"), "1999");
        // Every file's row, and the upload's own row above them.
        ASSERT_TRUE(waitUntil([&] { return panel->shownRows(1).size() == count + 1; }, 15000))
            << panel->shownRows(1).size();
        EXPECT_TRUE(
            panel->shownRows(1).first().startsWith(QStringLiteral("Uploaded %1 files to ").arg(count)))
            << panel->shownRows(1).first().toStdString();
        EXPECT_EQ(panel->emptyText(0), "No transfers yet");
        EXPECT_EQ(panel->emptyText(2), "No transfers yet");
        // At least one redraw shows that the counter reacts at all. The upper bound of 40 lies far
        // below the 2000 that one redraw per file would bring, yet leaves slack for a slow machine
        // where the batch takes longer.
        const int redraws = panel->updateCount() - before;
        EXPECT_GE(redraws, 1);
        EXPECT_LE(redraws, 40) << "the panel redrew " << redraws << " times for " << count << " files";
    }

    // "Download selected" of many files: every file is saved, and the batch tells it once (after
    // the count it starts with), not once per file; a file gone from the server is told in that one
    // notice.
    void aBatchDownloadGivesOneNotice(const WorkspaceState::SessionPtr& s, const QString& folder,
                                      const QString& remoteFolder, int count)
    {
        // `folder` is the place on this machine's disk and `remoteFolder` the same place as the
        // session names it. For SFTP the two are equal; for FTP the remote name is relative to the
        // login folder. Three digits of padding fit the counts in use, up to d299.txt.
        for (int i = 0; i < count; ++i)
            writeFile(folder + QStringLiteral("/d%1.txt").arg(i, 3, 10, QLatin1Char('0')),
                      QByteArray::number(i));
        giveToTestUser(folder);
        // Listing comes after the files are written and handed over, because the selection below
        // is taken from the loaded entries.
        goTo(s, remoteFolder);
        QStringList notices;
        QObject::connect(&browser(s).transfers(), &FileTransfers::notice, &view,
                         [&](const QString& message, bool) { notices << message; });
        browser(s).transfers().downloadSelected(browser(s).state().remoteEntries);
        ASSERT_TRUE(waitUntil([&] { return notices.size() >= 2; }, 60000))
            << notices.join('\n').toStdString();
        // The wait above ends at the second notice. This pause gives surplus ones time to arrive,
        // so that a notice per file would show up in the exact comparison that follows.
        QTest::qWait(300);
        const QString n = QString::number(count);
        EXPECT_EQ(notices, (QStringList{"Downloading " + n + " files...",
                                        "Saved " + n + " files to: " + downloads()}));
        EXPECT_EQ(QDir(downloads()).entryList(QDir::Files).size(), count);
        EXPECT_EQ(readFile(downloads() + QStringLiteral("/d%1.txt").arg(count - 1, 3, 10, QLatin1Char('0'))),
                  QByteArray::number(count - 1));

        // Two listed files, one of them removed since.
        notices.clear();
        // The entries come from the listing made before the removal, and the folder is not listed
        // again. The file is then deleted on the disk behind the session's back, so the download
        // is asked for an entry that no longer exists.
        QList<RemoteEntry> two;
        for (const RemoteEntry& e : browser(s).state().remoteEntries)
            if (e.name == "d000.txt" || e.name == "d001.txt")
                two << e;
        ASSERT_EQ(two.size(), 2);
        QFile::remove(folder + "/d001.txt");
        browser(s).transfers().downloadSelected(two);
        ASSERT_TRUE(waitUntil([&] { return notices.size() >= 2; }, 60000))
            << notices.join('\n').toStdString();
        QTest::qWait(300);
        ASSERT_EQ(notices.size(), 2) << notices.join('\n').toStdString();
        EXPECT_EQ(notices[0], "Downloading 2 files...");
        // Only the start is compared, as the reason after the colon is the server's or the
        // library's own wording.
        EXPECT_TRUE(notices[1].startsWith("Saved 1 of 2 files to: " + downloads() + "; 1 failed: "))
            << notices[1].toStdString();
        // The first batch already saved d000.txt, so the second copy gets the free name with
        // "(1)". Its content "0" shows that the file left in the batch was saved in spite of the
        // failed one.
        EXPECT_EQ(readFile(downloads() + "/d000 (1).txt"), "0");
    }

    // The order matters: members are built from top to bottom and destroyed in reverse. The
    // environment needs the library, the state needs the environment and the view needs the state,
    // so each goes away before what it refers to. The two folders outlive them all.
    QTemporaryDir home;
    QTemporaryDir local;
    NativeLib lib;
    WorkspaceTestEnvironment env{lib};
    WorkspaceState state{env, appSessionKinds()};
    WorkspaceView view{state};

private:
    QByteArray m_oldHome;
    QByteArray m_oldProfile;
};

// Runs the scenarios over SFTP. The served folder `remote` lies on this machine, so results are
// read straight from the disk and do not depend on what the session reports.
class SftpTransfers : public TransfersThroughTheApp
{
protected:
    void SetUp() override
    {
        TransfersThroughTheApp::SetUp();
        // start() gives an empty text on success and otherwise the reason. GTEST_SKIP returns from
        // SetUp, and the test body is then not run, so a machine without a usable sshd skips these
        // tests.
        if (const QString why = sshd.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        // QTemporaryDir makes its folder accessible to its owner alone. Mode 0755 lets others list
        // and enter it: once the folder is handed to the login user, the test still has to look
        // inside.
        QFile::setPermissions(remote.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                 QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                 QFile::ExeOther);
        writeFile(remote.filePath("b.txt"), "old b");
        writeFile(remote.filePath("Sub/inner.txt"), "old inner");
        giveToTestUser(remote.path());
        s = open(host(ConnectionKind::Sftp, sshd.port()));
        // The host key prompt comes up while the session connects, so it has to be answered before
        // listed() waits for the connection to settle.
        answerHostKeyPrompt(true);
        ASSERT_TRUE(listed(s));
        goTo(s, remote.path());
    }

    SshdPeer sshd;
    QTemporaryDir remote;
    WorkspaceState::SessionPtr s;
};

// Two of the three files exist on the server from SetUp, b.txt and Sub/inner.txt, while
// Sub/deeper/fresh.txt is new. So the question must name exactly two, though the drop itself names
// one file and one folder. The later parts build on the remote content left by the earlier ones.
TEST_F(SftpTransfers, AFolderTreeAsksAboutNestedFilesThenOverwritesOnceAndShowsInThePanel)
{
    writeFile(local.filePath("b.txt"), "new b");
    writeFile(local.filePath("Sub/inner.txt"), "new inner");
    writeFile(local.filePath("Sub/deeper/fresh.txt"), randomBytes(300'000));

    drop({local.filePath("b.txt"), local.filePath("Sub")});
    OverwriteDialog* ask = openDialog<OverwriteDialog>("Overwrite existing files?");
    ASSERT_TRUE(ask);
    // The nested file is named too, not only the top level.
    EXPECT_EQ(ask->text(), "One or more files already exist in:\n" + remote.path() +
                               "\n\nWill overwrite:\nb.txt\nSub/inner.txt");
    clickButton(ask, "Overwrite once");
    // The files of a batch travel side by side: wait for all three.
    ASSERT_TRUE(waitUntil(
        [&] {
            // The size is checked along with the flags because all_of is true for an empty list,
            // which would end the wait before the upload has begun. `done` is only taken as the
            // end of a transfer; the contents are compared afterwards.
            return browser(s).transfers().transfers().size() == 3 &&
                   std::all_of(browser(s).transfers().transfers().cbegin(),
                               browser(s).transfers().transfers().cend(),
                               [](const TransferEvent& e) { return e.done; });
        },
        20000));
    EXPECT_EQ(readFile(remote.filePath("b.txt")), "new b");
    EXPECT_EQ(readFile(remote.filePath("Sub/inner.txt")), "new inner");
    EXPECT_EQ(readFile(remote.filePath("Sub/deeper/fresh.txt")),
              readFile(local.filePath("Sub/deeper/fresh.txt")));

    TransfersPanel* panel = pane()->transfersPanel();
    // Three rows for the files and one for the upload as a whole, which comes first.
    ASSERT_TRUE(waitUntil([&] { return panel->shownRows(1).size() == 3 + 1; }, 15000))
        << panel->shownRows(1).join(',').toStdString();
    EXPECT_TRUE(panel->shownRows(1).first().startsWith("Uploaded 3 files to "))
        << panel->shownRows(1).first().toStdString();
    for (const QString& row : panel->shownRows(1))
        EXPECT_TRUE(row.endsWith("||Completed")) << row.toStdString();
    EXPECT_EQ(panel->emptyText(0), "No transfers yet");
    EXPECT_EQ(panel->emptyText(2), "No transfers yet");
    ASSERT_TRUE(waitUntil([&] { return rowNames().contains("Sub") && rowNames().contains("b.txt"); }));

    // "Once" asks again next time; "Cancel" sends nothing.
    writeFile(local.filePath("b.txt"), "newer b");
    drop({local.filePath("b.txt")});
    ask = openDialog<OverwriteDialog>("Overwrite existing files?");
    ASSERT_TRUE(ask);
    clickButton(ask, "Cancel");
    ASSERT_TRUE(waitUntil([&] { return !browser(s).transfers().uploadRunning(); }));
    EXPECT_EQ(readFile(remote.filePath("b.txt")), "new b");

    // "This session" never asks again in this session.
    drop({local.filePath("b.txt")});
    ask = openDialog<OverwriteDialog>("Overwrite existing files?");
    ASSERT_TRUE(ask);
    clickButton(ask, "Overwrite this session");
    ASSERT_TRUE(waitUntil([&] { return readFile(remote.filePath("b.txt")) == "newer b"; }, 20000));
    writeFile(local.filePath("b.txt"), "newest b");
    drop({local.filePath("b.txt")});
    // No dialog is answered here. If the question came up again it would hold the upload, the
    // content would not change and this wait would run out.
    ASSERT_TRUE(waitUntil([&] { return readFile(remote.filePath("b.txt")) == "newest b"; }, 20000));
}

TEST_F(SftpTransfers, AFolderThatDoesNotExistYetIsMadeWithoutAQuestion)
{
    writeFile(local.filePath("x.txt"), "x");
    // A question would hold the upload; it ends on its own here.
    await(browser(s).transfers().uploadLocalPaths({local.filePath("x.txt")}, remote.filePath("made")));
    EXPECT_EQ(readFile(remote.filePath("made/x.txt")), "x");
}

TEST_F(SftpTransfers, ManyFilesRedrawThePanelAFewTimes)
{
    manyFilesRedrawThePanelAFewTimes(s, remote.filePath("many"));
}

TEST_F(SftpTransfers, ABatchDownloadGivesOneNotice)
{
    aBatchDownloadGivesOneNotice(s, remote.filePath("batch"), remote.filePath("batch"), 300);
}

// The first file is about 25000 times larger than the second. Were the two uploads to run side by
// side, the small one would be reported long before the large one is done.
TEST_F(SftpTransfers, ASecondUploadWaitsForTheFirst)
{
    writeFile(local.filePath("first.bin"), randomBytes(24 * 1024 * 1024));
    writeFile(local.filePath("second.bin"), randomBytes(1000));
    // When each file was first and last reported, in the order the reports came.
    QStringList reports;
    QObject::connect(&browser(s).transfers(), &FileTransfers::changed, &view, [&] {
        for (const TransferEvent& e : browser(s).transfers().transfers()) {
            // The last part of the name is taken, so "dir/first.bin" and "first.bin" give the same
            // mark. A mark is added just once, which makes its index the moment it was first seen.
            const QString mark = e.name.section(QLatin1Char('/'), -1) + (e.done ? ":done" : ":seen");
            if (!reports.contains(mark))
                reports << mark;
        }
    });
    drop({local.filePath("first.bin")});
    drop({local.filePath("second.bin")});
    ASSERT_TRUE(waitUntil([&] { return reports.contains("second.bin:done"); }, 30000))
        << reports.join(',').toStdString();
    const qsizetype firstDone = reports.indexOf("first.bin:done");
    ASSERT_GE(firstDone, 0) << reports.join(',').toStdString();
    // With first.bin:seen, first.bin:done, second.bin:seen and second.bin:done at 0 to 3, the done
    // mark of the first is at 1 and both marks of the second lie behind it. A second.bin:seen at 1
    // would push it to 2 and fail.
    for (qsizetype i = 0; i < reports.size(); ++i)
        if (reports[i].startsWith("second.bin")) {
            EXPECT_GT(i, firstDone) << reports.join(',').toStdString();
        }
    EXPECT_EQ(readFile(remote.filePath("first.bin")), readFile(local.filePath("first.bin")));
    EXPECT_EQ(readFile(remote.filePath("second.bin")), readFile(local.filePath("second.bin")));
}

TEST_F(SftpTransfers, DownloadsLandInDownloadsUnderFreeNames)
{
    writeFile(remote.filePath("a.txt"), randomBytes(70'000));
    giveToTestUser(remote.path());
    // The listing from SetUp is older than a.txt, so the folder is listed again to get its entry
    // with size and path.
    goTo(s, remote.path());
    const RemoteEntry entry = [&] {
        for (const RemoteEntry& e : browser(s).state().remoteEntries)
            if (e.name == "a.txt")
                return e;
        return RemoteEntry{};
    }();
    ASSERT_EQ(entry.name, "a.txt");
    browser(s).transfers().enqueueDownload(entry);
    ASSERT_TRUE(snackShows("Saved to: " + downloads() + "/a.txt")) << snackText().toStdString();
    EXPECT_EQ(readFile(downloads() + "/a.txt"), readFile(remote.filePath("a.txt")));
    browser(s).transfers().enqueueDownload(entry);
    ASSERT_TRUE(snackShows("Saved to: " + downloads() + "/a (1).txt")) << snackText().toStdString();
    EXPECT_EQ(readFile(downloads() + "/a (1).txt"), readFile(remote.filePath("a.txt")));

    // A selection of folders only downloads nothing.
    browser(s).transfers().downloadSelected({{"Sub", remote.filePath("Sub"), true}});
    EXPECT_TRUE(snackShows("Folder downloads are not supported yet."));
}

// Covers the pause by the user, as opposed to a lost server or a killed process: the notice offers
// to resume, the part and its sidecar stay, and the target name is not taken until the file is
// complete.
TEST_F(SftpTransfers, APausedLargeDownloadResumesByteForByte)
{
    const QByteArray content = randomBytes(96 * 1024 * 1024);
    writeFile(remote.filePath("big.bin"), content);
    giveToTestUser(remote.path());
    goTo(s, remote.path());
    // Large files take the resumable way from 1 MiB on here, in chunks of 64 KiB.
    browser(s).transfers().setThresholds({512 * 1024, 1024 * 1024, 64 * 1024});
    RemoteEntry entry;
    for (const RemoteEntry& e : browser(s).state().remoteEntries)
        if (e.name == "big.bin")
            entry = e;
    ASSERT_EQ(entry.sizeBytes, content.size());
    const QString target = downloads() + "/big.bin";
    const QString part = target + ".velkor.part";

    browser(s).transfers().enqueueDownload(entry);
    QDialog* progress = openDialog<QDialog>("Downloading big.bin");
    ASSERT_TRUE(progress);
    // Cancel is clicked only once bytes are on the disk; a pause before that would leave no part
    // to resume.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(part).size() > 0; }, 20000));
    clickButton(progress, "Cancel");
    ASSERT_TRUE(snackShows("Download paused. You can resume later.")) << snackText().toStdString();
    const qint64 kept = QFileInfo(part).size();
    ASSERT_GT(kept, 0);
    ASSERT_LT(kept, content.size()) << "the download ended before it could be paused";
    EXPECT_FALSE(QFileInfo::exists(target));
    const QJsonObject sidecar = QJsonDocument::fromJson(readFile(part + ".json")).object();
    // The sidecar ties the part to one remote file by kind, path, size and modification time, and
    // the values must be those of the listed entry.
    EXPECT_EQ(sidecar.value("kind").toString(), "sftp");
    EXPECT_EQ(sidecar.value("path").toString(), entry.path);
    EXPECT_EQ(sidecar.value("sizeBytes").toDouble(), static_cast<double>(content.size()));
    EXPECT_EQ(sidecar.value("modifiedEpochMs").toDouble(), static_cast<double>(entry.modifiedEpochMs));
    EXPECT_EQ(readFile(part), content.left(kept));

    browser(s).transfers().enqueueDownload(entry);
    ConfirmDialog* resume = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (resume = openConfirmDialog()) != nullptr; }, 15000));
    EXPECT_EQ(resume->windowTitle(), "Resume download?");
    EXPECT_TRUE(dialogText(resume).contains("Resume from where you left off?"));
    QTest::mouseClick(resume->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(snackShows("Saved to: " + target)) << snackText().toStdString();
    EXPECT_TRUE(readFile(target) == content);
    EXPECT_FALSE(QFileInfo::exists(part));
    EXPECT_FALSE(QFileInfo::exists(part + ".json"));
}

TEST_F(SftpTransfers, ADownloadCutByTheServerStoppingResumesOnceItIsBack)
{
    const QByteArray content = randomBytes(96 * 1024 * 1024);
    writeFile(remote.filePath("big.bin"), content);
    giveToTestUser(remote.path());
    goTo(s, remote.path());
    downloadCutByTheServer(
        s, "big.bin", content,
        [&] {
            // sshd serves each connection in a process of its own: stopping the server means them too.
            const QList<qint64> connections = descendantsOf(sshd.pid());
            // The list of connections is taken before this call. Once the main process is gone its
            // children get another parent and can no longer be found from its pid.
            sshd.stop();
            killProcesses(connections);
        },
        [&] { ASSERT_EQ(sshd.start(), QString()); });
}

TEST_F(SftpTransfers, ADownloadWhoseAppWasKilledResumesOnTheNextStart)
{
    const QByteArray content = randomBytes(96 * 1024 * 1024);
    writeFile(remote.filePath("big.bin"), content);
    giveToTestUser(remote.path());
    // The child process makes its own connection, so it gets the folder and file name as
    // arguments, and the key id and fingerprint of the host, too. The session opened in SetUp
    // plays no part in this download.
    downloadOfAKilledApp({"sftp", QString::number(sshd.port()), remote.path(), "big.bin", sshd.hostKeyId(),
                          sshd.hostKeyFingerprint()},
                         "big.bin", content);
}

// Runs the scenarios over FTP. The session stays in the login folder, which it calls ".", so entry
// paths look like "./locked", while the test reaches the same files through rootPath().
class FtpTransfers : public TransfersThroughTheApp
{
protected:
    void SetUp() override
    {
        TransfersThroughTheApp::SetUp();
        if (const QString why = vsftpd.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        vsftpd.addFile("a.txt", "a");
        vsftpd.addFile("b.txt", "b");
        vsftpd.addFile("locked/x.txt", "x");
        vsftpd.handOver();
        // The folder's own file cannot be removed, so the folder cannot go either.
        QFile::setPermissions(vsftpd.rootPath() + "/locked",
                              QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
        s = open(host(ConnectionKind::Ftp, vsftpd.port()));
        ASSERT_TRUE(listed(s));
    }
    // The write bit is given back because an ordinary owner cannot remove x.txt from a folder
    // without it, and the tree must be removable afterwards. TearDown also runs when SetUp was
    // skipped; if the folder does not exist then, setPermissions just returns false.
    void TearDown() override
    {
        QFile::setPermissions(vsftpd.rootPath() + "/locked",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        TransfersThroughTheApp::TearDown();
    }

    // Held to 32 MiB/s: unthrottled, a loaded machine can finish a 96 MiB download between the
    // test seeing its part file and stopping the server.
    VsftpdPeer vsftpd{VsftpdPeer::Options{.extraConfig = QStringLiteral("local_max_rate=33554432\n")}};
    WorkspaceState::SessionPtr s;
};

TEST_F(FtpTransfers, ABatchDownloadGivesOneNotice)
{
    aBatchDownloadGivesOneNotice(s, vsftpd.rootPath() + "/batch", "batch", 60);
}

// Of three selected entries two can go and one cannot, so the message must count one failure, and
// the rows and the selection must both shrink to that entry. The disk is checked as well, so the
// counts are not taken from the session's word alone.
TEST_F(FtpTransfers, DeletesCountOnlyWhatTheServerRemoved)
{
    ASSERT_EQ(rowNames(), (QStringList{"locked", "a.txt", "b.txt"}));
    browser(s).navigation().setAllSelected(true);
    ASSERT_TRUE(pane()->remotePane()->deleteSelectedButton()->isVisible());
    QTest::mouseClick(pane()->remotePane()->deleteSelectedButton(), Qt::LeftButton);
    BulkDeleteDialog* confirm = openDialog<BulkDeleteDialog>("Delete 3 items?");
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->windowTitle(), "Delete 3 items?");
    EXPECT_TRUE(dialogText(confirm).contains("locked\na.txt\nb.txt")) << dialogText(confirm).toStdString();
    QTest::mouseClick(confirm->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(snackShows("Finished with errors. Failed to delete 1 items.")) << snackText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(vsftpd.rootPath() + "/a.txt"));
    EXPECT_FALSE(QFileInfo::exists(vsftpd.rootPath() + "/b.txt"));
    EXPECT_TRUE(QFileInfo::exists(vsftpd.rootPath() + "/locked/x.txt"));
    ASSERT_TRUE(waitUntil([&] { return rowNames() == QStringList{"locked"}; }));
    // What failed stays selected.
    EXPECT_EQ(browser(s).state().remoteSelection.values(), QStringList{"./locked"});
}

TEST_F(FtpTransfers, OneEntryIsDeletedAfterItsQuestion)
{
    // Row 1 is a.txt, as the folder "locked" comes first. value() gives a default entry for a
    // shorter list, and the name check below then ends the test.
    const RemoteEntry entry = browser(s).state().remoteEntries.value(1);
    ASSERT_EQ(entry.name, "a.txt");
    browser(s).transfers().deleteRemoteEntry(entry);
    ConfirmDialog* confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (confirm = openConfirmDialog()) != nullptr; }, 15000));
    EXPECT_EQ(confirm->windowTitle(), "Delete file?");
    EXPECT_TRUE(dialogText(confirm).contains(entry.path));
    QTest::mouseClick(confirm->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(QFileInfo::exists(vsftpd.rootPath() + "/a.txt"));

    browser(s).transfers().deleteRemoteEntry(entry);
    ASSERT_TRUE(waitUntil([&] { return (confirm = openConfirmDialog()) != nullptr; }, 15000));
    QTest::mouseClick(confirm->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] {
            return rowNames() == QStringList{"locked", "b.txt"};
        },
        15000))
        << rowNames().join(',').toStdString();
    EXPECT_FALSE(QFileInfo::exists(vsftpd.rootPath() + "/a.txt"));
}

TEST_F(FtpTransfers, ALargeFileComesInChunksThroughThePartFile)
{
    // 3 MiB make 48 full chunks of 64 KiB, and the 17 extra bytes make a short last one, so a loop
    // that handles only whole chunks would lose the end of the file.
    const QByteArray content = randomBytes(3 * 1024 * 1024 + 17);
    vsftpd.addFile("big.bin", content);
    vsftpd.handOver();
    // The file was added after the listing of SetUp, so the current folder is listed again to make
    // its entry known.
    await(browser(s).listRemoteDirectory());
    browser(s).transfers().setThresholds({512 * 1024, 1024 * 1024, 64 * 1024});
    RemoteEntry entry;
    for (const RemoteEntry& e : browser(s).state().remoteEntries)
        if (e.name == "big.bin")
            entry = e;
    ASSERT_EQ(entry.sizeBytes, content.size());
    browser(s).transfers().enqueueDownload(entry);
    ASSERT_TRUE(snackShows("Saved to: " + downloads() + "/big.bin")) << snackText().toStdString();
    EXPECT_TRUE(readFile(downloads() + "/big.bin") == content);
    EXPECT_FALSE(QFileInfo::exists(downloads() + "/big.bin.velkor.part"));
    EXPECT_FALSE(QFileInfo::exists(downloads() + "/big.bin.velkor.part.json"));
}

TEST_F(FtpTransfers, ADownloadCutByTheServerStoppingResumesOnceItIsBack)
{
    // At the 32 MiB/s the server is held to, 96 MiB take about three seconds, enough to see the
    // part file and stop the server before the end.
    const QByteArray content = randomBytes(96 * 1024 * 1024);
    vsftpd.addFile("big.bin", content);
    vsftpd.handOver();
    await(browser(s).listRemoteDirectory());
    downloadCutByTheServer(
        s, "big.bin", content, [&] { vsftpd.stop(); }, [&] { ASSERT_EQ(vsftpd.start(), QString()); });
}

TEST_F(FtpTransfers, ADownloadWhoseAppWasKilledResumesOnTheNextStart)
{
    const QByteArray content = randomBytes(96 * 1024 * 1024);
    vsftpd.addFile("big.bin", content);
    vsftpd.handOver();
    downloadOfAKilledApp({"ftp", QString::number(vsftpd.port()), "-", "big.bin"}, "big.bin", content);
}

TEST_F(FtpTransfers, NewFolderRefusesBadNamesAndNewFileUploadsAnEmptyFile)
{
    browser(s).transfers().createRemoteFolder(browser(s).state().remotePath);
    QDialog* name = openDialog<QDialog>("New folder");
    ASSERT_TRUE(name);
    QLineEdit* field = name->findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->placeholderText(), "Folder name");
    // A separator, the parent folder and a name of blanks only must each be refused. The dialog
    // stays open after a refusal, so the same field is used for the next name.
    for (const QString& bad : {QString("a/b"), QString(".."), QString("  ")}) {
        field->setText(bad);
        clickButton(name, "Create");
        EXPECT_TRUE(name->isVisible()) << bad.toStdString();
        EXPECT_TRUE(dialogText(name).contains("Enter a valid name."));
    }
    // Blanks around a valid name are dropped: the folder that appears is called "made".
    field->setText("  made  ");
    clickButton(name, "Create");
    ASSERT_TRUE(waitUntil([&] { return rowNames().contains("made"); }, 15000))
        << rowNames().join(',').toStdString();
    EXPECT_TRUE(QFileInfo(vsftpd.rootPath() + "/made").isDir());

    browser(s).transfers().createRemoteFile(browser(s).state().remotePath);
    name = openDialog<QDialog>("New file");
    ASSERT_TRUE(name);
    name->findChild<QLineEdit*>()->setText("empty.txt");
    clickButton(name, "Create");
    ASSERT_TRUE(waitUntil([&] { return rowNames().contains("empty.txt"); }, 15000))
        << rowNames().join(',').toStdString();
    // QFileInfo also gives size 0 for a missing file, so it is the wait for the row above that
    // shows the file exists.
    EXPECT_EQ(QFileInfo(vsftpd.rootPath() + "/empty.txt").size(), 0);
}

} // namespace
} // namespace velkor::test
