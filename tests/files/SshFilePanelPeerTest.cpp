// Literals in the checks read as UTF-8 texts here.
#undef QT_NO_CAST_FROM_ASCII
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

#include "app/AppSessionKinds.h"
#include "files/BulkDeleteDialog.h"
#include "files/FileTransfers.h"
#include "files/HeldListingApi.h"
#include "files/PaneBody.h"
#include "files/RemoteEntryModel.h"
#include "files/RemoteFilePane.h"
#include "files/SshFilePanel.h"
#include "files/SshFilePanelSession.h"
#include "files/TransferQuestions.h"
#include "files/TransferStrip.h"
#include "peers/SshdPeer.h"
#include "sessions/SessionDriver.h"
#include "sessions/SessionToolbar.h"
#include "sessions/SessionView.h"
#include "sessions/WorkspaceState.h"
#include "sessions/WorkspaceTestEnvironment.h"
#include "sessions/WorkspaceView.h"
#include "support/WidgetInput.h"
#include "widgets/ConfirmDialog.h"
#include "widgets/PlainText.h"

// The file side panel of SSH sessions against the real native library and a real sshd, opened
// with the session toolbar's "Folder" button as a user does.

namespace velkor::test {
namespace {

// Drives the SSH file panel through its widgets and compares three views of the result: the
// panel's state, the rows its model shows, and the files on disk, which the tests read directly
// because the server runs on this machine. The base fixture starts sshd, opens a session and
// offers the clicks; one derived fixture adds a work folder and a temporary HOME, another makes
// logins run a script that a test can swap. A session must be open before the panel helpers are
// used. Files that the login user must own are written before openInFolder(), which hands the
// folder over. Most effects arrive through the event loop, so checks poll with waitUntil; an
// immediate check after a click is deliberate.
const QString homeFolder = QStringLiteral("/home/") + SshdPeer::userName();

// A file or folder in the test user's home folder, owned by the user; removed again at the end.
class HomeItem
{
public:
    // Builds the item from scratch. A folder gets an empty subfolder and one small file, so a test
    // can open it and recognise its content by "inner.txt".
    HomeItem(const QString& name, bool folder) : m_path(homeFolder + QLatin1Char('/') + name)
    {
        // A run that ended before the destructor can leave the item behind; removing it first also
        // covers a leftover of the other kind, a folder where a file is wanted.
        QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), m_path});
        if (folder) {
            // mkpath creates missing parents too, so this one call makes both the item and its
            // subfolder.
            QDir().mkpath(m_path + QStringLiteral("/inside"));
            QFile f(m_path + QStringLiteral("/inner.txt"));
            (void)f.open(QIODevice::WriteOnly);
            f.write("inner");
        } else {
            QFile f(m_path);
            (void)f.open(QIODevice::WriteOnly);
            f.write(QByteArray(321, 'p'));
        }
        // Runs after the block above has closed the file, so its bytes are written. The test
        // process created the item, and without this step it would not belong to the user who logs
        // in.
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), SshdPeer::userName(), m_path});
    }
    ~HomeItem() { remove(); }
    // Public so that a test can delete the item halfway. rm -f accepts a path that is already
    // gone, so the destructor's second call does no harm.
    void remove() { QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), m_path}); }
    // A copy's destructor would delete the item on disk while the original is still in use.
    HomeItem(const HomeItem&) = delete;
    HomeItem& operator=(const HomeItem&) = delete;

private:
    QString m_path;
};

class SshFilePanelThroughTheApp : public ::testing::Test
{
protected:
    // The options must be chosen here because sshd is a member built before SetUp() starts it; a
    // derived fixture passes its own through this constructor.
    explicit SshFilePanelThroughTheApp(SshdPeer::Options options = {}) : sshd(std::move(options)) {}

