// Literals in the checks read as UTF-8 texts here.
#undef QT_NO_CAST_FROM_ASCII
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <stdexcept>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <signal.h>

#include "app/AppSessionKinds.h"
#include "files/BulkDeleteDialog.h"
#include "files/EntryNameDialog.h"
#include "files/FileBrowserPane.h"
#include "files/FileBrowserSession.h"
#include "files/FileSessionDriver.h"
#include "files/FileTransfers.h"
#include "files/LocalFilePane.h"
#include "files/RemoteEntryModel.h"
#include "files/RemoteFilePane.h"
#include "files/TransferProgressDialog.h"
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

// What a user of the SFTP/FTP browser trips over, tried through the window against the real
// native library, a real sshd (internal-sftp) and a real vsftpd.

namespace velkor::test {
namespace {

// Exercises the browser window with clicks, keys and drops, and compares what it shows with the
// server's files on the local disk. BrowserUx owns the temporary home, the library, the workspace
// and the window; FtpUx and SftpUx add one server each and a way to open a session on it. A test
// usually seeds the server's folder, opens the session, acts through the pane and then polls rows,
// notices, logs or files. Input helpers return before the work they trigger has finished, so a
// check on its result needs waitUntil() in front of it.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    // Parents are created on the way, so a test can set up a nested tree just by naming its files.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A failed ASSERT returns from this helper alone. The failure is recorded, but the calling
    // test continues with its next statement.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

void giveToTestUser(const QString& path)
{
    // The servers work as this account after login, so it has to own the tree before it can upload
    // into it or delete from it. Call this again after adding files that need the same owner.
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), SshdPeer::userName(), path});
}

// Polls the top-level windows until a visible one has both the type W and exactly this title. It
// returns nullptr after the timeout, which lets a test also prove that a dialog did not appear, by
// asking with a short wait.
template<typename W> W* shownWindow(const QString& title, int timeoutMs = 15000)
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

