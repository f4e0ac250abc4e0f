/*
 * Drives macros from the outside with clicks and key events and reads the outcome back from
 * widgets, the in-memory vault, the log and storage. The fixture first needs a running sshd, then
 * openApp stores the host, its trusted key and the macros and starts the application over them;
 * helpers that reach through root work only after that. The first test carries one macro through
 * recording, editing and a replay compared byte by byte. The second checks that a stop with
 * nothing to save, or with no macro left to save into, changes no stored body.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/HomePage.h"
#include "app/HomeWorkspace.h"
#include "app/RootApp.h"
#include "app/Sidebar.h"
#include "app/SidebarItem.h"
#include "core/storage/HostStore.h"
#include "core/storage/MacroStore.h"
#include "peers/SshdPeer.h"
#include "platform/terminal/TerminalView.h"
#include "sessions/AppWorld.h"
#include "sessions/WorkspaceState.h"
#include "sessions/WorkspaceTestEnvironment.h"
#include "sessions/WorkspaceView.h"
#include "sessions/macros/MacroRecording.h"
#include "sessions/macros/MacroRecordingChip.h"
#include "sessions/smart/AutocompletePopup.h"
#include "vault/CardGrid.h"
#include "vault/MacrosPage.h"
#include "vault/RunEditorDialog.h"
#include "widgets/AppCard.h"
#include "widgets/IconButton.h"
#include "widgets/SnackBar.h"

// Macros through the real window against the loopback sshd: recorded from typed keys and an
// accepted suggestion with the floating chip (pause, resume, stop and save), edited in the dialog,
// and replayed into the shell, whose pty (in raw mode) writes the bytes it got to a file.

namespace velkor::test {
namespace {

class HomeMacros : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // start() returns the reason why the daemon cannot run, and an empty text when it runs. A
        // machine without a usable sshd skips the tests, while a failing native library below
        // counts as a failure.
        if (const QString why = sshd.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        const auto r = world.native.init();
        ASSERT_TRUE(r) << r.error().message.toStdString();
    }
    void TearDown() override
    {
        // The window goes first, so that a crash report raised while it shuts down is still
        // counted.
        root.reset();
        EXPECT_TRUE(world.crashReports.isEmpty()) << world.crashReports.join(u'\n').toStdString();
    }

    // Everything is stored before the application is built, because it loads hosts, macros and
    // settings when it starts.
    void openApp(QList<Macro> macros)
    {
        VaultHost::Fields f;
        f.id = QStringLiteral("h-ssh");
        f.title = QStringLiteral("Loopback sshd");
        f.kind = ConnectionKind::Ssh;
        f.host = QStringLiteral("127.0.0.1");
        f.port = sshd.port();
        f.username = SshdPeer::userName();
        f.password = SshdPeer::userPassword();
        const SettingsStore settings = world.settingsStore();
        // With the daemon's key already trusted, the sessions connect without a host key prompt
        // that the tests would have to answer.
        ASSERT_TRUE(await(settings.saveKnownHosts({{sshd.hostKeyId(), sshd.hostKeyFingerprint()}})));
        ASSERT_TRUE(await(HostStore(world.preferences, settings).saveHosts({VaultHost(f)})));
        ASSERT_TRUE(await(MacroStore(world.preferences).saveMacros(macros)));
        root = std::make_unique<RootApp>(world.dependencies());
        root->resize(1400, 900);
        root->start();
        root->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
        // Hosts, macros and settings load independently of each other. The settings bring the
        // trusted keys, so a session must not be opened before they are restored.
        ASSERT_TRUE(waitUntil([&] {
            return home().vault().hostsState().loaded && home().vault().macrosState().loaded &&
                   home().settingsSlice().restored();
        }));
    }

    HomePageState& home() const { return root->homeState(); }
    WorkspaceState& workspace() const { return home().workspaceSlice().workspace(); }
    TerminalView* terminalView() const
    {
        return qobject_cast<WorkspaceView*>(root->homePage()->workspaceView())->sessionView()->terminalView();
    }
    AutocompletePopup* popup() const
    {
        return qobject_cast<WorkspaceView*>(root->homePage()->workspaceView())
            ->sessionView()
            ->autocompletePopup();
    }
    MacroRecordingChip* chip() const { return root->homePage()->findChild<MacroRecordingChip*>(); }
    // Returns null, with a failure recorded, when the page cannot be found. Pending events are run
    // at the end so that work posted by the switch is done before the caller looks up cards.
    MacrosPage* showMacrosPage()
    {
        QTest::mouseClick(root->homePage()->sidebar()->item(SidebarSection::Macros), Qt::LeftButton);
        auto* page = root->homePage()->findChild<MacrosPage*>();
        EXPECT_TRUE(page && waitUntil([&] { return page->isVisible(); }));
        QCoreApplication::processEvents();
        return page;
    }
    AppCard* card(MacrosPage* page, qsizetype row) const
    {
        return qobject_cast<AppCard*>(page->grid()->cardFor(row));
    }
    // The tip changes with the state of the button: the run button reads "Open a session to run"
    // without a session and "Run in active session" with one. Finding it by its tip therefore
    // checks the state too. The card of that row must exist; null means that no button has the
    // tip.
    IconButton* cardButton(MacrosPage* page, qsizetype row, const QString& tip) const
    {
        for (IconButton* b : card(page, row)->findChildren<IconButton*>()) {
            if (b->toolTip() == tip || b->accessibleName() == tip)
                return b;
        }
        return nullptr;
    }
    // The entry's text changes to "Recording…" while a recording runs, so "Record" matches both
    // and callers can use one label throughout. Null means that the menu or the entry is missing.
    QAction* menuEntry(MacrosPage* page, qsizetype row, const QString& label) const
    {
        IconButton* menu = cardButton(page, row, QStringLiteral("Macro actions"));
        if (!menu || !menu->menu())
            return nullptr;
        for (QAction* a : menu->menu()->actions()) {
            if (a->text() == label ||
                (label == QLatin1String("Record") && a->text() == QStringLiteral("Recording…")))
                return a;
        }
        return nullptr;
    }
    // Hidden dialogs can remain among the top-level widgets, hence the check for visibility. After
    // the timeout the result is null.
    RunEditorDialog* openDialog() const
    {
        RunEditorDialog* found = nullptr;
        waitUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* d = qobject_cast<RunEditorDialog*>(w); d && d->isVisible())
                    found = d;
            }
            return found != nullptr;
        });
        return found;
    }
    QString snack() const
    {
        SnackBar* bar = SnackBar::current(root->homePage());
        return bar ? bar->message() : QString();
    }
    // Compares whole messages, so an expected text has to include the user, address and port where
    // the message has them.
    bool hasLog(const QString& message) const
    {
        for (const LogEntry& e : world.log.logs()) {
            if (e.message() == message)
                return true;
        }
        return false;
    }
    QString text(const WorkspaceState::SessionPtr& s) const { return terminalText(*s->terminal()); }
    bool waitForText(const WorkspaceState::SessionPtr& s, const QString& needle)
    {
        return waitUntil([&] { return text(s).contains(needle); }, 15000);
    }
    // Sends key events to the widget instead of bytes to the session, so that suggestions and the
    // recorder take part as they do for a user.
    void typeLine(const QString& line)
    {
        QTest::keyClicks(terminalView(), line);
        QTest::keyClick(terminalView(), Qt::Key_Return);
    }
    // Reads through a store of its own, which tells whether a change was saved and not just made
    // in memory.
    QList<Macro> storedMacros() { return await(MacroStore(world.preferences).loadMacros()).value(); }

    SshdPeer sshd;
    AppWorld world;
    // Declared after world, so that it is destroyed before the stores and the native library it
    // works with.
    std::unique_ptr<RootApp> root;
};

TEST_F(HomeMacros, RecordedWithTheChipEditedAndReplayedSendsTheSameBytes)
{
    // The old body shows that a recording replaces the text: after the stop the macro holds
    // exactly the recorded lines, without "old".
    openApp({Macro(
        {.id = QStringLiteral("m1"), .name = QStringLiteral("Deploy"), .body = QStringLiteral("old\n")})});
    MacrosPage* page = showMacrosPage();
    ASSERT_TRUE(page);
    ASSERT_TRUE(card(page, 0));
    EXPECT_FALSE(cardButton(page, 0, QStringLiteral("Open a session to run"))->isEnabled());

    // Without an SSH session there is nothing to record.
    QTest::mouseClick(card(page, 0), Qt::LeftButton);
    EXPECT_EQ(home().vault().selectedMacroId(), QStringLiteral("m1"));
    // trigger() does nothing on a disabled action, so the message below also shows that the entry
    // was enabled at this point.
    menuEntry(page, 0, QStringLiteral("Record"))->trigger();
    EXPECT_EQ(snack(), QStringLiteral("Open an SSH session in Workspace to record macros."));
    EXPECT_FALSE(home().macroRecording().isRecording());

    home().workspaceSlice().openSession(home().vault().hosts().first());
    ASSERT_TRUE(waitUntil([&] { return !workspace().sessions().isEmpty(); }));
    auto s = workspace().sessions().first();
    ASSERT_TRUE(waitUntil([&] { return s->status() == ConnectionStatus::Connected; }, 20000));
    // The echoed command line shows the sum unevaluated, so "ready-2" can come only from the
    // shell. Seeing it means that the shell is reading input before the recording starts.
    typeLine(QStringLiteral("echo ready-$((1+1))"));
    ASSERT_TRUE(waitForText(s, QStringLiteral("\nready-2")));

    page = showMacrosPage();
    ASSERT_TRUE(cardButton(page, 0, QStringLiteral("Run in active session"))->isEnabled());
    ASSERT_TRUE(menuEntry(page, 0, QStringLiteral("Record"))->isEnabled());
    menuEntry(page, 0, QStringLiteral("Record"))->trigger();
    ASSERT_TRUE(home().macroRecording().isRecording());
    EXPECT_TRUE(
        hasLog(QStringLiteral("Started macro recording: Deploy on Loopback sshd (velkortest@127.0.0.1:%1).")
                   .arg(sshd.port())));
    ASSERT_TRUE(chip() && chip()->isVisible());
    EXPECT_EQ(chip()->stateText(), QStringLiteral("REC"));
    EXPECT_EQ(chip()->nameText(), QStringLiteral("Deploy"));
    // The chip floats over the top bar's free middle, not over the page (or the panes) below it.
    QWidget* pageArea = root->homePage()->workspaceView()->parentWidget();
    // geometry() is relative to the chip's parent, so the page area is mapped into that same
    // coordinate system before the two rectangles are compared.
    const QRect pageRect(pageArea->mapTo(chip()->parentWidget(), QPoint()), pageArea->size());
    EXPECT_FALSE(chip()->geometry().intersects(pageRect));
    EXPECT_EQ(menuEntry(page, 0, QStringLiteral("Record"))->text(), QStringLiteral("Recording…"));
    EXPECT_FALSE(menuEntry(page, 0, QStringLiteral("Record"))->isEnabled());
    EXPECT_TRUE(page->stopButton()->isVisible());

    home().navigation().selectTab(HomeTab::Workspace);
    ASSERT_TRUE(waitUntil([&] { return terminalView()->isVisible(); }));
    // "ech", the suggestion "echo" accepted with the right arrow, then the rest typed.
    QTest::keyClicks(terminalView(), QStringLiteral("ech"));
    ASSERT_TRUE(waitUntil([&] { return popup()->isVisible(); }));
    // Checked before the arrow key, which accepts this first suggestion.
    EXPECT_EQ(popup()->suggestions().first(), QStringLiteral("echo"));
    // The accepted suggestion is recorded as text: "ech" becomes "echo" in the expected body, with
    // no trace of the arrow key.
    QTest::keyClick(terminalView(), Qt::Key_Right);
    typeLine(QStringLiteral(" rec-$((6*7))"));
    ASSERT_TRUE(waitForText(s, QStringLiteral("\nrec-42")));

    // One button both pauses and resumes; its tip tells which of the two the next click does.
    QTest::mouseClick(chip()->pauseButton(), Qt::LeftButton);
    EXPECT_EQ(chip()->stateText(), QStringLiteral("PAUSED"));
    EXPECT_EQ(chip()->pauseButton()->toolTip(), QStringLiteral("Start / Resume"));
    EXPECT_TRUE(hasLog(QStringLiteral("Paused macro recording: Deploy.")));
    // Typed while paused, this line still has to reach the shell, which its output proves, yet it
    // must be absent from the body expected after the stop.
    typeLine(QStringLiteral("echo paused-$((1+2))"));
    ASSERT_TRUE(waitForText(s, QStringLiteral("\npaused-3")));
    QTest::mouseClick(chip()->pauseButton(), Qt::LeftButton);
    EXPECT_EQ(chip()->stateText(), QStringLiteral("REC"));
    EXPECT_TRUE(hasLog(QStringLiteral("Resumed macro recording: Deploy.")));
    typeLine(QStringLiteral("echo two"));
    // The echoed command line holds "two" as well, but after a space. The leading line feed makes
    // sure that the output line is meant.
    ASSERT_TRUE(waitForText(s, QStringLiteral("\ntwo")));

    QTest::mouseClick(chip()->stopButton(), Qt::LeftButton);
    // Return is kept as a line feed in the body, while the replay further down sends it as a
    // carriage return.
    const QString recorded = QStringLiteral("echo rec-$((6*7))\necho two\n");
    ASSERT_TRUE(waitUntil([&] { return home().vault().macros().first().body() == recorded; }))
        << home().vault().macros().first().body().toStdString();
    EXPECT_FALSE(chip()->isVisible());
    EXPECT_FALSE(home().macroRecording().isRecording());
    EXPECT_TRUE(hasLog(QStringLiteral("Saved macro recording: Deploy.")));
    // Storage is polled apart from the vault's list, since the saved copy may follow later. The
    // check for an empty list protects first().
    ASSERT_TRUE(
        waitUntil([&] { return !storedMacros().isEmpty() && storedMacros().first().body() == recorded; }));

    // Edited in the dialog: one more line after the recorded ones.
    page = showMacrosPage();
    EXPECT_FALSE(page->stopButton()->isVisible());
    menuEntry(page, 0, QStringLiteral("Edit"))->trigger();
    RunEditorDialog* dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Edit macro"));
    EXPECT_EQ(dialog->bodyField()->toPlainText(), recorded);
    // The recorded body ends with a line feed, so the cursor lands on an empty last line and the
    // new command does not join "echo two".
    dialog->bodyField()->moveCursor(QTextCursor::End);
    QTest::keyClicks(dialog->bodyField(), QStringLiteral("echo edited-$((2+3))"));
    QTest::keyClick(dialog->bodyField(), Qt::Key_Return);
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    const QString edited = recorded + QStringLiteral("echo edited-$((2+3))\n");
    ASSERT_TRUE(waitUntil([&] { return home().vault().macros().first().body() == edited; }));
    EXPECT_TRUE(hasLog(QStringLiteral("Edited macro: Deploy.")));

    // The pty in raw mode hands on every byte as it came: carriage returns stay carriage returns.
    QTemporaryDir out(QStringLiteral("/tmp/velkor-macro-XXXXXX"));
    // A temporary folder is open to its owner alone. The remote shell runs as the login user of
    // the sshd and needs write and execute rights to create the file in it.
    QFile::setPermissions(out.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner | QFileDevice::WriteOther |
                                          QFileDevice::ExeOther | QFileDevice::ReadOther);
    const QString file = out.filePath(QStringLiteral("replayed"));
    // The edited body with each line feed turned into a carriage return: 18, 9 and 21 bytes, 48 in
    // all.
    const QByteArray expected = QByteArrayLiteral("echo rec-$((6*7))\recho two\recho edited-$((2+3))\r");
    home().navigation().selectTab(HomeTab::Workspace);
    ASSERT_TRUE(waitUntil([&] { return terminalView()->isVisible(); }));
    // Once "armed-25" appears, raw mode is on and head takes exactly 48 bytes, so the macro's
    // lines land in the file instead of being run by the shell. If fewer bytes came, head would
    // keep waiting and "done-9" would not be printed.
    typeLine(
        QStringLiteral("stty raw -echo; echo armed-$((5*5)); head -c %1 > %2; stty sane; echo done-$((3*3))")
            .arg(expected.size())
            .arg(file));
    // Bytes that came before the raw mode would have had their carriage returns turned into line feeds.
    ASSERT_TRUE(waitForText(s, QStringLiteral("armed-25")));
    page = showMacrosPage();
    QTest::mouseClick(cardButton(page, 0, QStringLiteral("Run in active session")), Qt::LeftButton);
    EXPECT_TRUE(hasLog(
        QStringLiteral("Ran macro: Deploy on Loopback sshd (velkortest@127.0.0.1:%1).").arg(sshd.port())));
    // Printed after head has ended, so the file is complete when it is read below.
    ASSERT_TRUE(waitForText(s, QStringLiteral("done-9"))) << text(s).toStdString();
    QFile replayed(file);
    ASSERT_TRUE(replayed.open(QIODevice::ReadOnly));
    EXPECT_EQ(replayed.readAll(), expected);
}

// The refusals at the stop: nothing typed, and a macro deleted while it was being recorded into
// (the recording runs on until then).
TEST_F(HomeMacros, EmptyRecordingAndDeletedMacroSaveNothing)
{
    // Two macros, so that the failed recording into the second can be shown to leave the first
    // alone.
    openApp(
        {Macro({.id = QStringLiteral("m1"), .name = QStringLiteral("Keep"), .body = QStringLiteral("ls\n")}),
         Macro(
             {.id = QStringLiteral("m2"), .name = QStringLiteral("Temp"), .body = QStringLiteral("pwd\n")})});
    home().workspaceSlice().openSession(home().vault().hosts().first());
    ASSERT_TRUE(waitUntil([&] { return !workspace().sessions().isEmpty(); }));
    auto s = workspace().sessions().first();
    ASSERT_TRUE(waitUntil([&] { return s->status() == ConnectionStatus::Connected; }, 20000));

    MacrosPage* page = showMacrosPage();
    // A session is open here, so the missing selection is what keeps the entry disabled; its tip
    // says so.
    EXPECT_FALSE(menuEntry(page, 0, QStringLiteral("Record"))->isEnabled()) << "not selected yet";
    EXPECT_EQ(menuEntry(page, 0, QStringLiteral("Record"))->toolTip(),
              QStringLiteral("Click this macro's card first to record into it."));
    QTest::mouseClick(card(page, 0), Qt::LeftButton);
    ASSERT_TRUE(menuEntry(page, 0, QStringLiteral("Record"))->isEnabled());
    EXPECT_EQ(menuEntry(page, 0, QStringLiteral("Record"))->toolTip(), QStringLiteral("Record"));
    menuEntry(page, 0, QStringLiteral("Record"))->trigger();
    ASSERT_TRUE(home().macroRecording().isRecording());
    // This stop uses the page's button and the later one the chip's, which covers both controls.
    QTest::mouseClick(page->stopButton(), Qt::LeftButton);
    EXPECT_EQ(snack(), QStringLiteral("Macro recording was empty."));
    // An empty recording must not replace the body with an empty text.
    EXPECT_EQ(home().vault().macros().first().body(), QStringLiteral("ls\n"));

    QTest::mouseClick(card(page, 1), Qt::LeftButton);
    menuEntry(page, 1, QStringLiteral("Record"))->trigger();
    ASSERT_TRUE(home().macroRecording().isRecording());
    home().navigation().selectTab(HomeTab::Workspace);
    ASSERT_TRUE(waitUntil([&] { return terminalView()->isVisible(); }));
    // Something has to be typed, or the stop would be refused as empty before the missing macro
    // mattered.
    typeLine(QStringLiteral("echo gone-$((4*4))"));
    ASSERT_TRUE(waitForText(s, QStringLiteral("\ngone-16")));
    page = showMacrosPage();
    menuEntry(page, 1, QStringLiteral("Delete"))->trigger();
    ConfirmDialog* confirm = nullptr;
    // The lambda keeps the dialog it finds, so confirm is set once the wait succeeds.
    ASSERT_TRUE(waitUntil([&] { return (confirm = openConfirmDialog()) != nullptr; }));
    EXPECT_EQ(confirm->windowTitle(), QStringLiteral("Delete macro?"));
    QTest::mouseClick(confirm->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return home().vault().macros().size() == 1; }));
    EXPECT_TRUE(hasLog(QStringLiteral("Deleted macro: Temp.")));
    EXPECT_TRUE(home().macroRecording().isRecording());
    QTest::mouseClick(chip()->stopButton(), Qt::LeftButton);
    EXPECT_EQ(snack(), QStringLiteral("Selected macro no longer exists."));
    EXPECT_EQ(home().vault().macros().size(), 1);
    // The typed line must not end up in the macro that is left over.
    EXPECT_EQ(home().vault().macros().first().body(), QStringLiteral("ls\n"));
}

} // namespace
} // namespace velkor::test