    void SetUp() override
    {
        const auto r = lib.init();
        ASSERT_TRUE(r) << r.error().message.toStdString();
        // start() returns an empty text on success and the reason otherwise. A machine that cannot
        // run the server skips the test instead of failing it. The skip leaves just this function,
        // so a derived SetUp() has to check for it.
        if (const QString why = sshd.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        view.resize(1300, 800);
        // isVisible() is true for a child widget only when its window is shown, and many checks
        // and the search in clickTool() depend on it.
        view.show();
    }

    VaultHost host() const
    {
        VaultHost::Fields f;
        f.id = QStringLiteral("ssh-panel-host");
        f.title = QStringLiteral("Loopback ssh");
        f.kind = ConnectionKind::Ssh;
        f.host = QStringLiteral("127.0.0.1");
        f.port = sshd.port();
        f.username = SshdPeer::userName();
        f.password = SshdPeer::userPassword();
        return VaultHost(f);
    }

    // Opens the SSH session and trusts the server's key in the terminal's prompt.
    WorkspaceState::SessionPtr openSession()
    {
        // The wait for the connect call ends before the login does: the key prompt is answered
        // after it, and the Connected status is awaited separately.
        await(state.connectNewSession(host()));
        const auto s = state.sessions().last();
        // EXPECT is used here, not ASSERT, because gtest's fatal checks return without a value and
        // do not compile in a function that returns one.
        EXPECT_FALSE(answerHostKeyPrompt(true).isEmpty()) << "the terminal asks to trust the key";
        EXPECT_TRUE(waitUntil([&] { return s->status() == ConnectionStatus::Connected; }, 15000));
        return s;
    }

    SessionView* sessionView() const { return view.sessionView(); }
    // Null when the current side panel is of another type or there is none, so tests assert on it
    // before using it.
    SshFilePanel* panel() const { return qobject_cast<SshFilePanel*>(sessionView()->currentSidePanel()); }
    SshFilePanelSession* panelState(const WorkspaceState::SessionPtr& s) const
    {
        return SshFilePanel::panelOf(*s);
    }

    // The button toggles: the same click opens a closed panel and closes an open one. Reopening
    // therefore takes two calls.
    void clickFolder() { QTest::mouseClick(sessionView()->toolbar()->folderButton(), Qt::LeftButton); }

    // Waits until the panel has finished the listing it started.
    bool settled(const WorkspaceState::SessionPtr& s)
    {
        // Both flags are needed, since "not loading" is also true before the first listing starts.
        // A failed listing settles as well, which the home lookup test relies on.
        return waitUntil(
            [&] { return panelState(s)->state().remoteListed && !panelState(s)->state().remoteLoading; },
            20000);
    }

    QStringList rows() const
    {
        // Keeps the order of the model, so positions in this list can be compared to check
        // sorting.
        QStringList out;
        RemoteEntryModel* model = panel()->pane()->model();
        for (int r = 0; r < model->rowCount(); ++r)
            out << model->index(r, 0).data().toString();
        return out;
    }

    void clickTool(const QString& name)
    {
        // Matches by tooltip because the buttons show icons without text beside a terminal. Hidden
        // buttons are passed over, as a user could not click them.
        for (QToolButton* b : panel()->pane()->findChildren<QToolButton*>()) {
            if (b->toolTip() == name && b->isVisible()) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        }
        ADD_FAILURE() << "no button " << name.toStdString();
    }

    void openRow(const QString& name)
    {
        QTreeView* list = panel()->pane()->list();
        RemoteEntryModel* model = panel()->pane()->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            if (model->entryAt(r).name == name) {
                // The Return key acts on the current row, so the row has to be made current first.
                list->setCurrentIndex(model->index(r, 0));
                QTest::keyClick(list, Qt::Key_Return);
                return;
            }
        }
        // Records a failure but does not stop the test; the caller's next wait then runs into its
        // timeout.
        ADD_FAILURE() << "no row " << name.toStdString();
    }

    // The order of these members matters: each of the later ones is built from one above it, and
    // C++ destroys them in reverse, so the view goes before the state, the state before the
    // environment, and the server last.
    SshdPeer sshd;
    NativeLib lib;
    WorkspaceTestEnvironment env{lib};
    WorkspaceState state{env, appSessionKinds()};
    WorkspaceView view{state};
};