// A missing file and an empty one both give an empty result. That makes it fit for polling: a
// comparison with "new" stays false until the file exists with that content.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Matches the whole text and returns the first hit, or nullptr when no button carries it. Callers
// pass the result straight to a mouse click, so the dialog must already be built.
QPushButton* buttonNamed(QWidget* parent, const QString& text)
{
    for (QPushButton* b : parent->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// The pane's tool buttons are told apart here by their tooltip, so a changed tooltip breaks the
// lookup even when the button still works.
QToolButton* toolButton(QWidget* parent, const QString& tip)
{
    for (QToolButton* b : parent->findChildren<QToolButton*>())
        if (b->toolTip() == tip)
            return b;
    return nullptr;
}

// Holds a server and everything it forked (SIGSTOP) until released (SIGCONT), so a transfer or
// listing waits on it exactly as on a stalled network.
class Stalled
{
public:
    explicit Stalled(qint64 pid) : m_pid(pid) { signalAll(SIGSTOP); }
    ~Stalled() { release(); }
    // A copy would send SIGCONT when it was destroyed and set the server running while the
    // original still means to hold it.
    Stalled(const Stalled&) = delete;
    Stalled& operator=(const Stalled&) = delete;
    void release()
    {
        // Releasing twice is allowed: a test can release early and the destructor then does
        // nothing. The check also matters because kill() with pid 0 would signal the test's own
        // process group.
        if (m_pid > 0)
            signalAll(SIGCONT);
        m_pid = 0;
    }

private:
    void signalAll(int sig) const
    {
        // The process tree is read anew for each signal. A stopped process cannot fork, so the
        // release finds the children that were held.
        QList<qint64> pids = descendantsOf(m_pid);
        // The parent is signalled before its children, so a server being stopped gets little
        // chance to fork another one while the list is worked through.
        pids.prepend(m_pid);
        for (qint64 pid : pids)
            ::kill(static_cast<pid_t>(pid), sig);
    }
    qint64 m_pid;
};

class BrowserUx : public ::testing::Test
{
protected:
    // The environment is switched before the window is shown, so the panes start in the temporary
    // home. Derived fixtures call this first and then start their server.
    void SetUp() override
    {
        const auto r = lib.init();
        ASSERT_TRUE(r) << r.error().message.toStdString();
        m_oldHome = qgetenv("HOME");
        m_oldProfile = qgetenv("USERPROFILE");
        // Cleared as well as HOME being replaced, so code that looks at this variable cannot find
        // the real user's folder through it.
        qunsetenv("USERPROFILE");
        qputenv("HOME", home.path().toUtf8());
        view.resize(1200, 800);
        view.show();
    }
    void TearDown() override
    {
        qputenv("HOME", m_oldHome);
        // An unset variable was read as an empty value. Skipping it here leaves it unset instead
        // of defining it as empty.
        if (!m_oldProfile.isEmpty())
            qputenv("USERPROFILE", m_oldProfile);
    }

    // The user name can be overridden to build a login that fails. Address and password are the
    // same for each host made here.
    VaultHost host(ConnectionKind kind, quint16 port, const QString& user = SshdPeer::userName()) const
    {
        VaultHost::Fields f;
        // Hosts built here share one id. A changed copy placed in env.hosts therefore stands for
        // the same vault entry as the one a tab was opened with.
        f.id = f.title = QStringLiteral("ux");
        f.kind = kind;
        f.host = QStringLiteral("127.0.0.1");
        f.port = port;
        f.username = user;
        f.password = SshdPeer::userPassword();
        return VaultHost(f);
    }
    // Returns when the connect call has finished, which says nothing about success or about the
    // first listing. Use listed() before reading rows.
    WorkspaceState::SessionPtr open(const VaultHost& h)
    {
        await(state.connectNewSession(h));
        return state.sessions().last();
    }
    // Looked up afresh on each call, so a test does not hold a pane pointer across a change of
    // session.
    FileBrowserPane* pane() const { return view.sessionView()->findChild<FileBrowserPane*>(); }
    RemoteFilePane* remote() const { return pane()->remotePane(); }
    static FileBrowserSession& browser(const WorkspaceState::SessionPtr& s)
    {
        // The cast holds because the sessions opened in these tests are SFTP or FTP ones, whose
        // driver is a FileSessionDriver.
        return qobject_cast<FileSessionDriver*>(&s->driver())->browser();
    }
    // True once connecting is over and no listing is running. A refused login or an unreachable
    // port also satisfies it, so a test that needs success has to look at remoteError or the rows
    // too.
    bool listed(const WorkspaceState::SessionPtr& s, int ms = 15000)
    {
        return waitUntil(
            [&] { return s->status() != ConnectionStatus::Connecting && !browser(s).state().remoteLoading; },
            ms);
    }
    // Names in the order the model holds them, so a comparison with a list checks sorting as well
    // as content.
    QStringList rows() const
    {
        QStringList names;
        RemoteEntryModel* model = remote()->model();
        for (int r = 0; r < model->rowCount(); ++r)
            names << model->entryAt(r).name;
        return names;
    }
    // Opens a folder row as a user does: the row made current, then Enter.
    void openRow(const QString& name)
    {
        QTreeView* list = remote()->list();
        RemoteEntryModel* model = remote()->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            if (model->entryAt(r).name == name) {
                list->setCurrentIndex(model->index(r, 0));
                // The key press only starts the navigation. The rows still belong to the old
                // folder when this returns, so callers wait for the new ones.
                QTest::keyClick(list, Qt::Key_Return);
                return;
            }
        }
        ADD_FAILURE() << "no row " << name.toStdString();
    }
    // Clicks a row's selection box with the mouse.
    void tickRow(int row)
    {
        // The click position is computed from the same style and option data that place the box,
        // instead of a fixed offset that would depend on theme and font.
        QTreeView* list = remote()->list();
        const QModelIndex index = remote()->model()->index(row, 0);
        QStyleOptionViewItem option;
        option.initFrom(list->viewport());
        option.rect = list->visualRect(index);
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        // Rows carry an icon beside the box. The style lays both out together, so the option has
        // to mention the icon and its size to get the box's real position.
        option.features |= QStyleOptionViewItem::HasDecoration;
        option.decorationSize = list->iconSize();
        const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
        // The rectangle is in viewport coordinates, and the viewport is the widget that receives
        // mouse events for the rows.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
    }
    // Goes through the path prompt as a user would, and returns right after Go. Relative paths
    // such as "quirks" are passed on as typed.
    void typePath(const QString& path)
    {
        QTest::mouseClick(remote()->pathBox(), Qt::LeftButton);
        QDialog* dialog = shownWindow<QDialog>("Enter path");
        ASSERT_TRUE(dialog);
        dialog->findChild<QLineEdit*>()->setText(path);
        QTest::mouseClick(buttonNamed(dialog, "Go"), Qt::LeftButton);
    }
    // Looks for a part of a message in the log collected since the fixture was built, so the
    // wording around that part may change freely.
    bool logged(const QString& part) const
    {
        for (const auto& log : env.logs)
            if (log.message.contains(part))
                return true;
        return false;
    }
    // Meant for failure output: when a wait runs out, the joined log tells what the transfer
    // reported.
    QString allLogs() const
    {
        QStringList lines;
        for (const auto& log : env.logs)
            lines << log.message;
        return lines.join('\n');
    }

    // The order of these members matters. Each one uses those above it, and destruction runs
    // backwards: the window goes first, then the state, the environment, the library and last the
    // temporary home.
    QTemporaryDir home;
    NativeLib lib;
    WorkspaceTestEnvironment env{lib};
    WorkspaceState state{env, appSessionKinds()};
    WorkspaceView view{state};

private:
    QByteArray m_oldHome;
    QByteArray m_oldProfile;
};

// Adds a vsftpd whose root folder the tests can read directly through rootPath(). Tests put their
// files in before opening the session, so that the first listing already contains them.
class FtpUx : public BrowserUx
{
protected:
    void SetUp() override
    {
        BrowserUx::SetUp();
        // A machine where the server cannot start skips these tests with the reason, instead of
        // reporting failures of the browser.
        if (const QString why = vsftpd.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
    }
    WorkspaceState::SessionPtr openFtp()
    {
        auto s = open(host(ConnectionKind::Ftp, vsftpd.port()));
        EXPECT_TRUE(listed(s));
        return s;
    }
    VsftpdPeer vsftpd;
};

// Adds an sshd and a separate folder tree for the remote side. SFTP paths are absolute paths on
// this machine, so tree.filePath() names the same file for the server and for the checks.
class SftpUx : public BrowserUx
{
protected:
    void SetUp() override
    {
        BrowserUx::SetUp();
        if (const QString why = sshd.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        // QTemporaryDir creates its folder for the owner alone. Read and enter rights for others
        // keep it reachable from both accounts, whichever of them owns it at the moment.
        QFile::setPermissions(tree.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ReadOther | QFile::ExeOther);
        // The key is registered before a session is opened, so connecting does not depend on a
        // decision about an unknown host.
        env.known.insert(sshd.hostKeyId(), sshd.hostKeyFingerprint());
    }
    WorkspaceState::SessionPtr openIn(const QString& folder)
    {
        // Ownership is handed over here and not in SetUp(), because the test has added its files
        // in between.
        giveToTestUser(tree.path());
        auto s = open(host(ConnectionKind::Sftp, sshd.port()));
        EXPECT_TRUE(listed(s));
        // The session first lists its starting folder. Only after that has ended does it move to
        // the test's folder, so the two listings do not overlap.
        await(browser(s).navigation().goToPath(folder));
        EXPECT_FALSE(browser(s).state().remoteError) << browser(s).state().remoteError->toStdString();
        return s;
    }
    SshdPeer sshd;
    // Kept apart from the local home, so that an upload cannot seem to have arrived just because
    // the source file is there. The X characters are replaced by a unique suffix.
    QTemporaryDir tree{QStringLiteral("/tmp/velkor-ux-XXXXXX")};
};

// ---- The host as edited in the vault

TEST_F(FtpUx, APortCorrectedInTheVaultReachesTheOpenTab)
{
    vsftpd.addFile("seen.txt", "x");
    vsftpd.handOver();
    // The vault entry starts with a port on which the connection is refused. The correct port is
    // known but held back until the tab has shown its error.
    env.hosts = {host(ConnectionKind::Ftp, 1)};
    auto s = open(env.hosts.first());
    ASSERT_TRUE(listed(s));
    ASSERT_TRUE(browser(s).state().remoteError) << "nothing listens on port 1";

    // Only the vault's copy changes; the open session is not told. The refresh below has to pick
    // the new port up from there.
    env.hosts = {host(ConnectionKind::Ftp, vsftpd.port())};
    QTest::mouseClick(toolButton(remote(), "Refresh"), Qt::LeftButton);
    // Rows and error are both checked: files from the server prove that the new port was used, and
    // the old error must not remain beside them.
    ASSERT_TRUE(waitUntil([&] { return rows() == QStringList{"seen.txt"}; }, 15000))
        << browser(s).state().remoteError.value_or("").toStdString();
    EXPECT_FALSE(browser(s).state().remoteError);
}

// The SFTP counterpart changes the login instead of the port. Both attempts go to the same folder,
// so the user name is the only difference between the empty result and the listed file.
TEST_F(SftpUx, AUserNameCorrectedInTheVaultReachesTheOpenTab)
{
    writeBytes(tree.filePath("here.txt"), "x");
    giveToTestUser(tree.path());
    env.hosts = {host(ConnectionKind::Sftp, sshd.port(), "nobody-by-this-name")};
    auto s = open(env.hosts.first());
    // Passes although the login is refused, because it waits only for the attempt to be over.
    ASSERT_TRUE(listed(s));
    await(browser(s).navigation().goToPath(tree.path()));
    // With no login there is nothing to list. This makes sure that the row seen later comes from
    // the corrected name.
    ASSERT_TRUE(rows().isEmpty());

    env.hosts = {host(ConnectionKind::Sftp, sshd.port())};
    await(browser(s).navigation().goToPath(tree.path()));
    EXPECT_EQ(rows(), QStringList{"here.txt"}) << browser(s).state().remoteError.value_or("").toStdString();
}

// ---- Names and paths

TEST_F(SftpUx, AFolderWhoseNameEndsInABlankOpensAndTakesUploads)
{
    // The folder name is "a" followed by a blank, next to a folder that is plainly "a". Trimming
    // the path anywhere would open the wrong one and show decoy.txt instead of an error.
    writeBytes(tree.filePath("a /tmp/inner.txt"), "inner");
    writeBytes(tree.filePath("a/decoy.txt"), "not this one");
    auto s = openIn(tree.path());
    ASSERT_EQ(rows(), (QStringList{"a", "a "}));

    openRow("a ");
    ASSERT_TRUE(waitUntil([&] { return rows() == QStringList{"tmp"}; }, 15000))
        << rows().join(',').toStdString() << browser(s).state().remoteError.value_or("").toStdString();
    // The blank must survive in the stored path too, since child folders, Up and uploads are built
    // from it.
    EXPECT_EQ(browser(s).state().remotePath, tree.path() + "/a ");
    openRow("tmp");
    ASSERT_TRUE(waitUntil([&] { return rows() == QStringList{"inner.txt"}; }, 15000))
        << rows().join(',').toStdString() << browser(s).state().remoteError.value_or("").toStdString();
    EXPECT_EQ(browser(s).state().remotePath, tree.path() + "/a /tmp");

    // Going up from "a /tmp" has to cut only the last part and keep the blank that then stands at
    // the end of the path.
    QTest::mouseClick(toolButton(remote(), "Up"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rows() == QStringList{"tmp"}; }, 15000));
    EXPECT_EQ(browser(s).state().remotePath, tree.path() + "/a ");

    // A file dropped here lands in this very folder, not in its look-alike.
    writeBytes(home.filePath("up.txt"), "uploaded");
    dropLocalPaths(pane(), pane()->dropHint(), {home.filePath("up.txt")});
    // The upload runs asynchronously, so the file in the right folder is awaited first. Only then
    // does its absence from the look-alike folder mean something.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(tree.filePath("a /up.txt")); }, 20000));
    EXPECT_FALSE(QFileInfo::exists(tree.filePath("a/up.txt")));
}

// ---- Names as the server writes them: a backslash is a plain character there

TEST_F(SftpUx, ABackslashNameIsListedAsWrittenAndAnUploadOfOneMakesOneFile)
{
    // The doubled backslash is C++ escaping; on disk the name is a\b.txt with a single one.
    writeBytes(tree.filePath("quirks/a\\b.txt"), "a-b");
    QDir().mkpath(tree.filePath("quirks/back\\slash folder"));
    auto s = openIn(tree.filePath("quirks"));
    // Folders come before files, so the folder starting with "b" is listed ahead of the file
    // starting with "a".
    EXPECT_EQ(rows(), (QStringList{"back\\slash folder", "a\\b.txt"}));
    EXPECT_FALSE(browser(s).state().remoteError);

    writeBytes(home.filePath("back\\slash.txt"), "one file");
    writeBytes(home.filePath("drop/c\\d.txt"), "in a folder");
    // The two drops take different routes: a file named directly, and a file found inside a
    // dropped folder, whose remote path is put together from relative parts.
    dropLocalPaths(pane(), pane()->dropHint(), {home.filePath("back\\slash.txt"), home.filePath("drop")});
    ASSERT_TRUE(waitUntil(
        [&] {
            return QFileInfo::exists(tree.filePath("quirks/back\\slash.txt")) &&
                   QFileInfo::exists(tree.filePath("quirks/drop/c\\d.txt"));
        },
        20000))
        << allLogs().toStdString();
    // Had the backslash been read as a separator, the upload would have made a folder "back" with
    // slash.txt in it.
    EXPECT_FALSE(QFileInfo::exists(tree.filePath("quirks/back"))) << "no folder split off the name";
    EXPECT_FALSE(QFileInfo::exists(tree.filePath("quirks/drop/c")));
    ASSERT_TRUE(waitUntil([&] { return rows().contains("back\\slash.txt"); }, 15000))
        << rows().join(',').toStdString();
}

// The same expectation over FTP, where names travel as text in the protocol's commands and
// listings. The folder is reached through the path prompt with a relative path.
TEST_F(FtpUx, ABackslashNameIsListedAsWrittenAndAnUploadOfOneMakesOneFile)
{
    vsftpd.addFile("quirks/a\\b.txt", "a-b");
    vsftpd.handOver();
    auto s = openFtp();
    typePath("quirks");
    ASSERT_TRUE(waitUntil([&] { return rows() == QStringList{"a\\b.txt"}; }, 15000))
        << rows().join(',').toStdString() << browser(s).state().remoteError.value_or("").toStdString();

    writeBytes(home.filePath("back\\slash.txt"), "one file");
    dropLocalPaths(pane(), pane()->dropHint(), {home.filePath("back\\slash.txt")});
    // The disk is checked before the rows: it proves what the server stored, while the later row
    // check proves that the pane listed the folder again.
    ASSERT_TRUE(
        waitUntil([&] { return QFileInfo::exists(vsftpd.rootPath() + "/quirks/back\\slash.txt"); }, 20000))
        << allLogs().toStdString();
    EXPECT_FALSE(QFileInfo::exists(vsftpd.rootPath() + "/quirks/back"));
    ASSERT_TRUE(waitUntil([&] { return rows().contains("back\\slash.txt"); }, 15000))
        << rows().join(',').toStdString();
}

// ---- A batch goes file by file

// A folder whose files include one the server path cannot take: the others land, and the odd
// one's row, the upload's row and the log all say what became of it.
TEST_F(FtpUx, OneOddNameInAFolderUploadCostsThatFileOnly)
{
    vsftpd.addFile("keep.txt", "x");
    vsftpd.handOver();
    auto s = openFtp();
    // Each file contains its own name, so the content checks below also show that no file was
    // written under another one's name.
    for (const char* name : {"one.txt", "tab\ttab.txt", "two.txt"})
        writeBytes(home.filePath(QStringLiteral("batch/") + QString::fromUtf8(name)), name);
    dropLocalPaths(pane(), pane()->dropHint(), {home.filePath("batch")});
    TransfersPanel* panel = pane()->transfersPanel();
    // The batch entry appears only after the drop has been processed, so an empty list means "not
    // yet" and must be tested before last() is called.
    ASSERT_TRUE(waitUntil(
        [&] {
            return !browser(s).transfers().batches().isEmpty() &&
                   browser(s).transfers().batches().last().ended;
        },
        30000))
        << allLogs().toStdString();
    EXPECT_EQ(readFile(vsftpd.rootPath() + "/batch/one.txt"), "one.txt");
    EXPECT_EQ(readFile(vsftpd.rootPath() + "/batch/two.txt"), "two.txt");
    const TransferBatch batch = browser(s).transfers().batches().last();
    EXPECT_EQ(batch.files, 3);
    // Servers may differ on a tab in a name. The disk decides which outcome is expected, and the
    // rows, counts and log then have to agree with it.
    const bool tabLanded = QFileInfo::exists(vsftpd.rootPath() + "/batch/tab\ttab.txt");
    // Whichever way the server took it, each file has its own outcome in its own row.
    QStringList failedRows;
    for (const TransferEvent& e : browser(s).transfers().transfers()) {
        if (e.name == "one.txt" || e.name == "two.txt") {
            EXPECT_TRUE(e.done && e.success)
                << e.name.toStdString() << ": " << e.error.value_or("").toStdString();
        }
        if (e.name == "tab\ttab.txt") {
            EXPECT_TRUE(e.done);
            // The reported result has to match the file's actual presence, so neither a false
            // success nor a false failure gets through.
            EXPECT_EQ(e.success, tabLanded);
            if (!e.success) {
                EXPECT_TRUE(e.error && e.error->contains("tab\ttab.txt"))
                    << e.error.value_or("").toStdString();
                failedRows << e.name;
            }
        }
    }
    if (!tabLanded) {
        // Three files were planned and one was refused, which leaves 2 succeeded and 1 failed.
        // Both counts are checked, so a file cannot drop out of the sum unnoticed.
        EXPECT_EQ(batch.succeeded, 2);
        EXPECT_EQ(batch.failed, 1);
        EXPECT_TRUE(logged("Upload failed (FTP): tab\ttab.txt: ")) << allLogs().toStdString();
        EXPECT_EQ(failedRows, QStringList{"tab\ttab.txt"});
        // The batch row follows within its redraw interval, above the file rows.
        EXPECT_TRUE(waitUntil([&] {
            return !panel->shownRows(2).isEmpty() &&
                   panel->shownRows(2).first().startsWith("Uploaded 2 of 3 files to ");
        })) << panel->shownRows(2).join(" | ").toStdString();
    } else {
        EXPECT_EQ(batch.succeeded, 3);
    }
    // No temporary of ours stays behind.
    EXPECT_TRUE(QDir(vsftpd.rootPath() + "/batch")
                    .entryList({"*.velkor-upload-*"}, QDir::Files | QDir::Hidden)
                    .isEmpty());
}

// A killed run left its hidden temporary beside a file; uploading that file again removes it, and
// it is no longer listed.
TEST_F(SftpUx, UploadingAFileAgainRemovesTheTemporaryAKilledUploadLeft)
{
    writeBytes(tree.filePath("up/big.bin"), "old");
    // One MiB under a hidden name with a suffix of twelve hexadecimal digits, in the form an
    // interrupted upload of big.bin leaves.
    writeBytes(tree.filePath("up/.big.bin.velkor-upload-0a1b2c3d4e5f"), QByteArray(1 << 20, 'k'));
    // Begins like a temporary but ends in a word instead of the digits. It has to survive, so the
    // cleanup may not delete by prefix alone.
    writeBytes(tree.filePath("up/.big.bin.velkor-upload-keep"), "not our naming");
    auto s = openIn(tree.filePath("up"));
    ASSERT_TRUE(rows().contains(".big.bin.velkor-upload-0a1b2c3d4e5f")) << rows().join(',').toStdString();
    writeBytes(home.filePath("big.bin"), "new");
    dropLocalPaths(pane(), pane()->dropHint(), {home.filePath("big.bin")});
    // big.bin already exists, so the upload asks before replacing it. The click is conditional; if
    // no question came up, the waits below decide the result.
    if (OverwriteDialog* ask = shownWindow<OverwriteDialog>("Overwrite existing files?", 20000))
        QTest::mouseClick(buttonNamed(ask, "Overwrite once"), Qt::LeftButton);
    // The new content is the sign that the upload finished. The checks on the temporaries are read
    // after it, since earlier they could catch a half-done state.
    ASSERT_TRUE(waitUntil([&] { return readFile(tree.filePath("up/big.bin")) == "new"; }, 20000))
        << allLogs().toStdString();
    EXPECT_FALSE(QFileInfo::exists(tree.filePath("up/.big.bin.velkor-upload-0a1b2c3d4e5f")));
    EXPECT_TRUE(QFileInfo::exists(tree.filePath("up/.big.bin.velkor-upload-keep")));
    // The pane needs another listing before the row goes away, which may come later than the
    // change on disk.
    ASSERT_TRUE(waitUntil([&] { return !rows().contains(".big.bin.velkor-upload-0a1b2c3d4e5f"); }, 15000))
        << rows().join(',').toStdString();
}

// The FTP variant uses the server's root folder, so no navigation is needed after the first
// listing. It has to find and delete the leftover through FTP commands alone.
TEST_F(FtpUx, UploadingAFileAgainRemovesTheTemporaryAKilledUploadLeft)
{
    vsftpd.addFile("big.bin", "old");
    vsftpd.addFile(".big.bin.velkor-upload-0a1b2c3d4e5f", QByteArray(1 << 20, 'k'));
    vsftpd.handOver();
    auto s = openFtp();
    ASSERT_TRUE(rows().contains(".big.bin.velkor-upload-0a1b2c3d4e5f")) << rows().join(',').toStdString();
    writeBytes(home.filePath("big.bin"), "new");
    dropLocalPaths(pane(), pane()->dropHint(), {home.filePath("big.bin")});
    if (OverwriteDialog* ask = shownWindow<OverwriteDialog>("Overwrite existing files?", 20000))
        QTest::mouseClick(buttonNamed(ask, "Overwrite once"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return readFile(vsftpd.rootPath() + "/big.bin") == "new"; }, 20000))
        << allLogs().toStdString();
    EXPECT_FALSE(QFileInfo::exists(vsftpd.rootPath() + "/.big.bin.velkor-upload-0a1b2c3d4e5f"));
    ASSERT_TRUE(waitUntil([&] { return !rows().contains(".big.bin.velkor-upload-0a1b2c3d4e5f"); }, 15000))
        << rows().join(',').toStdString();
}

// ---- The transfers panel during a large upload

// 10,000 small files: while they go, the running tab shows the upload as one row with its count
// and progress, the window keeps answering, and at the end the upload's row says all went.
TEST_F(SftpUx, ALargeUploadIsOneRowWithItsCountWhileTheWindowKeepsAnswering)
{
    constexpr int count = 10000;
    // Five padded digits give f00000.txt to f09999.txt. One byte each keeps the data small, so the
    // cost lies in the number of files.
    for (int i = 0; i < count; ++i)
        writeBytes(home.filePath(QStringLiteral("many/f%1.txt").arg(i, 5, 10, QLatin1Char('0'))), "x");
    auto s = openIn(tree.filePath(""));
    TransfersPanel* panel = pane()->transfersPanel();
    // The event loop's longest silence while the upload runs.
    QElapsedTimer beat;
    beat.start();
    qint64 longest = 0;
    QTimer ticker;
    // restart() returns the time since the last tick and begins a new span. On an idle loop that
    // is about 10 ms; a handler that blocks for 700 ms shows up as a gap of roughly that length.
    QObject::connect(&ticker, &QTimer::timeout, [&] { longest = std::max(longest, beat.restart()); });
    ticker.start(10);
    QStringList seenRunning;
    dropLocalPaths(pane(), pane()->dropHint(), {home.filePath("many")});
    ASSERT_TRUE(waitUntil(
        [&] {
            const QStringList running = panel->shownRows(0);
            // The running tab can be empty or show something else at first. The row is stored when
            // it is seen, because by the time it is examined the upload is over and the row is
            // gone.
            if (!running.isEmpty() && running.first().startsWith("Uploading 10000 files to "))
                seenRunning = running;
            return !seenRunning.isEmpty();
        },
        60000));
    // Five minutes is only an upper limit for slow machines; the wait ends as soon as the upload
    // does.
    ASSERT_TRUE(waitUntil([&] { return !browser(s).transfers().uploadRunning(); }, 300000))
        << allLogs().toStdString();
    // Stopped before the checks, so that reading the folder and comparing rows do not count as
    // silence of the window.
    ticker.stop();
    std::printf("[ measure ] longest event-loop gap during a %d-file upload: %lld ms\n", count,
                static_cast<long long>(longest));
    // The first row of the running tab: "Uploading 10000 files to /x|12%|1234 of 10000 done".
    const QStringList parts = seenRunning.first().split('|');
    // Title, progress and status are joined with "|". A title that contained that sign would break
    // this count, so the target path must not have one.
    ASSERT_EQ(parts.size(), 3);
    EXPECT_TRUE(parts[1].endsWith('%')) << seenRunning.first().toStdString();
    EXPECT_TRUE(parts[2].endsWith(" of 10000 done")) << seenRunning.first().toStdString();
    EXPECT_EQ(QDir(tree.filePath("many")).entryList(QDir::Files).size(), count);
    // The finished tab holds one row for the upload and one for each file: 10,000 + 1 = 10,001.
    ASSERT_TRUE(waitUntil([&] { return panel->shownRows(1).size() == count + 1; }, 15000))
        << panel->shownRows(1).size();
    EXPECT_TRUE(panel->shownRows(1).first().startsWith("Uploaded 10000 files to "))
        << panel->shownRows(1).first().toStdString();
    // The two bars enclose an empty progress column: a finished upload no longer shows a
    // percentage.
    EXPECT_TRUE(panel->shownRows(1).first().endsWith("||Completed"));
    EXPECT_LT(longest, 1500) << "the window stalled";
}

// ---- Downloads say what they renamed and what they skipped

TEST_F(SftpUx, DownloadsSayWhichNamesTheyChangedAndWhichFoldersTheySkipped)
{
    // Each odd name tests one change: a leading blank is removed, and a quote and a tab each
    // become an underscore. plain.txt stays as it is, so it must not be listed among the renamed
    // ones.
    writeBytes(tree.filePath("dl/ lead.txt"), "lead");
    writeBytes(tree.filePath("dl/q\"uote.txt"), "quote");
    writeBytes(tree.filePath("dl/tab\tname.txt"), "tab");
    writeBytes(tree.filePath("dl/plain.txt"), "plain");
    QDir().mkpath(tree.filePath("dl/sub"));
    auto s = openIn(tree.filePath("dl"));
    // Four files and one folder. The counts in both notices below follow from this.
    ASSERT_EQ(rows().size(), 5) << rows().join(',').toStdString();
    QStringList notices;
    QObject::connect(&browser(s).transfers(), &FileTransfers::notice, &view,
                     [&](const QString& message, bool) { notices << message; });
    // The expected target is under the temporary HOME, which is why the fixture sets that variable
    // before the session exists.
    const QString downloads = home.filePath("Downloads");
    browser(s).transfers().downloadSelected(browser(s).state().remoteEntries);
    // Two notices are expected, one at the start and one at the end. Waiting for the second also
    // means that the files are saved.
    ASSERT_TRUE(waitUntil([&] { return notices.size() >= 2; }, 30000)) << notices.join('\n').toStdString();
    EXPECT_EQ(notices[0], "Downloading 4 files (1 folders skipped)...");
    // The files go side by side: the renamed ones are named in the order they were saved.
    const QString said = notices[1];
    // Four files are saved, three of them under a changed name. The list that follows is checked
    // piece by piece, since its order depends on which download ends first.
    EXPECT_TRUE(said.startsWith("Saved 4 files to: " + downloads + "; 3 saved under other names: "))
        << said.toStdString();
    // The server's name is quoted as it stands, inner quote included, so a user can match the
    // saved file with the remote one.
    for (const char* renamed : {"\" lead.txt\" as \"lead.txt\"", "\"q\"uote.txt\" as \"q_uote.txt\"",
                                "\"tab\tname.txt\" as \"tab_name.txt\""})
        EXPECT_TRUE(said.contains(QString::fromUtf8(renamed))) << renamed << " in " << said.toStdString();
    EXPECT_TRUE(said.endsWith("; 1 folder skipped (folder downloads are not supported yet): \"sub\""))
        << said.toStdString();
    EXPECT_EQ(readFile(downloads + "/lead.txt"), "lead");
    EXPECT_EQ(readFile(downloads + "/q_uote.txt"), "quote");
    EXPECT_EQ(readFile(downloads + "/tab_name.txt"), "tab");
    EXPECT_TRUE(logged("Downloads saved under other names: ")) << allLogs().toStdString();
    EXPECT_TRUE(logged("\" lead.txt\" as \"lead.txt\"")) << allLogs().toStdString();
    // The whole download is one row of the panel.
    TransfersPanel* panel = pane()->transfersPanel();
    // The title is followed by an empty progress column and the status. Rows for the single files
    // would make a different first row.
    const QString row = "Downloaded 4 files to " + downloads + "||Completed";
    EXPECT_TRUE(waitUntil([&] {
        return !panel->shownRows(1).isEmpty() && panel->shownRows(1).first() == row;
    })) << panel->shownRows(1).join(" | ").toStdString();

    // One file alone: the notice names it as the server does.
    notices.clear();
    RemoteEntry lead;
    // The entry is taken from the listing and not made up, so the download receives the size and
    // other fields the server reported.
    for (const RemoteEntry& e : browser(s).state().remoteEntries)
        if (e.name == " lead.txt")
            lead = e;
    await(browser(s).transfers().enqueueDownload(lead, false));
    ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }, 15000));
    // lead.txt was saved by the batch before, so a number goes in front of the extension: "lead
    // (1).txt". The notice gives the server's name as well, because the two now differ in two
    // ways.
    EXPECT_EQ(notices.last(), "Saved to: " + downloads + "/lead (1).txt (the server calls it \" lead.txt\")");
    ASSERT_TRUE(waitUntil([&] { return panel->shownRows(1).size() >= 2; }));
    EXPECT_TRUE(panel->shownRows(1).contains(" lead.txt||Saved to: " + downloads + "/lead (1).txt"))
        << panel->shownRows(1).join('\n').toStdString();
}

