// Literals in the checks read as UTF-8 texts here.
#undef QT_NO_CAST_FROM_ASCII
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include "core/ManualClock.h"
#include "files/ExternalEditing.h"
#include "files/FileBrowserPane.h"
#include "files/FileBrowserSession.h"
#include "files/FileSessionDriver.h"
#include "files/FileSessionKinds.h"
#include "files/FileTransfers.h"
#include "files/RemoteFilePane.h"
#include "files/SshFilePanel.h"
#include "files/SshFilePanelSession.h"
#include "files/TransferQuestions.h"
#include "peers/SshdPeer.h"
#include "peers/VsftpdPeer.h"
#include "sessions/SessionKind.h"
#include "sessions/SessionView.h"
#include "sessions/WorkspaceState.h"
#include "sessions/WorkspaceTestEnvironment.h"
#include "sessions/WorkspaceView.h"
#include "sessions/terminal/TerminalSessionKinds.h"
#include "widgets/ConfirmDialog.h"
#include "widgets/FormatBytes.h"

// Remote files edited in a real editor command against the real native library, a real sshd and
// a real vsftpd. The editor is a small script that saves the file as editors do (in place, or a
// new file renamed over it) each time the test hands it a new text; the watch's time runs on a
// manual clock, so the grace and the debounce are steps of the test, not waits.

namespace velkor::test {
namespace {

// The editor's side of a protocol of files in the control folder. It writes its pid and the path
// it was given, then waits for 1.cmd, 2.cmd and so on: the first line is the mode, the rest the
// text to save. After each save it leaves N.done. The path is moved into place as a whole, so the
// test cannot read half of it. A new editor counts from 1 again.
const char* const editorScript = R"(#!/bin/sh
file="$1"
ctl="$VELKOR_TEST_EDITOR_CONTROL"
echo $$ > "$ctl/pid"
printf '%s' "$file" > "$ctl/opened.tmp" && mv "$ctl/opened.tmp" "$ctl/opened"
n=1
while :; do
  if [ -f "$ctl/$n.cmd" ]; then
    mode=$(head -n 1 "$ctl/$n.cmd")
    case "$mode" in
      inplace) tail -n +2 "$ctl/$n.cmd" > "$file" ;;
      rename) tail -n +2 "$ctl/$n.cmd" > "$file.swp" && mv "$file.swp" "$file" ;;
      quit) exit 0 ;;
    esac
    rm -f "$ctl/$n.cmd"
    touch "$ctl/$n.done"
    n=$((n + 1))
  fi
  sleep 0.05
done
)";