TEST_F(SshFilePanelThroughTheApp, FolderButtonOpensThePanelAtTheHomeFolderAndReopensWithoutListing)
{
    // The items are made before the session opens, so the panel's first listing already contains
    // them.
    HomeItem file(QStringLiteral("panel-marker.txt"), false);
    HomeItem folder(QStringLiteral("panel-dir"), true);
    // The doubled backslash is one character in the name. Linux permits it in file names, so it
    // must not be taken for a path separator.
    HomeItem slashed(QStringLiteral("panel\\back.txt"), false);
    const auto s = openSession();
    ASSERT_TRUE(sessionView()->toolbar()->folderButton()->isVisible())
        << "SSH sessions offer the Folder button";
    ASSERT_TRUE(panel());
    EXPECT_FALSE(panel()->isVisible()) << "closed until asked for";

    clickFolder();
    ASSERT_TRUE(settled(s));
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_EQ(panel()->width(), SshFilePanel::panelWidth);
    EXPECT_TRUE(panelState(s)->homeKnown());
    // The test never tells the panel this path, so a match shows that the home folder was learned
    // from the server.
    EXPECT_EQ(panelState(s)->state().remotePath, homeFolder);
    EXPECT_EQ(panel()->pane()->pathBox()->property("fullPath").toString(), homeFolder);
    EXPECT_FALSE(panelState(s)->state().remoteError.has_value())
        << panelState(s)->state().remoteError.value_or(QString()).toStdString();
    const QStringList first = rows();
    ASSERT_TRUE(first.contains(QStringLiteral("panel-marker.txt"))) << first.join(u',').toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("panel\\back.txt"))) << "a backslash is part of the name";
    // Folders first.
    EXPECT_LT(first.indexOf(QStringLiteral("panel-dir")), first.indexOf(QStringLiteral("panel-marker.txt")));

    // Closed and opened again: the stored rows come back without a new listing.
    clickFolder();
    EXPECT_FALSE(panel()->isVisible());
    // Deleted on the server while the panel is closed. If the row is still shown after reopening,
    // it came from the stored listing.
    file.remove();
    clickFolder();
    EXPECT_TRUE(panel()->isVisible());
    // Checked right after the click, without a wait: waiting would let a listing started by the
    // click finish unnoticed.
    EXPECT_FALSE(panelState(s)->state().remoteLoading);
    EXPECT_TRUE(rows().contains(QStringLiteral("panel-marker.txt"))) << "not listed again";

    // "Refresh" lists again; into a folder and up again.
    clickTool(QStringLiteral("Refresh"));
    // The file went away earlier, so the row can disappear only through a new listing. Its absence
    // is the sign that the refresh has arrived.
    ASSERT_TRUE(waitUntil([&] { return !rows().contains(QStringLiteral("panel-marker.txt")); }, 20000));
    openRow(QStringLiteral("panel-dir"));
    ASSERT_TRUE(waitUntil([&] { return rows().contains(QStringLiteral("inner.txt")); }, 20000));
    EXPECT_EQ(panelState(s)->state().remotePath, homeFolder + QStringLiteral("/panel-dir"));
    clickTool(QStringLiteral("Up"));
    ASSERT_TRUE(waitUntil([&] { return rows().contains(QStringLiteral("panel-dir")); }, 20000));
    EXPECT_EQ(panelState(s)->state().remotePath, homeFolder);
}

// An absent file reads as "<missing>" and an empty one as no bytes, so a comparison can tell them
// apart. It can be polled while a transfer is still creating the file.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Creates missing parent folders and replaces earlier content, since opening with WriteOnly
// truncates. The file is closed on return, so the bytes are on disk for the next step. A failed
// open ends this helper but not the calling test.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Polls the application's top-level windows for a visible one with this type and exact title,
// because dialogs open some time after the click. Returns null when the time runs out; the tests
// pass 0 to ask whether such a window is open right now.
template<typename W> W* openWindow(const QString& title, int timeoutMs = 15000)
{
    W* found = nullptr;
    waitUntil(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<W*>(w); d && d->isVisible() && d->windowTitle() == title)
                    found = d;
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

void clickText(QWidget* dialog, const QString& text)
{
    // Compares the whole text(), in which Qt keeps a mnemonic's "&", so a button with a shortcut
    // would need it in the searched text.
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
        if (b->text() == text) {
            QTest::mouseClick(b, Qt::LeftButton);
            return;
        }
    }
    ADD_FAILURE() << "no button " << text.toStdString();
}