// ---- Every short failure message has its reason in the log

TEST_F(FtpUx, AMistypedPathLogsWhatTheServerSaid)
{
    vsftpd.addFile("docs/readme.md", "r");
    vsftpd.handOver();
    auto s = openFtp();
    // No part of this path exists on the server, so the attempt must fail while the session itself
    // stays connected.
    typePath("/no/such/folder");
    // The fixed part of the message is 34 characters long with this path. More than 40 in total
    // therefore means at least seven characters of reason after the colon.
    ASSERT_TRUE(waitUntil(
        [&] {
            SnackBar* bar = SnackBar::current(pane());
            // The path and the server's own reason, not a bare "Operation failed".
            return bar && bar->message().startsWith("Could not open \"/no/such/folder\": ") &&
                   bar->message().size() > 40;
        },
        15000))
        << (SnackBar::current(pane()) ? SnackBar::current(pane())->message().toStdString() : "");
    // A failed attempt must leave the pane in the folder it was in, here the starting folder.
    EXPECT_EQ(browser(s).state().remotePath, ".");
    // The log puts a full stop where the snack bar has a colon, so the two texts cannot be
    // compared as one string.
    EXPECT_TRUE(logged("Could not open \"/no/such/folder\". ")) << allLogs().toStdString();
}

// ---- Layout of the remote pane