// An absent file reads as "<missing>", so that a check can tell it from an empty one.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Runs the app's workspace view on a manual clock and starts the editor script through the editor
// setting. A test connects a session, calls startEditing, then alternates save with
// questionAfterSave and answers the dialogs by clicking.
class ExternalEditThroughTheApp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto r = lib.init();
        ASSERT_TRUE(r) << r.error().message.toStdString();
        addTerminalSessionKinds(kinds);
        addFileSessionKinds(kinds, clock);
        // The SSH kind is wrapped with the file panel and given the same manual clock, so editing
        // from the panel follows the test's time as well.
        kinds.add(ConnectionKind::Ssh, withSshFilePanel(makeSshSessionKind(), clock));
        const QString editor = tools.filePath(QStringLiteral("editor.sh"));
        QFile f(editor);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(editorScript);
        // Closed before the file is made executable and run, so the shell finds the whole script.
        f.close();
        QFile::setPermissions(editor, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_TRUE(QDir(tools.path()).mkdir(QStringLiteral("ctl")));
        m_control = tools.filePath(QStringLiteral("ctl"));
        // The editor is a child process and finds the control folder through the environment it
        // inherits.
        qputenv("VELKOR_TEST_EDITOR_CONTROL", m_control.toUtf8());
        // The blanks around the path must be trimmed by the app, or no editor would start.
        env.editorPath = QStringLiteral("  ") + editor + QStringLiteral("  ");
        view.resize(1300, 800);
        view.show();
    }
    // The script loops without end, so it is stopped here, before the destructor of tools removes
    // its control folder.
    void TearDown() override { stopEditor(); }

    // Only the editor this test started, by the pid it wrote.
    void stopEditor()
    {
        const QByteArray pid = readAll(m_control + QStringLiteral("/pid")).trimmed();
        // No pid file means that no editor came up, as when the test was skipped; nothing is
        // signalled then.
        if (!pid.isEmpty() && pid != "<missing>")
            ::kill(static_cast<pid_t>(pid.toLongLong()), SIGTERM);
    }

    VaultHost host(ConnectionKind kind, quint16 port) const
    {
        VaultHost::Fields f;
        f.id = QStringLiteral("edit-host");
        f.title = QStringLiteral("Edited");
        f.kind = kind;
        f.host = QStringLiteral("127.0.0.1");
        f.port = port;
        // The same account serves the SSH, SFTP and FTP tests.
        f.username = SshdPeer::userName();
        f.password = SshdPeer::userPassword();
        return VaultHost(f);
    }

    // Hands the editor its next save and waits until it made it.
    void save(const char* mode, const QByteArray& text)
    {
        // The number must match the script's own count: the first save writes 1.cmd. As m_saves is
        // not set back when another editor starts, save works just with the first editor of a
        // test.
        const QString cmd = m_control + QLatin1Char('/') + QString::number(++m_saves);
        QFile f(cmd + QStringLiteral(".tmp"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(mode) + '\n' + text);
        f.close();
        // Renamed when complete, because the script polls for the .cmd name and would otherwise
        // read a command half written.
        ASSERT_TRUE(QFile::rename(cmd + QStringLiteral(".tmp"), cmd + QStringLiteral(".cmd")));
        // This proves that the file was changed, not that the watcher has noticed it; callers wait
        // for that separately.
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(cmd + QStringLiteral(".done")); }, 10000));
    }

    // Moves the watch's time on until a question comes up; none when it does not within many polls.
    ConfirmDialog* questionAfterSave()
    {
        ConfirmDialog* dialog = nullptr;
        waitUntil(
            [&] {
                // The clock moves in small steps between looks, so a file notice that arrives late
                // still gets its debounce time. The 15000 below limits the real wait. A question
                // that is already open is returned at once, so the previous one must be closed
                // first.
                clock.advanceMs(250);
                return (dialog = openConfirmDialog()) != nullptr;
            },
            15000);
        return dialog;
    }

    // The edited file is on the server already: the upload path asks before replacing it; "Overwrite
    // this session" answers the later saves too.
    static void allowOverwrite(const QString& name)
    {
        OverwriteDialog* box = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                // The box is a window of its own and not a child the view could be searched for,
                // so it is found by type, visibility and title.
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* b = qobject_cast<OverwriteDialog*>(w);
                        b && b->isVisible() &&
                        b->windowTitle() == QStringLiteral("Overwrite existing files?"))
                        box = b;
                return box != nullptr;
            },
            20000));
        EXPECT_TRUE(box->text().contains(name)) << box->text().toStdString();
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == QStringLiteral("Overwrite this session")) {
                QTest::mouseClick(b, Qt::LeftButton);
                // Leaves right after the click, since the click closes the box whose buttons are
                // being walked.
                return;
            }
        }
        ADD_FAILURE() << "no Overwrite this session";
    }

    static QString dialogText(ConfirmDialog* dialog)
    {
        // The title comes first and each label on a new line, so a check with startsWith tests the
        // title.
        QString shown = dialog->windowTitle();
        for (QLabel* label : dialog->findChildren<QLabel*>())
            shown += QLatin1Char('\n') + label->text();
        return shown;
    }

    // Starts editing through the pane's row action and waits for the editor to have the copy.
    QString startEditing(RemoteFilePane* pane, ExternalEditing* editing, const RemoteEntry& entry)
    {
        // The spy is set up before the request, so a start that happens at once is not missed.
        QSignalSpy started(editing, &ExternalEditing::editStarted);
        Q_EMIT pane->editRequested(entry);
        // A plain check instead of ASSERT, which cannot be used in a function that returns a
        // value. The empty path tells the caller to stop.
        if (!waitUntil([&] { return started.count() == 1; }, 20000))
            return {};
        const QString local = started.at(0).at(1).toString();
        EXPECT_TRUE(waitUntil([&] {
            // Compared with this edit's path, because the file from an earlier editor may still be
            // there. Waiting for it also ensures that the script has reached its loop.
            return readAll(m_control + QStringLiteral("/opened")) == local.toUtf8();
        })) << "the editor got the copy's path as its one argument";
        return local;
    }

    // Saves twice, each change asked for, uploaded to the opened file and verified.
    void saveTwiceAndUpload(ExternalEditing* editing, const std::function<QByteArray()>& remoteContent,
                            const QString& remotePath)
    {
        QSignalSpy messages(editing, &ExternalEditing::message);
        QSignalSpy ignored(editing, &ExternalEditing::noticeIgnored);
        QSignalSpy skipped(editing, &ExternalEditing::uploadSkipped);

        // Within the grace after the copy was written: the notice is not taken for a save.
        save("inplace", "written right after opening\n");
        // Waits until the watcher's notice has been seen and dropped; moving the clock earlier
        // could push it past the grace.
        ASSERT_TRUE(waitUntil([&] { return ignored.count() > 0; }));
        clock.advanceMs(ExternalEditing::debounceMs);
        EXPECT_EQ(openConfirmDialog(), nullptr) << "no question for a notice inside the grace";
        // With the debounce step above this adds up to exactly graceMs, so the saves that follow
        // count.
        clock.advanceMs(ExternalEditing::graceMs - ExternalEditing::debounceMs);

        const struct
        {
            const char* mode;
            QByteArray text;
        } saves[] = {{"rename", "the first saved version\n"}, {"inplace", "second save, a little longer\n"}};
        int verified = 0;
        for (const auto& s : saves) {
            SCOPED_TRACE(s.mode);
            save(s.mode, s.text);
            ConfirmDialog* question = questionAfterSave();
            ASSERT_TRUE(question);
            const QString shown = dialogText(question);
            EXPECT_TRUE(shown.startsWith(QStringLiteral("Upload changes?"))) << shown.toStdString();
            EXPECT_TRUE(shown.contains(QStringLiteral("\n\nUpload to:\n") + remotePath))
                << shown.toStdString();
            EXPECT_EQ(question->cancelButton()->text(), QStringLiteral("Not now"));
            EXPECT_EQ(question->actionButton()->text(), QStringLiteral("Upload"));
            QTest::mouseClick(question->actionButton(), Qt::LeftButton);
            // Asked for the first upload alone: the answer given there covers the rest of the
            // session.
            if (verified == 0)
                allowOverwrite(remotePath.section(QLatin1Char('/'), -1));
            ASSERT_TRUE(waitUntil([&] { return remoteContent() == s.text; }, 20000))
                << remoteContent().toStdString();
            ++verified;
            ASSERT_TRUE(waitUntil(
                [&] {
                    int n = 0;
                    // Other messages are passed over here, and the count must equal the number of
                    // saves, so a report from the previous round does not satisfy this one.
                    for (const auto& m : messages)
                        n += m.at(0).toString() == QStringLiteral("Upload verified successfully.") ? 1 : 0;
                    return n == verified;
                },
                20000));
        }

        // A save while the question of the previous one is open: no second upload runs beside it,
        // and the one that runs takes the newest text.
        save("inplace", "third\n");
        ConfirmDialog* question = questionAfterSave();
        ASSERT_TRUE(question);
        // Made before the open question is answered. The copy is read when the upload starts, so
        // the one answer sends this text and not "third".
        save("rename", "fourth, saved while asked\n");
        ASSERT_TRUE(waitUntil(
            [&] {
                clock.advanceMs(250);
                // The skipped signal shows that the second change was noticed and turned away;
                // without this wait the check for one dialog could pass too early.
                return skipped.count() > 0;
            },
            15000));
        int open = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            open += qobject_cast<ConfirmDialog*>(w) && w->isVisible() ? 1 : 0;
        EXPECT_EQ(open, 1);
        QTest::mouseClick(question->actionButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return remoteContent() == "fourth, saved while asked\n"; }, 20000));
        // Counts messages of every kind: two from the loop and one from here make three, so an
        // extra error or notice would fail the test.
        ASSERT_TRUE(waitUntil([&] { return messages.size() == verified + 1; }, 20000));
        EXPECT_EQ(messages.last().at(0).toString(), QStringLiteral("Upload verified successfully."));
    }

    // Declared in order of use: the kinds hold the clock, env uses lib, state uses env and kinds,
    // and view uses state. Destruction runs the other way, so nothing outlives what it refers to.
    ManualClock clock;
    SessionKindRegistry kinds;
    QTemporaryDir tools;
    NativeLib lib;
    WorkspaceTestEnvironment env{lib};
    WorkspaceState state{env, kinds};
    WorkspaceView view{state};