// The panel's transfers against a folder of the test user's home, with the user's Downloads
// folder in a temporary home of this machine.
class SshFilePanelTransfers : public SshFilePanelThroughTheApp
{
protected:
    void SetUp() override
    {
        SshFilePanelThroughTheApp::SetUp();
        // A skip or fatal failure in the base SetUp() returns from that function alone. Without
        // this check the lines below would still run and change HOME.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_oldHome = qgetenv("HOME");
        // Qt takes the home folder from HOME on Unix, so downloads land in the temporary folder
        // and not in the real user's. It is set before a session is opened.
        qputenv("HOME", localHome.path().toUtf8());
        // Process ids are reused, so a folder of the same name can remain from an earlier run.
        QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), folder});
        QDir().mkpath(folder);
    }
    void TearDown() override
    {
        // gtest calls TearDown() even after a skipped SetUp(). The saved value is then still
        // empty, and HOME, which was never replaced, stays as it is.
        if (!m_oldHome.isEmpty())
            qputenv("HOME", m_oldHome);
        // One test takes write permission from a subfolder. Without giving it back, a user other
        // than root could not delete what is inside.
        QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("u+w"), folder});
        QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), folder});
    }

    // Opens the session and its panel in the test folder.
    WorkspaceState::SessionPtr openInFolder()
    {
        // Hands over everything the test has written so far. Files written into the folder after
        // this call keep the test process as owner, so tests prepare theirs first.
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), SshdPeer::userName(), folder});
        const auto s = openSession();
        clickFolder();
        EXPECT_TRUE(settled(s));
        // The panel opens at the home folder, so that first listing is allowed to finish before
        // moving on to the test folder.
        await(panelState(s)->navigation().goToPath(folder));
        EXPECT_EQ(panelState(s)->state().remotePath, folder);
        return s;
    }
    std::optional<RemoteEntry> entry(const WorkspaceState::SessionPtr& s, const QString& name) const
    {
        // Searches the panel's last listing, not the server, so a file made a moment ago may not
        // be found yet. The entry is returned as a copy and stays valid after the next listing.
        for (const RemoteEntry& e : panelState(s)->state().remoteEntries)
            if (e.name == name)
                return e;
        return std::nullopt;
    }
    // Drops local paths onto the panel as the desktop does.
    void drop(const QStringList& paths) { dropLocalPaths(panel(), panel()->dropHint(), paths); }
    // Types a name into the "New file" / "New folder" prompt and creates it.
    void answerName(const QString& title, const QString& name)
    {
        QDialog* ask = openWindow<QDialog>(title);
        ASSERT_TRUE(ask) << title.toStdString();
        QTest::keyClicks(ask->findChild<QLineEdit*>(), name);
        clickText(ask, "Create");
    }
    QString terminal(const WorkspaceState::SessionPtr& s) const { return terminalText(*s->terminal()); }

    // One folder per test process: the tests of this suite run side by side in one home folder.
    const QString folder =
        homeFolder + QStringLiteral("/panel-transfers-%1").arg(QCoreApplication::applicationPid());
    // Kept apart from the folder below: this one acts as HOME and receives downloads, the other
    // holds files to upload.
    QTemporaryDir localHome;
    QTemporaryDir local;

private:
    QByteArray m_oldHome;
};