TEST_F(FtpUx, TickingARowKeepsTheHalvesEqualAndSwapsThePathToolsForTheSelectionTools)
{
    for (const char* name : {"one.txt", "two.txt", "three.txt"})
        vsftpd.addFile(name, "x");
    vsftpd.handOver();
    auto s = openFtp();
    ASSERT_EQ(rows().size(), 3);
    // Gives the layout time to settle after the first listing; widths read too early would not be
    // the final ones.
    QTest::qWait(50);
    const int local = pane()->localPane()->width();
    const int right = remote()->width();
    // An odd total width cannot be halved exactly, so a difference of one pixel is accepted.
    EXPECT_LE(std::abs(local - right), 1) << local << " vs " << right;
    EXPECT_TRUE(remote()->uploadButton()->isVisible());
    EXPECT_TRUE(remote()->newButton()->isVisible());

    tickRow(0);
    ASSERT_TRUE(waitUntil([&] { return browser(s).state().remoteSelection.size() == 1; }))
        << "the click on the first row's box selects it";
    QTest::qWait(50);
    // Compared with the width before the click, not with the other half. Both panes could shift
    // together and still be equal.
    EXPECT_EQ(pane()->localPane()->width(), local);
    EXPECT_EQ(remote()->width(), right) << "the split stays where it was";
    EXPECT_FALSE(remote()->uploadButton()->isVisible());
    EXPECT_FALSE(remote()->newButton()->isVisible());
    EXPECT_FALSE(remote()->pathBox()->isVisible());
    EXPECT_TRUE(remote()->downloadSelectedButton()->isVisible());
    EXPECT_TRUE(remote()->deleteSelectedButton()->isVisible());
    EXPECT_EQ(remote()->selectedCount()->text(), "1 selected");

    // The second row's box is where it was: the next click selects it, never opens a name.
    tickRow(1);
    ASSERT_TRUE(waitUntil([&] { return browser(s).state().remoteSelection.size() == 2; }));
    // Ticking the same two boxes again takes the selection from 2 to 1 to 0. Only at zero do the
    // path tools come back.
    tickRow(0);
    tickRow(1);
    ASSERT_TRUE(waitUntil([&] { return browser(s).state().remoteSelection.isEmpty(); }));
    EXPECT_TRUE(remote()->uploadButton()->isVisible());
    EXPECT_TRUE(remote()->newButton()->isVisible());
}

