/*
 * Checks which session a macro is recorded from or replayed on, and what the user and the log are
 * told about it. Sessions are opened through the workspace, text is sent to their terminals, and
 * stopping a recording turns the captured text into the macro's new body. The active session, the
 * focused pane of a split group and the recorded session can be three different things, and
 * several tests set them apart on purpose. The last test builds its own state, because the stored
 * macro list has to be unreadable before anything loads.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "TestHome.h"
#include "app/MacroOperations.h"
#include "platform/terminal/Terminal.h"
#include "sessions/WorkspaceState.h"
#include "sessions/macros/MacroRecording.h"
#include "sessions/macros/MacroRecordingChip.h"
#include "support/TestSupport.h"
#include "widgets/ElidedLabel.h"
#include "widgets/IconButton.h"
#include "widgets/SnackBar.h"

// The macro operations on the real home state with sessions whose connections fail (no native
// side): which session a replay and a recording take, and what they log and say.

namespace velkor::test {
namespace {

// The order of the members matters: state is built from home, and ops refers to state and window,
// so each must be declared after what it uses and is destroyed before it.
class MacroOperationsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        state.start();
        // The list is set only after loading has finished. A load that ended later could replace
        // these macros, and changes to a list that is not loaded are refused, as the last test
        // shows.
        ASSERT_TRUE(waitUntil([&] { return state.vault().macrosState().loaded; }));
        state.vault().setMacros({deploy, unnamed});
        window.resize(800, 600);
    }
    void openSession(ConnectionKind kind, const QString& title)
    {
        VaultHost::Fields f;
        f.id = title;
        f.title = title;
        f.kind = kind;
        f.host = QStringLiteral("127.0.0.1");
        f.port = 1;
        f.username = QStringLiteral("me");
        await(state.workspaceSlice().workspace().connectNewSession(VaultHost(f)));
    }
    // Messages of one kind in the order of the log, so a test can compare the whole list and
    // notice an extra entry as well as a missing one.
    QStringList logsOf(LogKind kind) const
    {
        QStringList out;
        for (const LogEntry& e : home.log.logs()) {
            if (e.kind() == kind)
                out.append(e.message());
        }
        return out;
    }
    // An empty string stands for no snack bar, so tests can compare texts without a null check.
    QString snack()
    {
        SnackBar* bar = SnackBar::current(&window);
        return bar ? bar->message() : QString();
    }

    TestHome home;
    HomePageState state{home.dependencies()};
    QWidget window;
    MacroOperations ops{state, &window};
    const Macro deploy{
        {.id = QStringLiteral("m1"), .name = QStringLiteral("Deploy"), .body = QStringLiteral("ls\n")}};
    // The empty name tests the substitutes: the log writes "(unnamed)" and the chip shows "Macro".
    const Macro unnamed{{.id = QStringLiteral("m2"), .name = QString(), .body = QStringLiteral("pwd\n")}};
};

TEST_F(MacroOperationsTest, OnlyAnActiveSshSessionRecordsOrReplays)
{
    openSession(ConnectionKind::Telnet, QStringLiteral("router"));
    // With a Telnet session active, a replay does nothing and leaves no log entry, while a
    // recording is refused with a message.
    ops.runMacro(deploy);
    EXPECT_TRUE(logsOf(LogKind::MacroRun).isEmpty());
    await(ops.startMacroRecording(deploy));
    EXPECT_FALSE(state.macroRecording().isRecording());
    EXPECT_EQ(snack(), QStringLiteral("Open an SSH session in Workspace to record macros."));
    EXPECT_TRUE(logsOf(LogKind::MacroRecord).isEmpty());

    // The Telnet session stays open; the new SSH session is the active one and so the one that is
    // used.
    openSession(ConnectionKind::Ssh, QStringLiteral("box"));
    await(ops.startMacroRecording(deploy));
    ASSERT_TRUE(state.macroRecording().isRecording());
    EXPECT_EQ(state.macroRecording().sessionId(), state.workspaceSlice().workspace().activeSession()->id());
    EXPECT_EQ(state.vault().selectedMacroId(), QStringLiteral("m1"));
    // A replay goes past the terminal's input: the recording does not take it.
    ops.runMacro(deploy);
    EXPECT_EQ(logsOf(LogKind::MacroRun),
              QStringList{QStringLiteral("Ran macro: Deploy on box (me@127.0.0.1:1).")});
    EXPECT_TRUE(state.macroRecording().buffer().isEmpty());
    await(ops.stopMacroRecording());
    // An empty recording leaves the macro's body as it was and adds no entry to the log, where
    // only the start is found.
    EXPECT_EQ(snack(), QStringLiteral("Macro recording was empty."));
    EXPECT_EQ(state.vault().macros().first().body(), QStringLiteral("ls\n"));
    EXPECT_EQ(logsOf(LogKind::MacroRecord),
              QStringList{QStringLiteral("Started macro recording: Deploy on box (me@127.0.0.1:1).")});
}

TEST_F(MacroOperationsTest, RecordingTakesTheRecordedSessionNotTheActiveOne)
{
    openSession(ConnectionKind::Ssh, QStringLiteral("one"));
    // Kept because the next openSession() makes another session the active one.
    const auto recorded = state.workspaceSlice().workspace().activeSession();
    await(ops.startMacroRecording(deploy));
    openSession(ConnectionKind::Ssh, QStringLiteral("two"));
    ASSERT_NE(state.workspaceSlice().workspace().activeSession(), recorded);
    // Text goes to both terminals while the first is being recorded. A recording that followed the
    // active session would end as "elsewhere\n".
    state.workspaceSlice().workspace().activeSession()->terminal()->sendSequence("elsewhere\r");
    recorded->terminal()->sendSequence("uptime\r");
    await(ops.stopMacroRecording());
    // The terminal is sent a carriage return, but the macro body stores a line feed: "uptime\r"
    // becomes "uptime\n".
    EXPECT_EQ(state.vault().macros().first().body(), QStringLiteral("uptime\n"));
    EXPECT_EQ(state.vault().selectedMacroId(), QStringLiteral("m1"));
}

TEST_F(MacroOperationsTest, PausingAnUnnamedRecordingAndItsChip)
{
    // The pause button is wired to ops, so a click takes the same path as in the app and gets
    // logged. The other callback is empty because this test does not use it.
    MacroRecordingChip chip(
        state.macroRecording(), &window, [&] { ops.toggleMacroRecordingPause(); }, [] {});
    // A child widget counts as visible only when its window is shown. Without this the chip would
    // be reported as hidden even during a recording.
    window.show();
    EXPECT_FALSE(chip.isVisible());
    openSession(ConnectionKind::Ssh, QStringLiteral("box"));
    await(ops.startMacroRecording(unnamed));
    EXPECT_TRUE(chip.isVisible());
    EXPECT_EQ(chip.stateText(), QStringLiteral("REC"));
    EXPECT_EQ(chip.nameText(), QStringLiteral("Macro"));
    QTest::mouseClick(chip.pauseButton(), Qt::LeftButton);
    EXPECT_EQ(chip.stateText(), QStringLiteral("PAUSED"));
    QTest::mouseClick(chip.pauseButton(), Qt::LeftButton);
    // mid(1) leaves out the entry for the start, so just the pause and the resume are compared.
    EXPECT_EQ(logsOf(LogKind::MacroRecord).mid(1),
              QStringList({QStringLiteral("Paused macro recording: (unnamed)."),
                           QStringLiteral("Resumed macro recording: (unnamed).")}));
    await(ops.stopMacroRecording());
    EXPECT_FALSE(chip.isVisible());
    EXPECT_EQ(snack(), QStringLiteral("Macro recording was empty."));
}

// A name of 13 characters is shown whole on the chip, in the app's own style and font size.
TEST_F(MacroOperationsTest, TheChipShowsAThirteenCharacterNameWhole)
{
    MacroRecordingChip chip(
        state.macroRecording(), &window, [] {}, [] {});
    // Sets the label font before the window is shown, as the width a name needs depends on it.
    window.setStyleSheet(QStringLiteral("QLabel { font-size: 15px; }"));
    window.show();
    openSession(ConnectionKind::Ssh, QStringLiteral("box"));
    const Macro named({.id = QStringLiteral("m3"), .name = QStringLiteral("Deploy-nginx1"), .body = {}});
    state.vault().setMacros({deploy, unnamed, named});
    await(ops.startMacroRecording(named));
    // Layout changes are carried out by posted events. Before these are handled the label may
    // still have an old width, and isElided() would answer for that.
    QCoreApplication::processEvents();
    ASSERT_TRUE(chip.isVisible());
    auto* name = chip.findChild<ElidedLabel*>();
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("Deploy-nginx1"));
    EXPECT_FALSE(name->isElided()) << name->width();
    // PAUSED takes more room than REC, so this is the tighter case for the name beside it.
    ops.toggleMacroRecordingPause();
    QCoreApplication::processEvents();
    EXPECT_FALSE(name->isElided()) << "also beside the longer PAUSED";
    state.macroRecording().stop();
}

// In a split group a macro records and replays on the pane the user works in (the group's focused
// pane), as snippets do, not on whichever member the active index names.
TEST_F(MacroOperationsTest, InASplitGroupTheFocusedPaneRecordsAndReplays)
{
    openSession(ConnectionKind::Ssh, QStringLiteral("one"));
    const auto first = state.workspaceSlice().workspace().activeSession();
    // Built by hand because openSession() connects a session on its own, while this one has to
    // join the group of the first.
    VaultHost::Fields f;
    f.id = QStringLiteral("two");
    f.title = QStringLiteral("two");
    f.kind = ConnectionKind::Ssh;
    f.host = QStringLiteral("127.0.0.1");
    f.port = 1;
    f.username = QStringLiteral("me");
    await(state.workspaceSlice().workspace().connectSessionInGroup(VaultHost(f), first->groupId()));
    const auto second = state.workspaceSlice().workspace().sessions().last();
    ASSERT_EQ(second->groupId(), first->groupId());
    // Moves the focus to the first pane while the active session stays the second. Only with the
    // two apart can the test tell which of them the operations follow.
    state.workspaceSlice().workspace().setSplitGroupFocus(first->id());
    ASSERT_EQ(state.workspaceSlice().workspace().activeSession(), second)
        << "the active index still names the newest pane";

    await(ops.startMacroRecording(deploy));
    EXPECT_EQ(state.macroRecording().sessionId(), first->id());
    // Both panes get text, and only the focused pane's line may end up in the macro: "uptime\n".
    second->terminal()->sendSequence("elsewhere\r");
    first->terminal()->sendSequence("uptime\r");
    await(ops.stopMacroRecording());
    EXPECT_EQ(state.vault().macros().first().body(), QStringLiteral("uptime\n"));
    ops.runMacro(deploy);
    EXPECT_EQ(logsOf(LogKind::MacroRun),
              QStringList{QStringLiteral("Ran macro: Deploy on one (me@127.0.0.1:1).")});
}

// A macro list that never loaded is not written over: the user is told the change was not saved
// and the log says why; no crash is recorded for it.
TEST(MacroOperationsUnloaded, AChangeThatCannotBeSavedIsToldNotRecordedAsACrash)
{
    TestHome home;
    // Stored before the state is made, so that the first load meets text it cannot read and ends
    // with an error.
    home.preferences.setText(QStringLiteral("macros_v1"), QStringLiteral("{ not a macro list"));
    HomePageState state{home.dependencies()};
    QWidget window;
    window.resize(800, 600);
    MacroOperations ops{state, &window};
    state.start();
    ASSERT_TRUE(waitUntil([&] { return state.vault().macrosState().error.has_value(); }));
    // Counted after the load, so that a report made by the failed load itself is not charged to
    // the recording.
    const qsizetype crashesAfterLoad = home.crashReports.size();
    // Puts a macro into the list in memory only, so that there is something to record into; the
    // stored text stays unreadable.
    state.vault().setMacros(
        {Macro({.id = QStringLiteral("m1"), .name = QStringLiteral("Deploy"), .body = QString()})});
    VaultHost::Fields f;
    f.id = QStringLiteral("box");
    f.title = QStringLiteral("box");
    f.kind = ConnectionKind::Ssh;
    f.host = QStringLiteral("127.0.0.1");
    f.port = 1;
    f.username = QStringLiteral("me");
    await(state.workspaceSlice().workspace().connectNewSession(VaultHost(f)));
    await(ops.startMacroRecording(state.vault().macros().first()));
    state.workspaceSlice().workspace().activeSession()->terminal()->sendSequence("uptime\r");
    // Stopping with "uptime" captured changes the macro and therefore tries to save the list,
    // which is the step that is refused.
    await(ops.stopMacroRecording());

    EXPECT_EQ(home.crashReports.size(), crashesAfterLoad)
        << home.crashReports.join(QLatin1Char('\n')).toStdString();
    SnackBar* bar = SnackBar::current(&window);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->message().startsWith(QStringLiteral("Macro change not saved: Macros are not loaded")))
        << bar->message().toStdString();
    bool logged = false;
    // Looks through the whole log, since other entries may surround this one; the level has to be
    // Error as well as the text matching.
    for (const LogEntry& e : home.log.logs())
        logged = logged || (e.level() == LogLevel::Error &&
                            e.message().startsWith(QStringLiteral("Macro change not saved")));
    EXPECT_TRUE(logged);
    EXPECT_EQ(home.preferences.text(QStringLiteral("macros_v1")), QStringLiteral("{ not a macro list"))
        << "the stored list stays as it was";
}

} // namespace
} // namespace velkor::test