TEST_F(SshFilePanelTransfers, DownloadsUploadsWithTheOverwriteQuestionAndCreatesEntries)
{
    writeAll(folder + QStringLiteral("/report.txt"), "from the server\n");
    const auto s = openInFolder();
    // Starts before the first transfer, so the loop at the end sees the notices of the whole test.
    QSignalSpy notices(&panelState(s)->transfers(), &FileTransfers::notice);

    // Beside a terminal the toolbar's actions show icons and keep their names as tooltips.
    EXPECT_TRUE(panel()->pane()->uploadButton()->text().isEmpty());
    EXPECT_EQ(panel()->pane()->uploadButton()->toolTip(), "Upload");

    // The row's "Download": into the Downloads folder of this machine.
    const std::optional<RemoteEntry> report = entry(s, "report.txt");
    ASSERT_TRUE(report);
    Q_EMIT panel()->pane()->downloadRequested(*report);
    const QString saved = localHome.filePath(QStringLiteral("Downloads/report.txt"));
    // Polls for the full content and not for existence, so a file that is still partly written
    // does not count.
    ASSERT_TRUE(waitUntil([&] { return readAll(saved) == "from the server\n"; }, 20000))
        << readAll(saved).toStdString();
    // "Download selected" queues the selected files; the name is taken now, so a free one is used.
    panelState(s)->navigation().toggleSelected(report->path);
    ASSERT_TRUE(panel()->pane()->downloadSelectedButton()->isVisible());
    QTest::mouseClick(panel()->pane()->downloadSelectedButton(), Qt::LeftButton);
    // The first download holds "report.txt", so the number is put before the extension: "report
    // (1).txt".
    const QString second = localHome.filePath(QStringLiteral("Downloads/report (1).txt"));
    ASSERT_TRUE(waitUntil([&] { return readAll(second) == "from the server\n"; }, 20000))
        << readAll(second).toStdString();
    panelState(s)->navigation().clearSelections();

    // A file and a folder dropped onto the panel land in its folder; the strip shows them done.
    writeAll(local.filePath("notes.txt"), "first notes");
    // Two levels of folders, neither of which exists on the server, so the upload has to create
    // both before it can write the leaf.
    writeAll(local.filePath("tree/deep/leaf.txt"), "leaf");
    drop({local.filePath("notes.txt"), local.filePath("tree")});
    ASSERT_TRUE(waitUntil([&] { return readAll(folder + "/tree/deep/leaf.txt") == "leaf"; }, 20000));
    ASSERT_TRUE(waitUntil([&] { return readAll(folder + "/notes.txt") == "first notes"; }, 20000));
    // A separate wait: the files are on disk before the panel has listed its folder again.
    ASSERT_TRUE(waitUntil([&] { return rows().contains("notes.txt") && rows().contains("tree"); }, 20000))
        << rows().join(u',').toStdString();
    ASSERT_TRUE(waitUntil([&] {
        // The strip reports a row as name and status joined by "|".
        return panel()->transferStrip()->shownTexts().contains("notes.txt|Completed");
    })) << panel()->transferStrip()->shownTexts().join(u',').toStdString();
    EXPECT_TRUE(panel()->transferStrip()->isVisible());
    EXPECT_LE(panel()->transferStrip()->shownTexts().size(), TransferStrip::shownRows);

    // The same name again through "Upload" and the file picker: asked first, "Cancel" keeps the
    // server's file, "Overwrite once" replaces it.
    for (const char* answer : {"Cancel", "Overwrite once"}) {
        SCOPED_TRACE(answer);
        // The content names the answer, so the final check can tell which round's bytes are on the
        // server: it accepts "second notes, Overwrite once" and not the text of the "Cancel"
        // round.
        writeAll(local.filePath("notes.txt"), QByteArray("second notes, ") + answer);
        QTest::mouseClick(panel()->pane()->uploadButton(), Qt::LeftButton);
        auto* picker = openWindow<QFileDialog>("Upload");
        ASSERT_TRUE(picker);
        // Emitting the signal stands in for choosing a file in the dialog. reject() then closes
        // the picker without reporting a selection of its own.
        Q_EMIT picker->filesSelected({local.filePath("notes.txt")});
        picker->reject();
        OverwriteDialog* ask = openWindow<OverwriteDialog>("Overwrite existing files?");
        ASSERT_TRUE(ask);
        EXPECT_TRUE(ask->text().contains("notes.txt")) << ask->text().toStdString();
        clickText(ask, answer);
    }
    ASSERT_TRUE(
        waitUntil([&] { return readAll(folder + "/notes.txt") == "second notes, Overwrite once"; }, 20000))
        << readAll(folder + "/notes.txt").toStdString();

    // "New folder" and "New file" create them in the panel's folder.
    Q_EMIT panel()->pane()->newFolderRequested();
    answerName("New folder", "made here");
    ASSERT_TRUE(waitUntil(
        [&] { return QFileInfo(folder + "/made here").isDir() && rows().contains("made here"); }, 20000));
    Q_EMIT panel()->pane()->newFileRequested();
    answerName("New file", "empty.txt");
    ASSERT_TRUE(waitUntil(
        [&] { return QFileInfo(folder + "/empty.txt").isFile() && rows().contains("empty.txt"); }, 20000));
    EXPECT_EQ(QFileInfo(folder + "/empty.txt").size(), 0);
    // A notice carries its text first and its error flag second.
    for (const QList<QVariant>& n : notices)
        EXPECT_FALSE(n.at(1).toBool()) << "no failure shown: " << n.at(0).toString().toStdString();
}