// A full box clears the selection with the next click, also after a partial one.
TEST_F(FtpUx, TheSelectAllBoxSelectsEverythingAndClearsItAgain)
{
    for (const char* name : {"one.txt", "two.txt", "three.txt"})
        vsftpd.addFile(name, "x");
    vsftpd.handOver();
    auto s = openFtp();
    ASSERT_EQ(rows().size(), 3);
    QCheckBox* all = remote()->selectAllBox();
    // This goes through the widget and not through the selection state, so the box's own state
    // change is part of what is tested.
    QTest::mouseClick(all, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return browser(s).state().remoteSelection.size() == 3; }));
    EXPECT_EQ(all->checkState(), Qt::Checked);
    EXPECT_FALSE(remote()->uploadButton()->isVisible());

    QTest::mouseClick(all, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return browser(s).state().remoteSelection.isEmpty(); }))
        << "a click on the full box clears it";
    EXPECT_EQ(all->checkState(), Qt::Unchecked);
    EXPECT_TRUE(remote()->uploadButton()->isVisible());
    EXPECT_TRUE(remote()->newButton()->isVisible());
    EXPECT_TRUE(remote()->pathBox()->isVisible());

    tickRow(0);
    ASSERT_TRUE(waitUntil([&] { return browser(s).state().remoteSelection.size() == 1; }));
    // One of three rows is selected, so the box has to show the state in between.
    EXPECT_EQ(all->checkState(), Qt::PartiallyChecked);
    // From the partial state a click clears the selection; it does not go on to select the
    // remaining rows.
    QTest::mouseClick(all, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return browser(s).state().remoteSelection.isEmpty(); }));
}

