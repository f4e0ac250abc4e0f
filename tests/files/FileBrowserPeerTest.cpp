// Literals in the checks read as UTF-8 texts here.
#undef QT_NO_CAST_FROM_ASCII
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <sys/stat.h>

#include <qcorosignal.h>

#include "app/AppSessionKinds.h"
#include "files/BrowserAuth.h"
#include "files/ConnectionLogPanel.h"
#include "files/FileBrowserPane.h"
#include "files/FileBrowserSession.h"
#include "files/FileSessionDriver.h"
#include "files/HeldListingApi.h"
#include "files/LocalEntryModel.h"
#include "files/LocalFilePane.h"
#include "files/PaneBody.h"
#include "files/RemoteEntryModel.h"
#include "files/RemoteFilePane.h"
#include "peers/SshdPeer.h"
#include "peers/VsftpdPeer.h"
#include "sessions/SessionView.h"
#include "sessions/WorkspaceState.h"
#include "sessions/WorkspaceTestEnvironment.h"
#include "sessions/WorkspaceView.h"
#include "support/ModelCheck.h"
#include "widgets/SnackBar.h"

// SFTP and FTP sessions of the workspace against the real native library, a real sshd
// (internal-sftp) and a real vsftpd, driven through the window as a user would.

namespace velkor::test {
namespace {

// ASSERT_TRUE in a void helper returns from the helper alone, so a file that cannot be opened
// marks the test failed while the caller carries on. The QFile destructor closes the file, so the
// bytes are written out by the time the helper returns.
void writeBytes(const QString& path, qsizetype size)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
}

// The recursive chown reaches what exists at that moment, so call it after the last file is
// written, and again after a later addition. Its exit code is not looked at here.
void giveToTestUser(const QString& path)
{
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), SshdPeer::userName(), path});
}