// Deletes go over the session's SFTP channel: nothing reaches whatever reads the terminal (here a
// `cat` writing into a file), names a shell would read as commands are only names, and an entry
// counts as deleted only when the server removed it.
TEST_F(SshFilePanelTransfers, DeletesGoOverSftpAndNothingIsTypedIntoTheTerminal)
{
    writeAll(folder + "/single.txt", "one");
    writeAll(folder + "/it's quoted.txt", "two");
    writeAll(folder + "/a dir/inside.txt", "three");
    writeAll(folder + "/locked/stays.txt", "four");
    // The hex escape ends after 07 because "n" is not a hex digit, so the name holds one control
    // character followed by "name.txt".
    writeAll(folder + QString::fromUtf8("/bell\x07name.txt"), "five");
    // A shell given this name unquoted would run touch and leave a file called "pwned". The test
    // looks for it in both this folder and the home folder.
    writeAll(folder + "/$(touch pwned); x", "six");
    const auto s = openInFolder();
    // Removing a file needs write permission on its folder. The login user therefore cannot delete
    // "stays.txt", and deleting the folder around it has to fail.
    QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("555"), folder + "/locked"});
    QSignalSpy notices(&panelState(s)->transfers(), &FileTransfers::notice);
    // A program that reads the terminal's input: anything typed lands in its file.
    const QString captured = folder + "/captured.txt";
    // The carriage return is what the Enter key sends, so the shell runs the line.
    s->driver().writeInput(("cat > '" + captured + "'\r").toUtf8());
    // The shell creates the file when it sets up the redirection, so its existence shows that the
    // command line was accepted.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(captured); }, 15000));
    const QString shownBefore = terminal(s);

    // One entry at a time, each asked first; a control character or a command in a name is no obstacle.
    for (const QString& name : {QStringLiteral("single.txt"), QString::fromUtf8("bell\x07name.txt"),
                                QStringLiteral("$(touch pwned); x")}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(waitUntil([&] { return entry(s, name).has_value(); }, 20000));
        // Copied before the delete, because the path is still needed for the log check once the
        // row is gone.
        const RemoteEntry one = *entry(s, name);
        Q_EMIT panel()->pane()->deleteRequested(one);
        ConfirmDialog* ask = openWindow<ConfirmDialog>("Delete file?");
        ASSERT_TRUE(ask);
        QTest::mouseClick(ask->actionButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil(
            [&] { return !QFileInfo::exists(folder + "/" + name) && !rows().contains(name); }, 20000));
        // The server may have removed it a moment before its answer arrives.
        EXPECT_TRUE(waitUntil(
            [&] { return env.hasLog(QStringLiteral("Deleted file: ") + visibleText(one.path)); }, 10000));
    }
    // gtest builds the message only when the check fails, so first() is not called on an empty
    // list.
    EXPECT_TRUE(notices.isEmpty()) << notices.first().at(0).toString().toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder + "/pwned"));
    EXPECT_FALSE(QFileInfo::exists(homeFolder + "/pwned"));

    // Several at once, one of which the server refuses: counted as failed, and it stays selected.
    ASSERT_TRUE(waitUntil([&] { return rows().contains("locked") && rows().contains("a dir"); }, 20000));
    for (const QString& name :
         {QStringLiteral("it's quoted.txt"), QStringLiteral("a dir"), QStringLiteral("locked")})
        panelState(s)->navigation().toggleSelected(entry(s, name)->path);
    // Forgets earlier notices, so the wait below is ended by the notice of this bulk delete.
    notices.clear();
    QTest::mouseClick(panel()->pane()->deleteSelectedButton(), Qt::LeftButton);
    BulkDeleteDialog* askMany = openWindow<BulkDeleteDialog>("Delete 3 items?");
    ASSERT_TRUE(askMany);
    QTest::mouseClick(askMany->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }, 30000));
    // Three items were selected and one was refused, which gives the 1 in the text.
    EXPECT_EQ(notices.last().at(0).toString(), "Finished with errors. Failed to delete 1 items.");
    EXPECT_FALSE(QFileInfo::exists(folder + "/it's quoted.txt"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/a dir"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/locked/stays.txt"));
    EXPECT_TRUE(env.hasLog(QStringLiteral("Deleted folder: ") + folder + "/a dir"));
    // Of the three selected paths, the two deleted ones must be gone from the set, leaving exactly
    // the path of "locked".
    EXPECT_EQ(panelState(s)->state().remoteSelection, QSet<QString>{entry(s, "locked")->path})
        << "what went leaves the selection; what stayed keeps it";

    // The program reading the terminal got nothing, and the terminal shows nothing new.
    s->driver().writeInput(QByteArray("\x04"));
    EXPECT_TRUE(waitUntil([&] { return terminal(s) != shownBefore; }, 5000));
    // Empty and not "<missing>": the file was there the whole time, and no input reached it.
    EXPECT_EQ(readAll(captured), QByteArray());
    EXPECT_FALSE(terminal(s).contains("rm ")) << terminal(s).toStdString();
}