private:
    QString m_control;
    // The number of the last command handed to the editor.
    int m_saves = 0;
};

TEST_F(ExternalEditThroughTheApp, AnSftpFileSavedTwiceIsUploadedAfterEachSaveAndVerified)
{
    SshdPeer sshd;
    // A machine where the server cannot be started skips the test instead of failing it.
    if (const QString why = sshd.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir tree(QStringLiteral("/tmp/velkor-edit-XXXXXX"));
    // A temporary folder is private to its creator. It is opened for reading and entering, so it
    // can be listed after its owner changes below.
    QFile::setPermissions(tree.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadOther | QFile::ExeOther);
    const QString remote = tree.filePath(QStringLiteral("notes.txt"));
    {
        QFile f(remote);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("as it was on the server\n");
    }
    // The server works as the test user, who must own the file to replace it.
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), SshdPeer::userName(), tree.path()});

    await(state.connectNewSession(host(ConnectionKind::Sftp, sshd.port())));
    const auto s = state.sessions().last();
    // A non-empty answer means that the host key question did appear and was accepted; the
    // connection does not finish without it.
    ASSERT_FALSE(answerHostKeyPrompt(true).isEmpty());
    FileBrowserSession& browser = qobject_cast<FileSessionDriver*>(&s->driver())->browser();
    ASSERT_TRUE(waitUntil(
        [&] { return s->status() == ConnectionStatus::Connected && !browser.state().remoteLoading; }, 20000));
    await(browser.navigation().goToPath(tree.path()));
    // A copy of the entry, as the browser's list can be replaced by a later listing.
    std::optional<RemoteEntry> entry;
    for (const RemoteEntry& e : browser.state().remoteEntries)
        if (e.name == QStringLiteral("notes.txt"))
            entry = e;
    ASSERT_TRUE(entry);

    ExternalEditing* editing = ExternalEditing::of(browser);
    ASSERT_TRUE(editing);
    auto* pane = view.sessionView()->findChild<FileBrowserPane*>();
    ASSERT_TRUE(pane);
    const QString local = startEditing(pane->remotePane(), editing, *entry);
    ASSERT_FALSE(local.isEmpty());
    // The copy already holds the server's content when the editor gets it.
    EXPECT_EQ(readAll(local), "as it was on the server\n");
    EXPECT_TRUE(env.hasLog(QStringLiteral("Editing ") + entry->path));

    saveTwiceAndUpload(
        editing, [&] { return readAll(remote); }, entry->path);
    // Every save went through the session's uploads, one at a time: the transfers panel lists it.
    ASSERT_EQ(browser.transfers().transfers().size(), 1);
    EXPECT_EQ(browser.transfers().transfers().first().name, QStringLiteral("notes.txt"));
    EXPECT_TRUE(browser.transfers().transfers().first().success);

    // Editing the same file again ends the first edit session and removes its copy.
    const QString firstFolder = QFileInfo(local).absolutePath();
    // The old editor is stopped first: it polls the same control folder, and the new one
    // overwrites the pid file, after which the old one could no longer be found.
    stopEditor();
    const QString again = startEditing(pane->remotePane(), editing, *entry);
    ASSERT_FALSE(again.isEmpty());
    EXPECT_NE(QFileInfo(again).absolutePath(), firstFolder);
    EXPECT_FALSE(QFileInfo::exists(firstFolder)) << "the ended edit session's copy is removed";
    // The second edit fetches the file anew, so it starts from what the last upload left there.
    EXPECT_EQ(readAll(again), "fourth, saved while asked\n");
}