// Runs a whole workspace window in the test process, with HOME pointing at a temporary folder.
// Tests open a session with open(), wait with listed(), then act through the pane's widgets and
// compare remoteRows() with the browser's state. The helpers that go through pane() act on the
// session being shown, while browser(s) reaches a given session, shown or not.
class FileBrowserThroughTheApp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The native library is brought up first, since the sessions opened later call into it.
        const auto r = lib.init();
        ASSERT_TRUE(r) << r.error().message.toStdString();
        // The local pane starts in the user's folder.
        m_oldHome = qgetenv("HOME");
        // One folder and one file: the local pane is expected to list exactly these two rows.
        ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("projects")));
        writeBytes(home.filePath(QStringLiteral("notes.txt")), 2048);
        qputenv("HOME", home.path().toUtf8());
        view.resize(1200, 800);
        view.show();
    }
    // HOME belongs to the whole process, and the temporary folder is deleted with the fixture, so
    // the old value must be back before the next test.
    void TearDown() override { qputenv("HOME", m_oldHome); }

    // The title doubles as the host's id, so two hosts in one test need different titles. FTP and
    // SFTP hosts sign in with the same test user's name and password.
    VaultHost host(ConnectionKind kind, quint16 port, const QString& title) const
    {
        VaultHost::Fields f;
        f.id = title;
        f.title = title;
        f.kind = kind;
        f.host = QStringLiteral("127.0.0.1");
        f.port = port;
        f.username = SshdPeer::userName();
        f.password = SshdPeer::userPassword();
        return VaultHost(f);
    }

    // Returns once the session exists, which can be before its first listing ends: a host key
    // prompt is answered after this call. Follow it with listed() before checking a result. The
    // new session is taken as the last one in the list.
    WorkspaceState::SessionPtr open(const VaultHost& h)
    {
        await(state.connectNewSession(h));
        if (FileBrowserPane* p = pane()) {
            checkModel(p->remotePane()->model());
            checkModel(p->localPane()->model());
        }
        return state.sessions().last();
    }

    // Searched for at each call rather than kept, and null when the session view holds no file
    // browser.
    FileBrowserPane* pane() const
    {
        return qobject_cast<FileBrowserPane*>(view.sessionView()->findChild<FileBrowserPane*>());
    }
    // Works for file sessions alone: the driver is cast to FileSessionDriver and the result is
    // used without a null check.
    static FileBrowserSession& browser(const WorkspaceState::SessionPtr& s)
    {
        return qobject_cast<FileSessionDriver*>(&s->driver())->browser();
    }
    // True when the connection attempt is over and no remote listing is running. A failed session
    // satisfies this too, so callers check status() or remoteError afterwards.
    bool listed(const WorkspaceState::SessionPtr& s, int ms = 15000)
    {
        return waitUntil(
            [&] { return s->status() != ConnectionStatus::Connecting && !browser(s).state().remoteLoading; },
            ms);
    }

    // Each row becomes "name|size", such as "b.txt|1.50 KB", with "Folder" in the size's place for
    // a folder. Column 1, the time, is left out because it changes from run to run.
    QStringList remoteRows() const
    {
        QStringList rows;
        RemoteEntryModel* model = pane()->remotePane()->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            rows << model->index(r, 0).data().toString() + QLatin1Char('|') +
                        model->index(r, 2).data().toString();
        }
        return rows;
    }

    // Types a path into the "Enter path" prompt and presses "Go".
    void typePath(const QString& path)
    {
        // The click has to return while the prompt is still open, because the search for the
        // dialog starts after it.
        QTest::mouseClick(pane()->remotePane()->pathBox(), Qt::LeftButton);
        QDialog* dialog = nullptr;
        // Any visible top-level dialog is accepted, and the last one found wins, so no other
        // dialog may be open when a path is typed.
        ASSERT_TRUE(waitUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible())
                    dialog = d;
            return dialog != nullptr;
        }));
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Enter path"));
        QLineEdit* field = dialog->findChild<QLineEdit*>();
        ASSERT_TRUE(field);
        EXPECT_EQ(field->placeholderText(), QStringLiteral("."));
        field->setText(path);
        QPushButton* go = nullptr;
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Go"))
                go = b;
        ASSERT_TRUE(go);
        // Nothing is awaited after "Go": the caller waits for the rows or for the toast, depending
        // on whether the path exists.
        QTest::mouseClick(go, Qt::LeftButton);
    }

    // The typed folder is shown with that many rows. The path counts too: the home folder shown
    // before may hold as many entries (a shell that ran as the test user leaves its history there).
    bool shownAt(const QString& path, qsizetype rows)
    {
        return waitUntil(
            [&] {
                // Path, loading flag and row count must hold at the same moment, since the path
                // can already be the new one while its listing is still running.
                const FileBrowserState& st = pane()->browser()->state();
                return st.remotePath == path && !st.remoteLoading && remoteRows().size() == rows;
            },
            15000);
    }

    // Opens a folder row as a user does (the row's activation: double click or Enter).
    // The row's menu, opened by a context-menu event on the row, as its action texts.
    QStringList rowMenu(const QString& name)
    {
        // Needs the row to be in the list already, so wait for the listing first.
        QTreeView* list = pane()->remotePane()->list();
        RemoteEntryModel* model = pane()->remotePane()->model();
        QModelIndex row;
        for (int r = 0; r < model->rowCount(); ++r) {
            if (model->entryAt(r).name == name)
                row = model->index(r, 0);
        }
        // A missing row is reported without stopping; the event is then sent with an invalid index
        // and the returned texts cannot be relied on.
        EXPECT_TRUE(row.isValid()) << name.toStdString();
        QStringList shown;
        // Armed before the event is sent, because the texts are returned right after sendEvent.
        // The menu has to run its own event loop inside that call; there the timer fires, copies
        // the texts and closes the menu, which lets the call return. The lambda writes to a local
        // by reference, so it must run before this function ends.
        QTimer::singleShot(50, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* a : menu->actions())
                    if (!a->isSeparator())
                        shown.append(a->text());
                menu->close();
            }
        });
        // visualRect() answers in viewport coordinates, so the event goes to the viewport and the
        // global position is mapped from it, not from the list.
        const QPoint at = list->visualRect(row).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &event);
        return shown;
    }

    // Finds the row by the entry's own name, which can differ from the text drawn for it, and
    // presses Return on it as the current row. It does not wait for the listing that follows. An
    // unknown name fails the test but does not end it.
    void openRow(const QString& name)
    {
        QTreeView* list = pane()->remotePane()->list();
        RemoteEntryModel* model = pane()->remotePane()->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            if (model->entryAt(r).name == name) {
                list->setCurrentIndex(model->index(r, 0));
                QTest::keyClick(list, Qt::Key_Return);
                return;
            }
        }
        ADD_FAILURE() << "no row " << name.toStdString();
    }

    // The order of these members matters: env is built from lib, state from env and view from
    // state. They are destroyed in reverse, so the window goes before the state it shows, and the
    // library outlives its users.
    QTemporaryDir home;
    NativeLib lib;
    WorkspaceTestEnvironment env{lib};
    WorkspaceState state{env, appSessionKinds()};
    WorkspaceView view{state};