// ---- Bulk delete: its question and its progress

TEST_F(FtpUx, TheBulkDeleteQuestionWarnsInRedOverAShortScrollingListOfNames)
{
    // 155 characters in all. The leading "a" sorts it before the f names, which puts it on the
    // first line of the dialog where it is examined.
    const QString longName = "a" + QString(150, 'n') + ".txt"; // listed first
    vsftpd.addFile(longName, "x");
    // Eleven short names plus the long one make 12 items, two more than the dialog lists by name.
    for (int i = 0; i < 11; ++i)
        vsftpd.addFile(QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0')), "x");
    vsftpd.handOver();
    auto s = openFtp();
    ASSERT_EQ(rows().size(), 12);
    QTest::mouseClick(remote()->selectAllBox(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return browser(s).state().remoteSelection.size() == 12; }));
    EXPECT_EQ(remote()->selectAllBox()->checkState(), Qt::Checked) << "the box shows that all are selected";
    QTest::mouseClick(remote()->deleteSelectedButton(), Qt::LeftButton);

    // A guarded pointer, because the dialog may be deleted once it closes and the last wait has to
    // notice that.
    QPointer<BulkDeleteDialog> ask = shownWindow<BulkDeleteDialog>("Delete 12 items?");
    ASSERT_TRUE(ask);
    QStringList texts;
    for (QLabel* l : ask->findChildren<QLabel*>())
        texts << l->text();
    EXPECT_TRUE(texts.contains("Are you sure you want to delete the following 12 items?"))
        << texts.join('|').toStdString();
    EXPECT_EQ(ask->warning()->text(), "This action cannot be undone.");
    EXPECT_EQ(ask->warning()->property("velkorText").toString(), "error");
    EXPECT_EQ(ask->deleteButton()->text(), "Delete");
    EXPECT_EQ(ask->deleteButton()->property("velkorButton").toString(), "danger");
    EXPECT_EQ(ask->cancelButton()->text(), "Cancel");

    // Ten names and the rest counted, in a box of at most 160 px that scrolls, 400 px wide.
    const QList<QLabel*> lines = ask->nameLines();
    // Ten names and one line for the rest: 12 - 10 = 2, which gives "...and 2 more".
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(lines.last()->text(), "...and 2 more");
    EXPECT_LE(ask->namesBox()->height(), 160);
    // A scroll range above zero proves that the content is taller than the box. The height limit
    // alone would also pass if the lines were cut off.
    EXPECT_GT(ask->namesBox()->verticalScrollBar()->maximum(), 0) << "eleven lines do not fit in 160 px";
    EXPECT_EQ(ask->namesBox()->width(), 400);
    const QString shownLong = lines.first()->text();
    EXPECT_TRUE(shownLong.endsWith(QChar(0x2026))) << shownLong.toStdString();
    // Measured with the label's own font, so the check holds for whichever font the machine
    // provides. The tooltip keeps the full name that the shortened text loses.
    EXPECT_LE(lines.first()->fontMetrics().horizontalAdvance(shownLong), 400);
    EXPECT_EQ(lines.first()->toolTip(), longName);

    QTest::mouseClick(ask->cancelButton(), Qt::LeftButton);
    // Accepts both ways a dialog can go away: deleted, which empties the pointer, or merely
    // hidden.
    ASSERT_TRUE(waitUntil([&] { return !ask || !ask->isVisible(); }));
    EXPECT_TRUE(QFileInfo::exists(vsftpd.rootPath() + "/" + longName)) << "Cancel deletes nothing";
}

// Sixty files are deleted one after another, which leaves time to press Escape while the run is
// under way. The closing message is awaited before the files are counted, so that the count is
// final.
TEST_F(FtpUx, EscapeInTheBulkDeleteProgressCancelsItAsCancelDoes)
{
    for (int i = 0; i < 60; ++i)
        vsftpd.addFile(QStringLiteral("d%1.txt").arg(i, 2, 10, QLatin1Char('0')), "x");
    vsftpd.handOver();
    auto s = openFtp();
    ASSERT_EQ(rows().size(), 60);
    QTest::mouseClick(remote()->selectAllBox(), Qt::LeftButton);
    QTest::mouseClick(remote()->deleteSelectedButton(), Qt::LeftButton);
    BulkDeleteDialog* ask = shownWindow<BulkDeleteDialog>("Delete 60 items?");
    ASSERT_TRUE(ask);
    QTest::mouseClick(ask->deleteButton(), Qt::LeftButton);
    // The progress dialog appears only for the length of the run, so its pointer is guarded
    // against the run ending first.
    QPointer<TransferProgressDialog> progress = shownWindow<TransferProgressDialog>("Deleting...", 5000);
    ASSERT_TRUE(progress);
    QTest::keyClick(progress, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil(
        [&] {
            SnackBar* bar = SnackBar::current(pane());
            return bar && bar->message() == "Batch delete cancelled.";
        },
        20000))
        << (SnackBar::current(pane()) ? SnackBar::current(pane())->message().toStdString() : "");
    EXPECT_TRUE(!progress || !progress->isVisible());
    // How many files were deleted before the key press depends on timing. The test therefore reads
    // the number left from the disk and requires only that it is above zero.
    const int left = QDir(vsftpd.rootPath()).entryList(QDir::Files).size();
    EXPECT_GT(left, 0) << "the run stopped at the next entry";
    // What went is no longer selected; what stayed still is.
    EXPECT_EQ(browser(s).state().remoteSelection.size(), left);
}

// Needs a download long enough to be interrupted: a 96 MiB file is fetched, Escape is pressed once
// data has reached the disk, and the partial file and its companion have to remain.
TEST_F(SftpUx, EscapeInTheDownloadProgressPausesItAsCancelDoes)
{
    writeBytes(tree.filePath("big.bin"), QByteArray(96 * 1024 * 1024, 'b'));
    auto s = openIn(tree.path());
    // The file is far larger than each of these values, the largest of which is 1 MiB.
    browser(s).transfers().setThresholds({512 * 1024, 1024 * 1024, 64 * 1024});
    RemoteEntry entry;
    for (const RemoteEntry& e : browser(s).state().remoteEntries)
        if (e.name == "big.bin")
            entry = e;
    // Data collects under this name next to the final one, so an unfinished download cannot be
    // taken for the complete file.
    const QString part = home.filePath("Downloads/big.bin.velkor.part");
    // Not awaited: the call would return only when the download had ended, and the dialog has to
    // be used before that.
    browser(s).transfers().enqueueDownload(entry);
    TransferProgressDialog* progress = shownWindow<TransferProgressDialog>("Downloading big.bin");
    ASSERT_TRUE(progress);
    // Escape pressed before the first bytes arrive would leave no partial data to check.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(part).size() > 0; }, 20000));
    QTest::keyClick(progress, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil(
        [&] {
            SnackBar* bar = SnackBar::current(pane());
            return bar && bar->message() == "Download paused. You can resume later.";
        },
        20000));
    EXPECT_LT(QFileInfo(part).size(), entry.sizeBytes) << "paused before the end";
    // The companion file has to stay beside the data; with the part alone only half of what a
    // pause leaves behind would be there.
    EXPECT_TRUE(QFileInfo::exists(part + ".json"));
    // The final name must not appear before the download is complete.
    EXPECT_FALSE(QFileInfo::exists(home.filePath("Downloads/big.bin")));
}

// ---- Large uploads