TEST_F(ExternalEditThroughTheApp, AnFtpFileSavedTwiceIsUploadedAfterEachSaveAndVerified)
{
    VsftpdPeer vsftpd;
    if (const QString why = vsftpd.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // The file is added before the folder is handed over to the server and before the session
    // connects, so the first listing shows it.
    const QString remote = vsftpd.addFile(QStringLiteral("readme.md"), "ftp text\n");
    vsftpd.handOver();

    await(state.connectNewSession(host(ConnectionKind::Ftp, vsftpd.port())));
    // FTP has no host key, so there is no prompt to answer, and the file lies in the folder the
    // session opens in, so no navigation is needed.
    const auto s = state.sessions().last();
    FileBrowserSession& browser = qobject_cast<FileSessionDriver*>(&s->driver())->browser();
    ASSERT_TRUE(waitUntil(
        [&] { return s->status() == ConnectionStatus::Connected && !browser.state().remoteLoading; }, 20000));
    std::optional<RemoteEntry> entry;
    for (const RemoteEntry& e : browser.state().remoteEntries)
        if (e.name == QStringLiteral("readme.md"))
            entry = e;
    ASSERT_TRUE(entry);
    ExternalEditing* editing = ExternalEditing::of(browser);
    ASSERT_TRUE(editing);
    auto* pane = view.sessionView()->findChild<FileBrowserPane*>();
    ASSERT_TRUE(pane);
    const QString local = startEditing(pane->remotePane(), editing, *entry);
    ASSERT_FALSE(local.isEmpty());
    EXPECT_EQ(readAll(local), "ftp text\n");
    saveTwiceAndUpload(
        editing, [&] { return readAll(remote); }, entry->path);
}

// From the SSH side panel: a name the local copy cannot carry goes back under the name it had, and
// characters a command shell would read reach the editor as they are.
TEST_F(ExternalEditThroughTheApp, AFileWithAColonFromTheSshPanelGoesBackToTheFileThatWasOpened)
{
    SshdPeer sshd;
    if (const QString why = sshd.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // Placed in the user's home because the panel is not navigated here; the file has to be in the
    // folder it lists first.
    const QString remote =
        QStringLiteral("/home/") + SshdPeer::userName() + QStringLiteral("/edit:me & $(touch x) %PATH%.txt");
    {
        QFile f(remote);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("colon\n");
    }
    QProcess::execute(QStringLiteral("chown"), {SshdPeer::userName(), remote});
    // This file is not in a temporary folder, so its removal is tied to the scope, which also
    // covers an ASSERT that leaves the test early.
    struct Cleanup
    {
        QString path;
        ~Cleanup() { QFile::remove(path); }
    } cleanup{remote};

    await(state.connectNewSession(host(ConnectionKind::Ssh, sshd.port())));
    const auto s = state.sessions().last();
    ASSERT_FALSE(answerHostKeyPrompt(true).isEmpty());
    ASSERT_TRUE(waitUntil([&] { return s->status() == ConnectionStatus::Connected; }, 20000));
    SshFilePanelSession* panel = SshFilePanel::panelOf(*s);
    ASSERT_TRUE(panel);
    // The panel is opened by its button, as a user would, and shows its first listing after that.
    QTest::mouseClick(view.sessionView()->toolbar()->folderButton(), Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return panel->state().remoteListed && !panel->state().remoteLoading; }, 20000));
    std::optional<RemoteEntry> entry;
    for (const RemoteEntry& e : panel->state().remoteEntries)
        if (e.name == QStringLiteral("edit:me & $(touch x) %PATH%.txt"))
            entry = e;
    ASSERT_TRUE(entry);
    ExternalEditing* editing = ExternalEditing::of(*panel);
    ASSERT_TRUE(editing);
    auto* sidePanel = qobject_cast<SshFilePanel*>(view.sessionView()->currentSidePanel());
    ASSERT_TRUE(sidePanel);
    const QString local = startEditing(sidePanel->pane(), editing, *entry);
    ASSERT_FALSE(local.isEmpty());
    // The colon alone is replaced. The blanks, the ampersand, the dollar and percent signs stay,
    // so startEditing has already shown that they reached the editor unchanged.
    EXPECT_EQ(QFileInfo(local).fileName(), QStringLiteral("edit_me & $(touch x) %PATH%.txt"));

    QSignalSpy messages(editing, &ExternalEditing::message);
    QSignalSpy ended(editing, &ExternalEditing::uploadEnded);
    // Ends the grace period, so that the next save is taken as one.
    clock.advanceMs(ExternalEditing::graceMs);
    save("rename", "colon, edited\n");
    ConfirmDialog* question = questionAfterSave();
    ASSERT_TRUE(question);
    QTest::mouseClick(question->actionButton(), Qt::LeftButton);
    allowOverwrite(entry->name);
    // Read under the original name, with the colon: the upload must go to the opened file's path
    // and not to one built from the copy's name.
    ASSERT_TRUE(waitUntil([&] { return readAll(remote) == "colon, edited\n"; }, 20000));
    // The edit went through the panel's uploads: its strip shows it (its report may come just after
    // the bytes landed).
    EXPECT_TRUE(waitUntil([&] { return panel->transfers().transfers().size() == 1; }, 20000))
        << panel->transfers().transfers().size();
    ASSERT_TRUE(waitUntil([&] { return !messages.isEmpty(); }, 20000));
    EXPECT_EQ(messages.last().at(0).toString(), QStringLiteral("Upload verified successfully."));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(remote).absolutePath() +
                                   QStringLiteral("/edit_me & $(touch x) %PATH%.txt")))
        << "nothing is left under the copy's name";

    // Saved empty: asked twice, and "Cancel" at the warning leaves the server's file as it was.
    save("inplace", "");
    question = questionAfterSave();
    ASSERT_TRUE(question);
    // No overwrite question is expected after this click, since the earlier answer holds for the
    // session.
    QTest::mouseClick(question->actionButton(), Qt::LeftButton);
    ConfirmDialog* warning = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        warning = openConfirmDialog();
        // The title is checked because the first question may still be visible for a moment after
        // the click.
        return warning && warning->windowTitle() == QStringLiteral("Warning: Empty file");
    }));
    const QString shown = dialogText(warning);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Warning: Empty file"))) << shown.toStdString();
    EXPECT_EQ(warning->actionButton()->text(), QStringLiteral("Upload Empty File"));
    // Taken before the click, so that the end waited for belongs to this attempt; uploadEnded also
    // comes for one that was called off.
    const int before = ended.size();
    QTest::mouseClick(warning->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return ended.size() > before; }));
    EXPECT_EQ(openConfirmDialog(), nullptr);
    EXPECT_EQ(readAll(remote), "colon, edited\n");

    // Closing the session ends its edit sessions: the copy is removed.
    state.closeSessionPane(s->id());
    // The whole folder must go, not just the file in it.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(local).absolutePath()));
}