TEST_F(SshFilePanelTransfers, ABlockedHostsTransfersNeverReachTheServerNorTheTerminal)
{
    writeAll(folder + "/kept.txt", "kept");
    const auto s = openInFolder();
    // sshd logs such a line for an incoming connection, so an unchanged count means that no new
    // one was made.
    const auto connections = [&] { return sshd.log().count("Connection from"); };
    // Set after the session is open, so the login and first listing go through and the block
    // applies to what follows.
    env.tunnelBlock = QStringLiteral("This connection is set to \u201cRequire App Tunnel\u201d, but the App "
                                     "Tunnel is not connected.");
    const VaultHost h = host();
    const QString blockLog = QStringLiteral("Blocked by App Tunnel policy (requireButNotConnected): ") +
                             h.title() + QLatin1Char(' ') + h.host() + QLatin1Char(':') +
                             QString::number(h.port());
    const qsizetype before = connections();
    QSignalSpy notices(&panelState(s)->transfers(), &FileTransfers::notice);
    writeAll(local.filePath("up.txt"), "never sent");
    const std::optional<RemoteEntry> kept = entry(s, "kept.txt");
    ASSERT_TRUE(kept);
    // An ASSERT inside one of these lambdas, or in answerName(), returns from that function alone;
    // the checks in the loop below still run.
    const std::function<void()> attempts[] = {
        [&] { Q_EMIT panel()->pane()->downloadRequested(*kept); },
        [&] { panel()->uploadPaths({local.filePath("up.txt")}); },
        [&] { Q_EMIT panel()->pane()->newFolderRequested(); },
        [&] {
            // A new file asks for its name before the block applies, unlike a new folder, which is
            // refused without a prompt.
            Q_EMIT panel()->pane()->newFileRequested();
            answerName("New file", "blocked.txt");
        },
        [&] {
            // The delete asks first, then passes the gate before anything reaches the server.
            Q_EMIT panel()->pane()->deleteRequested(*kept);
            ConfirmDialog* ask = openWindow<ConfirmDialog>("Delete file?");
            ASSERT_TRUE(ask);
            QTest::mouseClick(ask->actionButton(), Qt::LeftButton);
        },
    };
    int tried = 0;
    for (const auto& attempt : attempts) {
        SCOPED_TRACE(tried++);
        notices.clear();
        // hasLog() would also be satisfied by the line of an earlier attempt. The count taken here
        // shows that this attempt added to the log.
        const qsizetype logged = env.logs.size();
        attempt();
        // Logged and told as an error notice; no dialog, nothing written into the terminal.
        ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }, 20000));
        EXPECT_EQ(notices.first().at(0).toString(),
                  *env.tunnelBlock +
                      QStringLiteral(" Connect the App Tunnel in the App Tunnel section, then try again."));
        EXPECT_TRUE(notices.first().at(1).toBool());
        ASSERT_GT(env.logs.size(), logged);
        EXPECT_TRUE(env.hasLog(blockLog)) << env.logs.last().message.toStdString();
        // A timeout of 0 is enough: the notice has already arrived, so the block has been handled.
        EXPECT_EQ(openWindow<QDialog>("Connection blocked", 0), nullptr);
    }

    EXPECT_EQ(openWindow<QDialog>("New folder", 0), nullptr) << "no name is asked for a blocked folder";
    EXPECT_EQ(connections(), before) << sshd.log().toStdString();
    EXPECT_FALSE(QFileInfo::exists(localHome.filePath("Downloads/kept.txt")));
    EXPECT_FALSE(QFileInfo::exists(folder + "/up.txt"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/blocked.txt"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/kept.txt"));
    EXPECT_FALSE(terminal(s).contains("[Blocked]")) << terminal(s).toStdString();
    EXPECT_FALSE(terminal(s).contains("rm ")) << terminal(s).toStdString();
}

// The forced command stands in for every login: the shell, the SFTP subsystem and commands.
const QString brokenFiles = QStringLiteral("case \"$SSH_ORIGINAL_COMMAND\" in\n"
                                           "  '') exec /bin/bash -i ;;\n"
                                           "  *) echo 'no files here' >&2; exit 1 ;;\n"
                                           "esac\n");
// With a forced command, sshd puts what the client asked for into SSH_ORIGINAL_COMMAND; it is
// unset for a plain login, which gets the shell. A request for "internal-sftp" reaches the file
// server here, but falls to the last branch of the script above and exits with 1, while its
// terminal still works.
const QString workingFiles = QStringLiteral("case \"$SSH_ORIGINAL_COMMAND\" in\n"
                                            "  '') exec /bin/bash -i ;;\n"
                                            "  sftp|internal-sftp) exec /usr/lib/openssh/sftp-server ;;\n"
                                            "  *) exec /bin/sh -c \"$SSH_ORIGINAL_COMMAND\" ;;\n"
                                            "esac\n");