private:
    QByteArray m_oldHome;
};

// Adds a running sshd and a folder tree whose top level has four entries: alpha, Sub, A.bin and
// b.txt. The row counts of 4 in the tests, and of 5 where one more folder is made, come from here.
class SftpBrowser : public FileBrowserThroughTheApp
{
protected:
    void SetUp() override
    {
        FileBrowserThroughTheApp::SetUp();
        // start() answers with the reason it could not run, or an empty text on success.
        // GTEST_SKIP leaves SetUp and the test body is not run, so a machine without a usable sshd
        // skips instead of failing.
        if (const QString why = sshd.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        // QTemporaryDir creates its folder for the owner alone; this opens it for reading and
        // entering by others. It comes before the change of owner, after which an ordinary process
        // could no longer change the mode.
        QFile::setPermissions(tree.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                               QFile::ExeOther);
        ASSERT_TRUE(QDir(tree.path()).mkpath(QStringLiteral("Sub/deeper")));
        ASSERT_TRUE(QDir(tree.path()).mkpath(QStringLiteral("alpha")));
        // The sizes are picked for their texts: 1536 / 1024 gives "1.50 KB", 10 gives "10.0 B" and
        // 100 gives "100 B", three significant digits each time.
        writeBytes(tree.filePath(QStringLiteral("b.txt")), 1536);
        writeBytes(tree.filePath(QStringLiteral("A.bin")), 10);
        writeBytes(tree.filePath(QStringLiteral("Sub/inner.txt")), 100);
        giveToTestUser(tree.path());
    }

    SshdPeer sshd;
    QTemporaryDir tree;
};

TEST_F(SftpBrowser, FirstContactAsksTrustsListsAndNavigatesIntoAFolderAndUp)
{
    // The session is opened with no key on record, so its listing waits for the answer to the host
    // key prompt given below.
    auto s = open(host(ConnectionKind::Sftp, sshd.port(), QStringLiteral("Loopback sftp")));
    ASSERT_TRUE(pane()) << "the file browser is the session's view";
    const QString prompt = answerHostKeyPrompt(true);
    EXPECT_TRUE(prompt.startsWith(QStringLiteral("Trust this host key?"))) << prompt.toStdString();
    EXPECT_TRUE(prompt.contains(QStringLiteral("First time connecting to ") + sshd.hostKeyId()));
    ASSERT_TRUE(listed(s));
    EXPECT_EQ(s->status(), ConnectionStatus::Connected)
        << browser(s).state().remoteError.value_or("").toStdString();
    // Accepting the prompt both records the server's fingerprint under its id and saves the known
    // hosts once.
    EXPECT_EQ(env.known.value(sshd.hostKeyId()), sshd.hostKeyFingerprint());
    EXPECT_EQ(env.knownHostsSaves, 1);
    EXPECT_EQ(pane()->connectionLog()->shownText(), QStringLiteral("SFTP listing is not logged yet."));

    // The local pane lists the user's folder.
    LocalEntryModel* local = pane()->localPane()->model();
    // The local listing arrives on its own schedule, so it is awaited apart from the remote one.
    // Folders come first, hence projects before notes.txt, and 2048 bytes read as "2.00 KB".
    ASSERT_TRUE(waitUntil([&] { return local->rowCount() == 2; }));
    EXPECT_EQ(local->index(0, 0).data().toString(), QStringLiteral("projects"));
    EXPECT_EQ(local->index(1, 0).data().toString(), QStringLiteral("notes.txt"));
    EXPECT_EQ(local->index(1, 1).data().toString(), QStringLiteral("2.00 KB"));

    typePath(tree.path());
    ASSERT_TRUE(shownAt(tree.path(), 4)) << remoteRows().join(QLatin1Char(',')).toStdString();
    // Folders first, then files, each group ordered without regard to case: a plain comparison of
    // characters would put "Sub" before "alpha".
    EXPECT_EQ(remoteRows(), (QStringList{"alpha|Folder", "Sub|Folder", "A.bin|10.0 B", "b.txt|1.50 KB"}));
    EXPECT_EQ(browser(s).state().remotePath, tree.path());
    // The time column shows the server's time of the file.
    const QString shownTime = pane()->remotePane()->model()->index(2, 1).data().toString();
    // A full time such as "2024-03-01 09:05" has 10 + 1 + 5 = 16 characters; the dash shown for an
    // unknown time has one. The length is checked because the value itself depends on when the
    // test runs.
    EXPECT_EQ(shownTime.size(), 16) << shownTime.toStdString();

    openRow(QStringLiteral("Sub"));
    ASSERT_TRUE(waitUntil(
        [&] {
            return remoteRows() == QStringList{"deeper|Folder", "inner.txt|100 B"};
        },
        15000))
        << remoteRows().join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(browser(s).state().remotePath, tree.path() + QStringLiteral("/Sub"));

    // "Up" is found as the first tool button among the pane's children, so a tool button created
    // before it would be clicked instead.
    QTest::mouseClick(pane()->remotePane()->findChildren<QToolButton*>().first(), Qt::LeftButton); // "Up"
    // Sub has two rows and its parent four, so the count is enough to tell that the parent's
    // listing has arrived.
    ASSERT_TRUE(waitUntil([&] { return remoteRows().size() == 4; }, 15000));
    EXPECT_EQ(browser(s).state().remotePath, tree.path());
    EXPECT_EQ(env.knownHostsSaves, 1); // trusted once, never asked again
}

TEST_F(SftpBrowser, DecliningTheKeyShowsWhyAndStoresNothing)
{
    auto s = open(host(ConnectionKind::Sftp, sshd.port(), QStringLiteral("Declined")));
    answerHostKeyPrompt(false);
    // A declined key ends the attempt, so listed() turns true here with the session in error.
    ASSERT_TRUE(listed(s));
    EXPECT_EQ(s->status(), ConnectionStatus::Error);
    EXPECT_EQ(browser(s).state().remoteError,
              QStringLiteral("The server's host key was not trusted, so nothing was sent to it."));
    // The state and the pane are checked apart: the first shows that the reason was kept, the
    // second that the user can read it.
    EXPECT_EQ(pane()->remotePane()->body()->shownText(),
              QStringLiteral("The server's host key was not trusted, so nothing was sent to it."));
    EXPECT_TRUE(env.known.isEmpty());
}

TEST_F(SftpBrowser, AChangedKeyAsksToUpdateIt)
{
    // A different fingerprint stored under the server's id before opening makes the host a known
    // one whose key does not match, which leads to the "changed" prompt instead of the
    // first-contact one.
    env.known.insert(sshd.hostKeyId(), QStringLiteral("SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU"));
    auto s = open(host(ConnectionKind::Sftp, sshd.port(), QStringLiteral("Changed")));
    const QString prompt = answerHostKeyPrompt(true);
    EXPECT_TRUE(prompt.startsWith(QStringLiteral("Host key changed"))) << prompt.toStdString();
    // The end of the prompt text holds its button and its default, so this pins Cancel as the
    // default choice when a key has changed.
    EXPECT_TRUE(prompt.endsWith(QStringLiteral("[Update key] default Cancel")));
    ASSERT_TRUE(listed(s));
    EXPECT_EQ(s->status(), ConnectionStatus::Connected);
    EXPECT_EQ(env.known.value(sshd.hostKeyId()), sshd.hostKeyFingerprint());
}

TEST_F(SftpBrowser, AFolderWhoseNameIsNotUtf8OnTheServerSaysWhyItCannotBeOpened)
{
    // The name is built as bytes because 0xff is not valid anywhere in UTF-8 and could not pass
    // through a QString unchanged. The 0x1b byte adds an escape character, to check how control
    // characters are drawn.
    const QByteArray raw = QFile::encodeName(tree.path()) + QByteArray("/bad\xff\x1b[1mname");
    ASSERT_EQ(::mkdir(raw.constData(), 0755), 0);
    // The new folder was made after the fixture handed the tree over, so the owner has to be set
    // again.
    giveToTestUser(tree.path());
    // With the right key already on record no prompt appears, so the test has none to answer.
    env.known.insert(sshd.hostKeyId(), sshd.hostKeyFingerprint());
    auto s = open(host(ConnectionKind::Sftp, sshd.port(), QStringLiteral("Odd names")));
    ASSERT_TRUE(listed(s));
    typePath(tree.path());
    ASSERT_TRUE(shownAt(tree.path(), 5)) << remoteRows().join(QLatin1Char(',')).toStdString();
    // Drawn with its control character shown, never acted on.
    EXPECT_TRUE(remoteRows().contains(QStringLiteral("bad\ufffd\u241b[1mname|Folder")))
        << remoteRows().join(QLatin1Char(',')).toStdString();
    // The entry's name holds the real escape character, while the row draws it as the visible
    // symbol U+241B. The lookup goes by the name, so the two literals differ on purpose.
    openRow(QStringLiteral("bad\ufffd\x1b[1mname"));
    ASSERT_TRUE(waitUntil([&] { return browser(s).state().remoteError.has_value(); }, 15000));
    EXPECT_TRUE(browser(s).state().remoteError->contains(
        QStringLiteral("is not valid UTF-8 on the server; it cannot be "
                       "opened from here.")))
        << browser(s).state().remoteError->toStdString();
    // The failed folder does not keep the previous folder's rows: the five entries seen above are
    // gone once the error is set.
    EXPECT_TRUE(remoteRows().isEmpty());
}

// A folder opened right after another: the older listing answers last and changes nothing, so the
// pane ends on the newer folder's entries under its path.
TEST_F(SftpBrowser, AListingOvertakenByANewerOneChangesNothingWhenItAnswersLast)
{
    env.known.insert(sshd.hostKeyId(), sshd.hostKeyFingerprint());
    HeldListingApi api(lib.api());
    // Set before the session opens, so its listings go through the wrapper around the real
    // library.
    env.apiOverride = &api;
    // The wrapper is a local while env belongs to the fixture and outlives it. The guard is
    // declared after the wrapper and so runs first, and env is never left pointing at a destroyed
    // object.
    const auto restore = qScopeGuard([&] { env.apiOverride = nullptr; });
    auto s = open(host(ConnectionKind::Sftp, sshd.port(), QStringLiteral("Two folders")));
    ASSERT_TRUE(listed(s));
    const QString older = tree.path() + QStringLiteral("/Sub");
    const QString newer = tree.path();
    // Set after the first listing is done, so that one passes freely and the listing of Sub is the
    // one held.
    api.heldPath = older;
    // Both navigations are started without waiting in between; awaiting the first would hang,
    // since its reply is held until release.
    env.spawn(browser(s).navigation().goToPath(older));
    env.spawn(browser(s).navigation().goToPath(newer));
    // The held count proves that the older request really is waiting. Without it the release could
    // come before the request, and the late answer would not be put to the test.
    ASSERT_TRUE(shownAt(newer, 4) && waitUntil([&] { return api.held == 1; }, 15000))
        << remoteRows().join(QLatin1Char(',')).toStdString();
    api.release.start(0);
    ASSERT_TRUE(waitUntil([&] { return api.delivered == 1; }, 15000));
    // Lets work queued by the late reply run before the checks, which would otherwise pass simply
    // by looking too early.
    QCoreApplication::processEvents();
    // Had the late reply been applied, the rows would be those of Sub: deeper and inner.txt.
    EXPECT_EQ(remoteRows(), (QStringList{"alpha|Folder", "Sub|Folder", "A.bin|10.0 B", "b.txt|1.50 KB"}))
        << remoteRows().join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(browser(s).state().remotePath, newer);
    EXPECT_FALSE(browser(s).state().remoteLoading);
    EXPECT_FALSE(browser(s).state().remoteError);
    EXPECT_EQ(s->status(), ConnectionStatus::Connected);
}

// A typed path whose listing is overtaken by a folder that fails: the typed path is not taken back
// over the newer folder, and no "Could not open" is said for it.
TEST_F(SftpBrowser, ATypedPathOvertakenByAFailingFolderIsNotTakenBack)
{
    env.known.insert(sshd.hostKeyId(), sshd.hostKeyFingerprint());
    HeldListingApi api(lib.api());
    env.apiOverride = &api;
    const auto restore = qScopeGuard([&] { env.apiOverride = nullptr; });
    auto s = open(host(ConnectionKind::Sftp, sshd.port(), QStringLiteral("Typed then gone")));
    ASSERT_TRUE(listed(s));
    const QString typed = tree.path() + QStringLiteral("/Sub");
    api.heldPath = typed;
    env.spawn(browser(s).navigation().goToPath(typed));
    // The typed listing must be under way before the next folder is opened, or there would be
    // nothing to overtake.
    ASSERT_TRUE(waitUntil([&] { return api.held == 1; }, 15000));
    // Resolved against the typed path although its listing has not answered yet, so the target is
    // ".../Sub/missing": navigation moves the path first and lists afterwards.
    env.spawn(browser(s).navigation().openFolder(QStringLiteral("missing")));
    const QString missing = typed + QStringLiteral("/missing");
    ASSERT_TRUE(waitUntil([&] { return browser(s).state().remoteError.has_value(); }, 15000));
    api.release.start(0);
    ASSERT_TRUE(waitUntil([&] { return api.delivered == 1; }, 15000));
    // A message that must not appear cannot be waited for, so the event loop gets 20 turns in
    // which a wrong step back or log line could show up.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    // The failing folder was opened, not typed, so its path stays in place along with its error.
    EXPECT_EQ(browser(s).state().remotePath, missing);
    EXPECT_TRUE(browser(s).state().remoteError.has_value());
    for (const RecordedLog& log : env.logs)
        EXPECT_FALSE(log.message.startsWith(QStringLiteral("Could not open"))) << log.message.toStdString();
}

// An SFTP session cannot delete: its rows offer no Delete and its selection no "Delete selected";
// an FTP session's rows do.
TEST_F(SftpBrowser, OffersNoDeleteWhereItCannotDelete)
{
    auto s = open(host(ConnectionKind::Sftp, sshd.port(), QStringLiteral("Loopback sftp")));
    answerHostKeyPrompt(true);
    ASSERT_TRUE(listed(s));
    typePath(tree.path());
    ASSERT_TRUE(shownAt(tree.path(), 4));
    // A file offers Download and Edit, a folder does not; neither has Delete in an SFTP session.
    EXPECT_EQ(rowMenu(QStringLiteral("b.txt")), (QStringList{"Download", "Edit", "Properties"}));
    EXPECT_EQ(rowMenu(QStringLiteral("alpha")), QStringList{"Properties"});
    browser(s).navigation().toggleSelected(tree.path() + QStringLiteral("/b.txt"));
    // Wait for the selection count to show first. A hidden delete button proves nothing until the
    // controls for a selection are on screen.
    ASSERT_TRUE(waitUntil([&] { return pane()->remotePane()->selectedCount()->isVisible(); }));
    EXPECT_FALSE(pane()->remotePane()->deleteSelectedButton()->isVisible());
}

// A key that the master key does not open is said once, not by every call, and the session goes
// on with the password alone.
TEST_F(SftpBrowser, ALockedKeyIsToldOnceAndThePasswordStillSignsIn)
{
    SshKey::Fields key;
    key.id = QStringLiteral("locked-browser-key");
    key.name = QStringLiteral("Locked key");
    // Carries the prefix of an encrypted value but a body that no key opens, so the session finds
    // a key it cannot use.
    key.privateKeyPem = QStringLiteral("velkor-enc-v1|not-opened-by-any-key");
    env.keys = {SshKey(key)};
    // The fields are copied, given the key's id and made into a new host; the password stays in
    // place and is what signs in.
    VaultHost::Fields f = host(ConnectionKind::Sftp, sshd.port(), QStringLiteral("Locked sftp")).fields();
    f.sshKeyId = key.id;
    auto s = open(VaultHost(f));
    answerHostKeyPrompt(true);
    ASSERT_TRUE(listed(s));
    EXPECT_EQ(s->status(), ConnectionStatus::Connected)
        << browser(s).state().remoteError.value_or("").toStdString();
    // Two more listings follow the first one, so a notice repeated by each call would be counted
    // more than once below.
    typePath(tree.path());
    ASSERT_TRUE(shownAt(tree.path(), 4));
    openRow(QStringLiteral("Sub"));
    ASSERT_TRUE(waitUntil([&] { return remoteRows().size() == 2; }, 15000));
    qsizetype told = 0;
    for (const RecordedLog& log : env.logs)
        told += log.message.startsWith(lockedKeyNotice()) ? 1 : 0;
    EXPECT_EQ(told, 1);
}

// Adds a running vsftpd whose start folder holds docs, Alpha.txt and zeta.bin, three rows in all.
// FTP has no host key, so its tests go straight from open() to listed().
class FtpBrowser : public FileBrowserThroughTheApp
{
protected:
    void SetUp() override
    {
        FileBrowserThroughTheApp::SetUp();
        if (const QString why = vsftpd.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        vsftpd.addFile(QStringLiteral("docs/readme.md"), QByteArray(300, 'r'));
        vsftpd.addFile(QStringLiteral("zeta.bin"), QByteArray(5000, 'z'));
        vsftpd.addFile(QStringLiteral("Alpha.txt"), QByteArray(12, 'a'));
        // Called after the files are added; a test that adds more calls it again before listing
        // them.
        vsftpd.handOver();
    }
    VsftpdPeer vsftpd;
};

TEST_F(FtpBrowser, ListsWithTheConversationLogNavigatesAndTakesBackAMissingTypedPath)
{
    auto s = open(host(ConnectionKind::Ftp, vsftpd.port(), QStringLiteral("Loopback ftp")));
    ASSERT_TRUE(listed(s));
    EXPECT_EQ(s->status(), ConnectionStatus::Connected)
        << browser(s).state().remoteError.value_or("").toStdString();
    // 5000 / 1024 is 4.8828, shown as "4.88 KB". The session starts in the server's default
    // folder, with "." as its path.
    EXPECT_EQ(remoteRows(), (QStringList{"docs|Folder", "Alpha.txt|12.0 B", "zeta.bin|4.88 KB"}));
    const QString log = pane()->connectionLog()->shownText();
    EXPECT_TRUE(log.contains(QStringLiteral("230"))) << log.toStdString(); // the server's login reply

    openRow(QStringLiteral("docs"));
    ASSERT_TRUE(waitUntil([&] { return remoteRows() == QStringList{"readme.md|300 B"}; }, 15000))
        << remoteRows().join(QLatin1Char(',')).toStdString();
    // The start path "." joined with "docs" gives "./docs"; the path stays relative to the login
    // folder.
    EXPECT_EQ(browser(s).state().remotePath, QStringLiteral("./docs"));

    // Typed path that is not there: listed, taken back, and the toast says why in short.
    typePath(QStringLiteral("/no/such/folder"));
    ASSERT_TRUE(waitUntil([&] { return SnackBar::current(pane()) != nullptr; }, 15000));
    // The toast names the path and keeps the server's reason.
    EXPECT_TRUE(SnackBar::current(pane())->message().startsWith(
        QStringLiteral("Could not open \"/no/such/folder\": ")))
        << SnackBar::current(pane())->message().toStdString();
    // A typed path that fails is undone completely: the old path and rows are back and no error
    // stays in the state, so the toast is the one place in the pane that tells of it.
    EXPECT_EQ(browser(s).state().remotePath, QStringLiteral("./docs"));
    EXPECT_EQ(remoteRows(), QStringList{"readme.md|300 B"});
    EXPECT_FALSE(browser(s).state().remoteError);

    QTest::mouseClick(pane()->remotePane()->findChildren<QToolButton*>().first(), Qt::LeftButton); // "Up"
    ASSERT_TRUE(waitUntil([&] { return remoteRows().size() == 3; }, 15000));
    // The parent of "./docs" is ".", so going up returns to the start folder and not to the
    // server's root.
    EXPECT_EQ(browser(s).state().remotePath, QStringLiteral("."));
}

TEST_F(FtpBrowser, RowsOfferDelete)
{
    auto s = open(host(ConnectionKind::Ftp, vsftpd.port(), QStringLiteral("Loopback ftp")));
    ASSERT_TRUE(listed(s));
    EXPECT_EQ(rowMenu(QStringLiteral("zeta.bin")), (QStringList{"Download", "Edit", "Delete", "Properties"}));
    EXPECT_EQ(rowMenu(QStringLiteral("docs")), (QStringList{"Delete", "Properties"}));
}

TEST_F(FtpBrowser, EachSessionKeepsItsOwnFolderErrorSelectionAndScroll)
{
    // Three digits padded with zeros give f000.txt to f079.txt, enough rows to make the list
    // scroll.
    for (int i = 0; i < 80; ++i)
        vsftpd.addFile(QStringLiteral("many/f%1.txt").arg(i, 3, 10, QLatin1Char('0')), "x");
    vsftpd.handOver();
    // A session whose server refuses: its error line is its own.
    auto refused = open(host(ConnectionKind::Ftp, 1, QStringLiteral("Refused")));
    ASSERT_TRUE(listed(refused));
    ASSERT_TRUE(browser(refused).state().remoteError);
    // In the server's or the system's words, with the failure's kind kept.
    EXPECT_FALSE(browser(refused).state().remoteError->contains(QStringLiteral("backend")));
    EXPECT_EQ(browser(refused).state().remoteErrorKind, ErrorKind::Network);
    // The connection log's first line must tell of the failure even though no conversation with a
    // server took place.
    EXPECT_TRUE(
        browser(refused).state().connectionLog.value(0).startsWith(QStringLiteral("FTP listing failed: ")));

    // The session opened last is the one shown, so pane() and remoteRows() now speak of this one.
    auto good = open(host(ConnectionKind::Ftp, vsftpd.port(), QStringLiteral("Good")));
    ASSERT_TRUE(listed(good));
    // An empty folder of another session never shows the refused session's failure.
    // Dropped on purpose, as the pane starts it: the rows show what came of it.
    static_cast<void>(browser(good).navigation().goToPath(QStringLiteral("many")));
    ASSERT_TRUE(waitUntil([&] { return remoteRows().size() == 80; }, 15000));
    EXPECT_FALSE(browser(good).state().remoteError);
    // Selection goes by path. One entry of 80 gives "1 selected" and a partly checked select-all
    // box further down.
    browser(good).navigation().toggleSelected(browser(good).state().remoteEntries.at(3).path);
    // Kept across both tab switches below, so the test relies on the same pane and list serving
    // each session in turn.
    QScrollBar* bar = pane()->remotePane()->list()->verticalScrollBar();
    // With nothing to scroll, half of the maximum would be 0 and the later comparison would hold
    // without any position being restored.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();

    // Tabs follow the order of opening: 0 is the refused session, 1 the good one.
    state.selectSessionTab(0);
    // Wait until the pane is bound to the other session; checks made earlier would read the
    // previous one's widgets.
    ASSERT_TRUE(waitUntil([&] { return pane()->browser() == &browser(refused); }));
    EXPECT_EQ(pane()->remotePane()->body()->shownText(), *browser(refused).state().remoteError);
    EXPECT_EQ(pane()->remotePane()->selectAllBox()->checkState(), Qt::Unchecked);

    state.selectSessionTab(1);
    ASSERT_TRUE(waitUntil([&] { return pane()->browser() == &browser(good); }));
    EXPECT_EQ(browser(good).state().remotePath, QStringLiteral("many"));
    EXPECT_EQ(remoteRows().size(), 80);
    EXPECT_EQ(pane()->remotePane()->selectedCount()->text(), QStringLiteral("1 selected"));
    EXPECT_EQ(pane()->remotePane()->selectAllBox()->checkState(), Qt::PartiallyChecked);
    // The scroll position may settle later than the switch of session, so it is awaited, not read
    // at once.
    ASSERT_TRUE(waitUntil([&] { return bar->value() == scrolled; })) << bar->value() << " vs " << scrolled;

    // A view built again shows the same session as it was left.
    FileBrowserPane again;
    again.resize(1000, 700);
    again.show();
    // This pane stands outside the workspace view and has shown no session before, so the rows and
    // the selection it shows come from the session itself and not from a widget's memory.
    again.showSession(good);
    EXPECT_EQ(again.remotePane()->model()->rowCount(), 80);
    EXPECT_EQ(again.remotePane()->selectedCount()->text(), QStringLiteral("1 selected"));
}

TEST_F(FtpBrowser, ABlockedListingNeverReachesTheServer)
{
    // Set before the session opens, so even the first listing meets the block.
    env.tunnelBlock =
        QStringLiteral("This connection is set to \u201cRequire App Tunnel\u201d, but the App Tunnel is "
                       "not connected.");
    auto s = open(host(ConnectionKind::Ftp, vsftpd.port(), QStringLiteral("Gated")));
    // The browser's gate tells the block's reason and the way out as a toast; no dialog opens.
    const QString told = *env.tunnelBlock +
                         QStringLiteral(" Connect the App Tunnel in the App Tunnel section, then try again.");
    ASSERT_TRUE(waitUntil([&] { return SnackBar::current(pane()) != nullptr; }, 15000));
    EXPECT_EQ(SnackBar::current(pane())->message(), told);
    // Checked after the toast has appeared, when a dialog for the same block would have had its
    // chance to open.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible() && w->windowTitle() == QStringLiteral("Connection blocked"));
    ASSERT_TRUE(listed(s));
    EXPECT_EQ(s->status(), ConnectionStatus::Error);
    EXPECT_EQ(browser(s).state().remoteError, told);
    EXPECT_EQ(pane()->remotePane()->body()->shownText(), told);
    // No conversation was recorded on the client's side, and the next check finds no login on the
    // server's side either.
    EXPECT_TRUE(browser(s).state().connectionLog.isEmpty());
    EXPECT_FALSE(vsftpd.log().contains("LOGIN")) << vsftpd.log().toStdString();
    // The log line names the policy, the host's title and its address with the port, so a blocked
    // attempt can be traced to its host.
    EXPECT_TRUE(env.hasLog(QStringLiteral("Blocked by App Tunnel policy (requireButNotConnected): Gated "
                                          "127.0.0.1:%1")
                               .arg(vsftpd.port())));
}

} // namespace
} // namespace velkor::test