// A file above the size limit is asked about first; either way the copy is streamed from the server
// into the local file and arrives whole.
TEST_F(ExternalEditThroughTheApp, ALargeFileIsAskedAboutAndStreamedIntoTheCopyWhole)
{
    SshdPeer sshd;
    if (const QString why = sshd.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir tree(QStringLiteral("/tmp/velkor-edit-XXXXXX"));
    QFile::setPermissions(tree.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadOther | QFile::ExeOther);
    const QString remote = tree.filePath(QStringLiteral("big.log"));
    // Above the limit by three chunks and 17 bytes, so the copy takes several reads and has to
    // handle a size that is no round number.
    QByteArray content(ExternalEditing::askAboveBytes + 3 * ExternalEditing::chunkBytes + 17,
                       Qt::Uninitialized);
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>('a' + (i * 7 + i / 4099) % 26);
    {
        QFile f(remote);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(content), content.size());
    }
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), SshdPeer::userName(), tree.path()});

    await(state.connectNewSession(host(ConnectionKind::Sftp, sshd.port())));
    const auto s = state.sessions().last();
    ASSERT_FALSE(answerHostKeyPrompt(true).isEmpty());
    FileBrowserSession& browser = qobject_cast<FileSessionDriver*>(&s->driver())->browser();
    ASSERT_TRUE(waitUntil(
        [&] { return s->status() == ConnectionStatus::Connected && !browser.state().remoteLoading; }, 20000));
    await(browser.navigation().goToPath(tree.path()));
    std::optional<RemoteEntry> entry;
    for (const RemoteEntry& e : browser.state().remoteEntries)
        if (e.name == QStringLiteral("big.log"))
            entry = e;
    ASSERT_TRUE(entry);
    // Makes sure that the listing shows the full size, which is the figure the question must name.
    ASSERT_EQ(entry->sizeBytes, content.size());
    ExternalEditing* editing = ExternalEditing::of(browser);
    ASSERT_TRUE(editing);
    auto* pane = view.sessionView()->findChild<FileBrowserPane*>();
    ASSERT_TRUE(pane);
    QSignalSpy started(editing, &ExternalEditing::editStarted);

    // Declined: nothing is read or opened.
    Q_EMIT pane->remotePane()->editRequested(*entry);
    ConfirmDialog* ask = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (ask = openConfirmDialog()) != nullptr; }, 20000));
    EXPECT_EQ(ask->windowTitle(), QStringLiteral("Edit a large file?"));
    EXPECT_TRUE(dialogText(ask).contains(QStringLiteral("big.log is ") + formatBytes(content.size())))
        << dialogText(ask).toStdString();
    QTest::mouseClick(ask->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return openConfirmDialog() == nullptr; }));
    // Real time, so that an edit wrongly started after "Cancel" would have the chance to show
    // itself.
    QTest::qWait(300);
    EXPECT_EQ(started.count(), 0);
    EXPECT_FALSE(env.hasLog(QStringLiteral("Editing ") + entry->path));

    // Taken: the copy holds every byte, in order.
    Q_EMIT pane->remotePane()->editRequested(*entry);
    ASSERT_TRUE(waitUntil([&] { return (ask = openConfirmDialog()) != nullptr; }, 20000));
    QTest::mouseClick(ask->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return started.count() == 1; }, 60000));
    const QString local = started.at(0).at(1).toString();
    // Compared inside EXPECT_TRUE, so a difference does not print both contents in full.
    EXPECT_TRUE(readAll(local) == content) << "the copy differs from the server's file";
}