TEST_F(SftpUx, WhileALargeUploadRunsFoldersStayShutAndUpAndRefreshDoNothing)
{
    writeBytes(tree.filePath("inner/x.txt"), "x");
    auto s = openIn(tree.path());
    ASSERT_EQ(rows(), QStringList{"inner"});
    QStringList files;
    for (int i = 0; i < 30; ++i) {
        files << home.filePath(QStringLiteral("batch/%1.txt").arg(i));
        writeBytes(files.last(), "payload");
    }

    // The server is held before the drop. A fast upload could otherwise finish before the clicks
    // below and make them prove nothing. The optional ties the release to the end of the test even
    // if an assertion returns early.
    std::optional<Stalled> stalled(std::in_place, sshd.pid());
    dropLocalPaths(pane(), pane()->dropHint(), files);
    // Both sides are awaited: the transfer's own count and the pane's state, which follows from
    // it.
    ASSERT_TRUE(
        waitUntil([&] { return browser(s).transfers().busyCount() == 1 && remote()->busy(); }, 15000));
    const QString before = browser(s).state().remotePath;
    openRow("inner");
    QTest::mouseClick(toolButton(remote(), "Up"), Qt::LeftButton);
    QTest::mouseClick(toolButton(remote(), "Refresh"), Qt::LeftButton);
    QTest::mouseClick(remote()->pathBox(), Qt::LeftButton);
    // A wrongly started navigation would show up only after some turns of the event loop, so the
    // absence is checked after a short wait.
    QTest::qWait(300);
    EXPECT_EQ(browser(s).state().remotePath, before);
    EXPECT_FALSE(browser(s).state().remoteLoading) << "no listing was started";
    // A short timeout is enough, since a prompt caused by the click would be open already. The
    // default would cost 15 seconds here.
    EXPECT_EQ(shownWindow<QDialog>("Enter path", 200), nullptr) << "no path prompt while busy";
    EXPECT_FALSE(remote()->newButton()->isVisible());
    EXPECT_TRUE(remote()->pathBox()->toolTip().isEmpty());

    stalled->release();
    ASSERT_TRUE(waitUntil([&] { return QDir(tree.path()).entryList(QDir::Files).size() == 30; }, 30000));
    ASSERT_TRUE(
        waitUntil([&] { return browser(s).transfers().busyCount() == 0 && !remote()->busy(); }, 30000));
    // The 30 uploaded files and the folder make 31 rows. Loading must be over as well, or the last
    // listing could replace the rows while the next step opens one.
    ASSERT_TRUE(waitUntil([&] { return !browser(s).state().remoteLoading && rows().size() == 31; }, 30000));
    // The same action that was ignored during the upload has to work again now.
    openRow("inner");
    ASSERT_TRUE(waitUntil([&] { return rows() == QStringList{"x.txt"}; }, 15000));
}

// Two sessions share one pane. The upload belongs to the second tab, the switch goes to the first,
// and the server is held meanwhile, so the busy mark cannot be cleared by files that merely finish
// in time.
TEST_F(SftpUx, SwitchingAwayCutsTheUploadAndGivesBackItsBusyMark)
{
    // With a single transfer at a time the files go slowly enough to catch the upload between its
    // first and its last file.
    env.transferConcurrency = 1;
    auto other = openIn(tree.path());
    QTemporaryDir target(QStringLiteral("/tmp/velkor-ux-up-XXXXXX"));
    // The target is a folder of its own, so the other session's files do not enter the count of
    // what arrived.
    QFile::setPermissions(target.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ReadOther | QFile::ExeOther);
    giveToTestUser(target.path());
    auto s = open(host(ConnectionKind::Sftp, sshd.port()));
    ASSERT_TRUE(listed(s));
    await(browser(s).navigation().goToPath(target.path()));
    QStringList files;
    // 30 files of 256 KiB are 7.5 MiB in total, enough that some are still waiting when the first
    // one is done.
    for (int i = 0; i < 30; ++i) {
        files << home.filePath(QStringLiteral("batch/%1.bin").arg(i, 2, 10, QLatin1Char('0')));
        writeBytes(files.last(), QByteArray(256 * 1024, 'u'));
    }
    dropLocalPaths(pane(), pane()->dropHint(), files);
    // Held in the middle of the upload: some files arrived, the rest wait on the server.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const TransferEvent& e : browser(s).transfers().transfers())
                if (e.done)
                    return true;
            return false;
        },
        20000));
    Stalled stalled(sshd.pid());
    // Confirms that the upload is still running when it is cut. Had it already ended, the later
    // drop to zero would say nothing.
    ASSERT_EQ(browser(s).transfers().busyCount(), 1);

    state.selectSessionTab(0);
    // Comparing addresses shows that the pane now displays the other tab's browser, so the switch
    // has really taken place.
    ASSERT_TRUE(waitUntil([&] { return pane()->browser() == &browser(other); }));
    ASSERT_TRUE(waitUntil([&] { return browser(s).transfers().busyCount() == 0; }, 10000))
        << "the cut upload gives its busy mark back at once, the server still holding it";
    stalled.release();
    ASSERT_TRUE(waitUntil([&] { return !browser(s).transfers().uploadRunning(); }, 30000));
    EXPECT_LT(QDir(target.path()).entryList(QDir::Files).size(), 30) << "no batch started after the cut";

    // The session uploads again once the user is back.
    state.selectSessionTab(1);
    ASSERT_TRUE(waitUntil([&] { return pane()->browser() == &browser(s); }));
    // A small file with a new name shows that cutting the upload left nothing behind that blocks
    // the next one.
    writeBytes(home.filePath("after.txt"), "after");
    dropLocalPaths(pane(), pane()->dropHint(), {home.filePath("after.txt")});
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(target.filePath("after.txt")); }, 20000));
}

// Cancels while the dropped folders are still being read, before a transfer exists. Accordingly
// nothing may have been sent, no folder created on the server and no busy mark kept.
TEST_F(FtpUx, AFolderWalkRunsBesideTheWindowWithItsProgressAndCanBeCancelled)
{
    auto s = openFtp();
    // Enough files that the walk lasts well past the dialog's first tick.
    const QString dropped = home.filePath("many");
    // 100 folders of 1000 empty files give 100,000 entries to walk.
    for (int d = 0; d < 100; ++d) {
        const QString folder = dropped + QStringLiteral("/d%1").arg(d);
        ASSERT_TRUE(QDir().mkpath(folder));
        for (int f = 0; f < 1000; ++f) {
            QFile file(folder + QStringLiteral("/f%1").arg(f));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }
    browser(s).transfers().setPlanProgressDelay(0);
    dropLocalPaths(pane(), pane()->dropHint(), {dropped});
    QPointer<TransferProgressDialog> walking = shownWindow<TransferProgressDialog>("Preparing upload", 20000);
    ASSERT_TRUE(walking) << "the window runs while the folders are read";
    QLabel* figures = nullptr;
    // Waits for a label whose count has moved past "0 files found", so the cancel hits a walk that
    // is known to be advancing. The label's text is the proof that progress reaches the window.
    ASSERT_TRUE(waitUntil([&] {
        for (QLabel* l : walking->findChildren<QLabel*>())
            if (l->text().endsWith(" files found") && !l->text().startsWith("0 "))
                figures = l;
        return figures != nullptr;
    }));
    QTest::mouseClick(walking->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !walking || !walking->isVisible(); }, 20000));
    // The dialog can close before the walk has fully ended, so the upload's own state is awaited
    // separately.
    ASSERT_TRUE(waitUntil([&] { return !browser(s).transfers().uploadRunning(); }, 20000));
    EXPECT_TRUE(browser(s).transfers().transfers().isEmpty()) << "nothing was sent";
    EXPECT_FALSE(QFileInfo::exists(vsftpd.rootPath() + "/many"));
    EXPECT_EQ(browser(s).transfers().busyCount(), 0);
}