// Two folders opened one after the other: the older listing answers last and changes nothing.
TEST_F(SshFilePanelTransfers, AListingOvertakenByANewerOneChangesNothingWhenItAnswersLast)
{
    writeAll(folder + QStringLiteral("/top.txt"), "top\n");
    writeAll(folder + QStringLiteral("/sub/inner.txt"), "inner\n");
    const auto s = openInFolder();
    HeldListingApi api(lib.api());
    // Installed after openInFolder(), so the listings made while opening are not affected.
    env.apiOverride = &api;
    // The override points to a local object, while env outlives this function. The guard is
    // declared after api and so runs before it is destroyed, also when an ASSERT returns early.
    const auto restore = qScopeGuard([&] { env.apiOverride = nullptr; });
    const QString older = folder + QStringLiteral("/sub");
    api.heldPath = older;
    // Started without waiting for it: this listing gets no answer until the test releases it, so
    // awaiting it here would not return.
    env.spawn(panelState(s)->navigation().goToPath(older));
    // The older request must really be under way before the newer one starts, otherwise the order
    // being tested would not occur.
    ASSERT_TRUE(waitUntil([&] { return api.held == 1; }, 15000));
    env.spawn(panelState(s)->navigation().goToPath(folder));
    // The older listing is still held at this point, so loading has to end with the newer one
    // alone.
    ASSERT_TRUE(waitUntil([&] { return !panelState(s)->state().remoteLoading; }, 15000));
    EXPECT_EQ(rows(), (QStringList{"sub", "top.txt"})) << rows().join(u',').toStdString();
    api.release.start(0);
    ASSERT_TRUE(waitUntil([&] { return api.delivered == 1; }, 15000));
    // Gives work queued by the late answer a chance to run. Checking at once could pass before a
    // wrong update had been applied.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    // Had the late answer been taken, the row "inner.txt" would be here instead.
    EXPECT_EQ(rows(), (QStringList{"sub", "top.txt"})) << rows().join(u',').toStdString();
    EXPECT_EQ(panelState(s)->state().remotePath, folder);
    EXPECT_FALSE(panelState(s)->state().remoteLoading);
    EXPECT_FALSE(panelState(s)->state().remoteError.has_value());
}

class SshFilePanelHomeLookup : public SshFilePanelThroughTheApp
{
protected:
    // Turns on the forced script, which the tests below then swap while the server runs.
    SshFilePanelHomeLookup() : SshFilePanelThroughTheApp(SshdPeer::Options{.forceScript = true}) {}
};

TEST_F(SshFilePanelHomeLookup, AFailedLookupIsTriedAgainOnTheNextShow)
{
    HomeItem file(QStringLiteral("lookup-marker.txt"), false);
    ASSERT_TRUE(sshd.setForcedScript(workingFiles));
    const auto s = openSession();
    // Swapped after the login: the shell already running is not affected, but logins from now on
    // run the new script.
    ASSERT_TRUE(sshd.setForcedScript(brokenFiles));

    clickFolder();
    ASSERT_TRUE(settled(s));
    EXPECT_FALSE(panelState(s)->homeKnown());
    EXPECT_TRUE(panelState(s)->backendMissing());
    const QString shown = panel()->pane()->body()->shownText();
    // Compares the beginning only, as the reason that follows comes from the failure itself.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("The server's files could not be read: ")))
        << shown.toStdString();
    EXPECT_TRUE(rows().isEmpty());

    // The server can answer now; closing and opening the panel asks again and lists the home folder.
    ASSERT_TRUE(sshd.setForcedScript(workingFiles));
    clickFolder();
    clickFolder();
    // Both conditions are needed: the home folder can be known while its listing is still running.
    ASSERT_TRUE(waitUntil([&] { return panelState(s)->homeKnown() && !panelState(s)->state().remoteLoading; },
                          20000));
    EXPECT_FALSE(panelState(s)->backendMissing());
    EXPECT_EQ(panelState(s)->state().remotePath, homeFolder);
    EXPECT_FALSE(panelState(s)->state().remoteError.has_value())
        << panelState(s)->state().remoteError.value_or(QString()).toStdString();
    EXPECT_TRUE(rows().contains(QStringLiteral("lookup-marker.txt"))) << rows().join(u',').toStdString();

    // Known now: a further close and open does not ask again, even when the server would fail.
    ASSERT_TRUE(sshd.setForcedScript(brokenFiles));
    clickFolder();
    clickFolder();
    // No wait before this check, so a lookup started by the click would still be seen as loading.
    EXPECT_FALSE(panelState(s)->state().remoteLoading);
    EXPECT_TRUE(rows().contains(QStringLiteral("lookup-marker.txt")));
}

} // namespace
} // namespace velkor::test