// Without an editor set (blanks only), a script is not handed to the system's default application.
TEST_F(ExternalEditThroughTheApp, WithoutAnEditorAScriptIsNotOpenedAtAll)
{
    SshdPeer sshd;
    if (const QString why = sshd.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // Blanks must count as no editor, which leaves the system's default application as the one way
    // to open the file.
    env.editorPath = QStringLiteral("   ");
    await(state.connectNewSession(host(ConnectionKind::Sftp, sshd.port())));
    const auto s = state.sessions().last();
    ASSERT_FALSE(answerHostKeyPrompt(true).isEmpty());
    FileBrowserSession& browser = qobject_cast<FileSessionDriver*>(&s->driver())->browser();
    ASSERT_TRUE(waitUntil(
        [&] { return s->status() == ConnectionStatus::Connected && !browser.state().remoteLoading; }, 20000));
    ExternalEditing* editing = ExternalEditing::of(browser);
    ASSERT_TRUE(editing);
    QSignalSpy messages(editing, &ExternalEditing::message);
    QSignalSpy started(editing, &ExternalEditing::editStarted);
    // The test does not put such a file on the server; the type is judged by the name, and the
    // refusal comes without a read.
    RemoteEntry script{QStringLiteral("deploy.sh"), QStringLiteral("./deploy.sh"), false, 10, 0};
    // Called directly and awaited, so the message is there when the checks run. Exactly one
    // message also rules out a later read error.
    await(editing->editRemoteFile(script));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(
        messages.at(0).at(0).toString().startsWith(QStringLiteral("Files of this type are not opened")));
    EXPECT_EQ(started.size(), 0);
    EXPECT_FALSE(env.hasLog(QStringLiteral("Editing ./deploy.sh")));
}

// The log records each edited file that reached the server, and never one whose upload the user
// called off at the overwrite question.
TEST_F(ExternalEditThroughTheApp, OnlyAnEditThatReachedTheServerIsLoggedAsUploaded)
{
    SshdPeer sshd;
    if (const QString why = sshd.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir tree(QStringLiteral("/tmp/velkor-edit-XXXXXX"));
    QFile::setPermissions(tree.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadOther | QFile::ExeOther);
    const QString remote = tree.filePath(QStringLiteral("log.txt"));
    {
        QFile f(remote);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("before\n");
    }
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), SshdPeer::userName(), tree.path()});
    await(state.connectNewSession(host(ConnectionKind::Sftp, sshd.port())));
    const auto s = state.sessions().last();
    ASSERT_FALSE(answerHostKeyPrompt(true).isEmpty());
    FileBrowserSession& browser = qobject_cast<FileSessionDriver*>(&s->driver())->browser();
    ASSERT_TRUE(waitUntil(
        [&] { return s->status() == ConnectionStatus::Connected && !browser.state().remoteLoading; }, 20000));
    await(browser.navigation().goToPath(tree.path()));
    std::optional<RemoteEntry> entry;
    for (const RemoteEntry& e : browser.state().remoteEntries)
        if (e.name == QStringLiteral("log.txt"))
            entry = e;
    ASSERT_TRUE(entry);
    ExternalEditing* editing = ExternalEditing::of(browser);
    auto* pane = view.sessionView()->findChild<FileBrowserPane*>();
    ASSERT_TRUE(editing && pane);
    ASSERT_FALSE(startEditing(pane->remotePane(), editing, *entry).isEmpty());
    // Past the grace, so the save in the first round already counts.
    clock.advanceMs(ExternalEditing::graceMs);

    const QString uploaded = QStringLiteral("Uploaded edited file: ") + entry->path;
    const auto uploads = [&] {
        int n = 0;
        for (const auto& log : env.logs)
            n += log.message == uploaded && !log.error ? 1 : 0;
        return n;
    };
    QSignalSpy ended(editing, &ExternalEditing::uploadEnded);
    // The two answers in turn, with what the server then holds. logged is the total so far, not
    // the number added in the round: 0 after the cancelled upload, 1 after the accepted one.
    const struct
    {
        const char* answer;
        QByteArray text;
        QByteArray onServer;
        // "Overwrite once" is the last round, so whether a later save would be asked about plays
        // no part here.
        int logged;
    } rounds[] = {{"Cancel", "called off\n", "before\n", 0}, {"Overwrite once", "after\n", "after\n", 1}};
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.answer);
        save("inplace", round.text);
        ConfirmDialog* question = questionAfterSave();
        ASSERT_TRUE(question);
        // Sampled before "Upload" is clicked, so the end of the previous round's upload is not
        // taken for this one.
        const int endedBefore = ended.count();
        QTest::mouseClick(question->actionButton(), Qt::LeftButton);
        // Starts at null in each round; a box kept from the round before would end the wait at
        // once.
        OverwriteDialog* box = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* b = qobject_cast<OverwriteDialog*>(w);
                        b && b->isVisible() &&
                        b->windowTitle() == QStringLiteral("Overwrite existing files?"))
                        box = b;
                return box != nullptr;
            },
            20000));
        for (QAbstractButton* b : box->buttons())
            if (b->text() == QString::fromUtf8(round.answer))
                QTest::mouseClick(b, Qt::LeftButton);
        // The signal ends both outcomes, so the cancelled round needs no fixed wait before the
        // file and the log are checked.
        ASSERT_TRUE(waitUntil([&] { return ended.count() > endedBefore; }, 20000));
        EXPECT_EQ(readAll(remote), round.onServer);
        EXPECT_EQ(uploads(), round.logged);
    }
}

} // namespace
} // namespace velkor::test