// Looks for one short moment: the busy mark is gone and the closing listing is still loading. The
// 20,000 older files stretch that listing until the moment can be observed.
TEST_F(SftpUx, ALargeUploadGivesBackItsBusyMarkBeforeItsLastListingEnds)
{
    // A folder long enough to list that the last listing is seen running.
    for (int i = 0; i < 20000; ++i)
        QFile(tree.filePath(QStringLiteral("old-%1").arg(i))).open(QIODevice::WriteOnly);
    auto s = openIn(tree.path());
    QStringList files;
    for (int i = 0; i < 25; ++i) {
        files << home.filePath(QStringLiteral("batch/%1.txt").arg(i));
        writeBytes(files.last(), "payload");
    }
    dropLocalPaths(pane(), pane()->dropHint(), files);
    // The mark has to be seen set first. Otherwise the later wait for zero would also be met
    // before the upload had begun.
    ASSERT_TRUE(waitUntil([&] { return browser(s).transfers().busyCount() == 1; }, 15000));
    // Files may arrive in varying order, so the first and the last name together are taken as a
    // sign that the upload is near its end.
    ASSERT_TRUE(waitUntil(
        [&] { return QDir(tree.path()).exists("24.txt") && QDir(tree.path()).exists("0.txt"); }, 30000));
    // Both conditions are read in the same poll. Checked one after the other they could each be
    // true at different times and prove no overlap.
    ASSERT_TRUE(waitUntil(
        [&] { return browser(s).transfers().busyCount() == 0 && browser(s).state().remoteLoading; }, 30000))
        << "the pane's actions are back while the last listing still runs";
    ASSERT_TRUE(waitUntil([&] { return !browser(s).transfers().uploadRunning(); }, 30000));
}

// ---- The refresh after a change

// The site of a browser whose listing cannot run at all (as when the listing step itself throws).
class ListingThatThrows final : public TransferSite
{
public:
    // Keeps only a reference, so the browser must outlive this object. Apart from the listing and
    // the change signal, calls are passed on, and transfers made through it reach the real server.
    explicit ListingThatThrows(FileBrowserSession& browser) : m_browser(browser) {}
    WorkspaceState& transferWorkspace() const override { return m_browser.transferWorkspace(); }
    WorkspaceEnvironment& transferEnvironment() const override { return m_browser.transferEnvironment(); }
    QString transferSessionId() const override { return m_browser.transferSessionId(); }
    VaultHost transferHost() const override { return m_browser.transferHost(); }
    RemoteFileSystem& transferFileSystem() const override { return m_browser.transferFileSystem(); }
    bool transferSiteAlive() const override { return m_browser.transferSiteAlive(); }
    // Hands out the real browser's state and not a copy, so both sides read and write the same
    // object.
    FileBrowserState& transferState() override { return m_browser.transferState(); }
    QCoro::Task<bool> refreshTransferListing() override
    {
        // The co_return after it makes this function a coroutine. The exception is therefore
        // stored in the task and reaches the caller at its co_await instead of being thrown from
        // the call itself.
        throw std::runtime_error("the listing step broke");
        co_return false;
    }
    void transferStateChanged() override {}

private:
    FileBrowserSession& m_browser;
};

// Creating succeeds on the server while the listing afterwards always throws. The two results have
// to be reported apart: the folder or file exists, and only the refresh failed.
TEST_F(FtpUx, NewFolderAndNewFileNameTheirOwnRefreshFailureAndLogIt)
{
    auto s = openFtp();
    // A second FileTransfers is built on this site, beside the browser's own. The declaration
    // order makes the site outlive it.
    ListingThatThrows site(browser(s));
    FileTransfers transfers(site, nullptr);
    QSignalSpy notices(&transfers, &FileTransfers::notice);
    // The dialogs open from coroutines that are waiting for an answer. Polling for the window lets
    // the event loop run until the dialog is there.
    const auto answerName = [](const QString& title, const QString& name) {
        EntryNameDialog* dialog = shownWindow<EntryNameDialog>(title);
        ASSERT_TRUE(dialog);
        dialog->findChild<QLineEdit*>()->setText(name);
        QTest::mouseClick(buttonNamed(dialog, "Create"), Qt::LeftButton);
    };
    // Compares whole messages and searches all notices so far, since others may come before or
    // after the expected one.
    const auto said = [&](const QString& text) {
        for (const QList<QVariant>& n : notices)
            if (n.at(0).toString() == text)
                return true;
        return false;
    };

    // Started without awaiting: it can finish only after the dialog is answered, and that happens
    // on the next line.
    transfers.createRemoteFolder(".");
    answerName("New folder", "made");
    ASSERT_TRUE(waitUntil(
        [&] { return said("Folder created, but listing refresh failed. Pull to refresh."); }, 15000));
    EXPECT_TRUE(QFileInfo(vsftpd.rootPath() + "/made").isDir());
    // The exception's own text must reach the log, because the notice leaves the cause out.
    EXPECT_TRUE(logged("Best-effort refresh failed: the listing step broke")) << allLogs().toStdString();

    transfers.createRemoteFile(".");
    answerName("New file", "new.txt");
    ASSERT_TRUE(
        waitUntil([&] { return said("File created, but listing refresh failed. Pull to refresh."); }, 20000));
    EXPECT_TRUE(QFileInfo::exists(vsftpd.rootPath() + "/new.txt"));
    // A new file must not be announced in the words meant for uploads, which would puzzle a user
    // who uploaded nothing.
    EXPECT_FALSE(said("Upload completed, but listing refresh failed. Pull to refresh."));
}

// The counterpart of the throwing site: here the refresh runs to its end and yields an error line
// in the pane. A notice on top of that would tell the user the same thing twice.
TEST_F(SftpUx, AListingThatEndsOnAnErrorLineAfterAnUploadAddsNoNotice)
{
    // A drop box: files can be put in, the folder cannot be listed.
    const QString dropbox = tree.filePath("dropbox");
    // Created before openIn(), whose recursive chown then gives this folder to the test account
    // too.
    ASSERT_TRUE(QDir().mkpath(dropbox));
    auto s = openIn(tree.path());
    // On a folder, write and enter rights without read allow files to be created in it but not
    // listed. The rights are taken away only now, after the session has opened its parent.
    QFile::setPermissions(dropbox, QFile::WriteOwner | QFile::ExeOwner);
    await(browser(s).navigation().openFolder("dropbox"));
    // Confirms the setup: without this error the rest of the test would run against an ordinary
    // folder.
    ASSERT_TRUE(browser(s).state().remoteError);
    QSignalSpy notices(&browser(s).transfers(), &FileTransfers::notice);

    writeBytes(home.filePath("in.txt"), "dropped in");
    dropLocalPaths(pane(), pane()->dropHint(), {home.filePath("in.txt")});
    // Nothing can be known about what would be replaced: the question says so.
    OverwriteDialog* ask = shownWindow<OverwriteDialog>("Overwrite existing files?", 20000);
    ASSERT_TRUE(ask);
    // The buttons are asked from the dialog itself and matched by text, so their order does not
    // matter.
    for (QAbstractButton* b : ask->buttons())
        if (b->text() == "Overwrite once")
            QTest::mouseClick(b, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(dropbox + "/in.txt"); }, 20000));
    // The file can be on disk before the upload has finished its closing steps. The refresh
    // belongs to those, and a notice could still come from it.
    ASSERT_TRUE(waitUntil([&] { return !browser(s).transfers().uploadRunning(); }, 20000));
    ASSERT_TRUE(waitUntil([&] { return !browser(s).state().remoteLoading; }, 20000));
    // Leaves time for a late notice to arrive before the list is searched for one.
    QTest::qWait(200);
    EXPECT_TRUE(browser(s).state().remoteError) << "the pane's own line says why it shows nothing";
    // Looks for the phrase shared by the refresh failure notices, so both the upload wording and
    // the others would be caught.
    for (const QList<QVariant>& n : notices)
        EXPECT_FALSE(n.at(0).toString().contains("Pull to refresh")) << n.at(0).toString().toStdString();
}

} // namespace
} // namespace velkor::test
