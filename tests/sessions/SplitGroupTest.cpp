/*
 * Drives a WorkspaceState through opening, joining, moving and closing sessions, then checks the
 * session list, each group's label, focus and select-all flag, and the calls a recording native
 * API wrote down. SplitGroups owns the recorder, the environment and the state; SplitView puts a
 * WorkspaceView on that same state, so a test can change the state and look at the widgets, or
 * click a widget and look at the state. Connections are awaited, and effects that arrive through
 * the event loop (dialogs, keyboard focus, border changes, fades) are polled with waitUntil before
 * they are checked. Groups are addressed by the id their sessions carry, and a session's id
 * changes hands when it moves, so tests that follow a group keep a copy of its id.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "core/theme/AppThemeStyle.h"
#include "platform/terminal/TerminalView.h"
#include "sessions/AddToSplitGroupDialog.h"
#include "sessions/RecordingNativeApi.h"
#include "sessions/SessionTabStrip.h"
#include "sessions/SessionToolbar.h"
#include "sessions/SplitGroupView.h"
#include "sessions/SplitPane.h"
#include "sessions/TabOnlyKinds.h"
#include "sessions/WorkspaceState.h"
#include "sessions/WorkspaceTestEnvironment.h"
#include "sessions/WorkspaceView.h"
#include "sessions/rdp/RdpSessionKind.h"
#include "sessions/rdp/RdpView.h"
#include "widgets/AppCard.h"
#include "widgets/ConfirmDialog.h"
#include "widgets/IconButton.h"
#include "widgets/SnackBar.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/ApplyAppTheme.h"
#include "widgets/theme/BuildAppTheme.h"
#include "widgets/theme/Contrast.h"

// Split groups: joining, moving, focus and select-all, the "Add to split group" dialog, running
// snippets into a group, and the split view driven by real mouse and keyboard events.

namespace velkor::test {
namespace {

// Decodes the literal as UTF-8, which the non-ASCII texts below rely on: the "é" of a snippet and
// the "…" of the search placeholder.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

VaultHost makeHost(const QString& id, ConnectionKind kind, int port = 22, const QString& title = {})
{
    VaultHost::Fields f;
    f.id = id;
    f.title = title.isEmpty() ? id : title;
    f.kind = kind;
    f.host = QStringLiteral("127.0.0.1");
    f.port = port;
    f.username = QStringLiteral("me");
    return VaultHost(f);
}

// The open "Add to split group" dialog, if any.
AddToSplitGroupDialog* openSplitDialog()
{
    // A closed dialog can stay a top-level widget until Qt deletes it, so visibility is tested as
    // well as the type. Without that, waiting for the dialog to go away would depend on when it is
    // destroyed.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<AddToSplitGroupDialog*>(w); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// The dialog appears through the event loop, not by the time splitActiveSession returns. The
// result is null when the wait runs out, so callers assert on it before using it.
AddToSplitGroupDialog* waitForSplitDialog()
{
    AddToSplitGroupDialog* dialog = nullptr;
    waitUntil([&] { return (dialog = openSplitDialog()) != nullptr; }, 5000);
    return dialog;
}

// Reads the rows by accessible name, which is the title of the session or host, and keeps their
// order so that a comparison checks the sorting too.
QStringList rowNames(const QList<QAbstractButton*>& rows)
{
    QStringList out;
    for (QAbstractButton* row : rows)
        out << row->accessibleName();
    return out;
}

// Every native call fails (nothing listens on port 1), and the sends are written down: what a
// session of the group was sent, byte for byte.
class SplitGroups : public ::testing::Test
{
protected:
    // Runs after the members are built and before the test body, so the sessions a test opens find
    // the recorder in place of the uninitialised library.
    void SetUp() override { env.apiOverride = &api; }

    // A new session goes to the end of the list as a tab of its own, which is why the last entry
    // is the one just opened.
    WorkspaceState::SessionPtr open(const VaultHost& h)
    {
        await(state.connectNewSession(h));
        return state.sessions().last();
    }

    // Returns the active session, not the last one: a joining session is inserted behind its
    // group's last pane, which can be ahead of other tabs. The count check shows that a session
    // was opened, not where it went, since a full group also makes the list one longer.
    WorkspaceState::SessionPtr join(const VaultHost& h, const QString& groupId)
    {
        const qsizetype before = state.sessions().size();
        await(state.connectSessionInGroup(h, groupId));
        EXPECT_EQ(state.sessions().size(), before + 1);
        return state.activeSession();
    }

    // A group of `count` SSH panes named s1..sN; returns them in list order.
    QList<WorkspaceState::SessionPtr> sshGroup(int count)
    {
        // The first session creates the group and the others join by its id. The newest pane
        // therefore ends up active and focused, which is the starting point of the tests that use
        // this helper.
        QList<WorkspaceState::SessionPtr> members{open(makeHost(s("s1"), ConnectionKind::Ssh, 1))};
        for (int i = 2; i <= count; ++i)
            members << join(makeHost(QStringLiteral("s%1").arg(i), ConnectionKind::Ssh, 1),
                            members.first()->groupId());
        return members;
    }

    // Titles in list order. Panes of a group stand next to each other in that list, so this one
    // comparison shows both membership order and the place among other tabs.
    QStringList titles() const
    {
        QStringList out;
        for (const auto& session : state.sessions())
            out << session->host().title();
        return out;
    }

    // The open bracket is part of the prefix, so the match is on the whole function name and not
    // on a longer name that starts the same way.
    QStringList sends() const { return api.callsTo(s("sshSend(")); }
    // Builds the text the recorder writes for one send. Control characters are escaped there, so a
    // carriage return is passed in as a backslash and an r: "a\\r" in the source, not "a\r".
    QString send(const WorkspaceState::SessionPtr& to, const char* bytes) const
    {
        return QStringLiteral("sshSend(%1, %2)").arg(to->id(), s(bytes));
    }

    // The order of these four members matters. The environment is built from the library and
    // points at the recorder, and the state works on the environment; destruction runs in reverse,
    // so the state goes first and what it uses is still alive.
    RecordingNativeApi api;
    NativeLib lib; // never initialised
    WorkspaceTestEnvironment env{lib};
    WorkspaceState state{env, tabOnlyKinds()};
};

// A third, unrelated tab is opened before B joins. Appending B would give A, Other, B; the
// expected A, B, Other shows that it was inserted behind the group's last pane.
TEST_F(SplitGroups, AHostOpenedInAGroupJoinsAfterItsLastPaneFocusedAndActive)
{
    const auto a = open(makeHost(s("A"), ConnectionKind::Ssh, 1));
    open(makeHost(s("Other"), ConnectionKind::Sftp));
    const auto b = join(makeHost(s("B"), ConnectionKind::Ssh, 1), a->groupId());
    EXPECT_EQ(titles(), (QStringList{s("A"), s("B"), s("Other")}));
    EXPECT_EQ(state.activeSession(), b);
    EXPECT_EQ(b->groupId(), a->groupId());
    EXPECT_EQ(state.splitGroupFocus(a->groupId()), b->id());
    // With a second pane the group's label changes from the host's title to a generic one that
    // names the kind.
    EXPECT_EQ(state.splitGroupLabels().value(a->groupId()), s("Split group (SSH)"));
    EXPECT_TRUE(env.hasLog(s("SSH session opened: me@127.0.0.1:1 (B).")));
    EXPECT_TRUE(b->terminal());

    // Select-all stays as the group had it.
    state.toggleSplitGroupSelectAll();
    // Joining moves the focus to the new pane but leaves the select-all flag alone, unlike a focus
    // set through setSplitGroupFocus, which clears it.
    join(makeHost(s("C"), ConnectionKind::Ssh, 1), a->groupId());
    EXPECT_TRUE(state.splitGroupSelectAll(a->groupId()));
    EXPECT_EQ(titles(), (QStringList{s("A"), s("B"), s("C"), s("Other")}));
}

// Nine is the limit, and it is kept at each way in: the split command does nothing, a host aimed
// at the group gets its own tab, and a move is refused.
TEST_F(SplitGroups, AGroupHoldsNinePanesAndATenthHostOpensATabOfItsOwn)
{
    const auto members = sshGroup(9);
    const QString group = members.first()->groupId();
    EXPECT_EQ(state.sessionsInGroup(group).size(), 9);
    EXPECT_FALSE(state.canSplitActiveSession());
    state.splitActiveSession();
    // Lets the event loop run for a while, because a dialog would show up late. Checking at once
    // would pass even if one were on its way.
    QTest::qWait(50);
    EXPECT_EQ(openSplitDialog(), nullptr);

    // The tenth host is still connected, so the list grows to 10 while the group stays at 9. Being
    // alone in its group, it is labelled with its own title, s10.
    await(state.connectSessionInGroup(makeHost(s("s10"), ConnectionKind::Ssh, 1), group));
    EXPECT_EQ(state.sessionsInGroup(group).size(), 9);
    EXPECT_EQ(state.sessions().size(), 10);
    EXPECT_NE(state.sessions().last()->groupId(), group);
    EXPECT_EQ(state.splitGroupLabels().value(state.sessions().last()->groupId()), s("s10"));

    // A session cannot be moved into the full group either.
    state.moveSessionToGroup(state.sessions().last()->id(), group);
    EXPECT_EQ(state.sessionsInGroup(group).size(), 9);
}

TEST_F(SplitGroups, OnlyGroupsOfOneKindThatSplitsCanGrow)
{
    struct Case
    {
        ConnectionKind kind;
        bool splits;
    };
    // One fresh state per kind, so the session under test is alone and active and nothing is left
    // from the previous kind. Of the kinds listed, SSH and RDP can split.
    for (const Case c : {Case{ConnectionKind::Ssh, true}, Case{ConnectionKind::Rdp, true},
                         Case{ConnectionKind::Telnet, false}, Case{ConnectionKind::Sftp, false},
                         Case{ConnectionKind::Ftp, false}, Case{ConnectionKind::Docker, false}}) {
        WorkspaceState fresh{env, tabOnlyKinds()};
        await(fresh.connectNewSession(makeHost(s("x"), c.kind, 1)));
        EXPECT_EQ(fresh.canSplitActiveSession(), c.splits) << enumLabel(c.kind).toStdString();
    }
    // A group that also holds another kind does not grow.
    const auto a = open(makeHost(s("A"), ConnectionKind::Ssh, 1));
    // Joining by id accepts another kind; the rule about a single kind is applied when the group
    // is asked whether it can split.
    join(makeHost(s("T"), ConnectionKind::Telnet, 1), a->groupId());
    // Makes the SSH pane active again. The refusal then comes from the mixed group, not from the
    // Telnet session being the active one.
    state.selectSessionTab(0);
    EXPECT_FALSE(state.canSplitActiveSession());
}

// Select-all and focus are kept side by side: turning select-all on leaves the stored focus as it
// was, and setting a focus turns select-all off.
TEST_F(SplitGroups, FocusAndSelectAllFollowTheirRules)
{
    const auto members = sshGroup(3);
    const QString group = members.first()->groupId();
    state.setSplitGroupFocus(members[1]->id());
    EXPECT_EQ(state.splitGroupFocus(group), members[1]->id());

    state.toggleSplitGroupSelectAll(); // on: the focus stays
    EXPECT_TRUE(state.splitGroupSelectAll(group));
    EXPECT_EQ(state.splitGroupFocus(group), members[1]->id());
    state.setSplitGroupFocus(members[2]->id()); // focusing a pane turns it off
    EXPECT_FALSE(state.splitGroupSelectAll(group));
    EXPECT_EQ(state.splitGroupFocus(group), members[2]->id());

    // Turned off in a group without focus: its first pane.
    state.setSplitGroupFocus(s("  "));
    // The blank id above leaves the group with no focus. The first toggle turns select-all on and
    // the second turns it off, and at that point a pane has to be focused again, so members[0] is
    // chosen.
    state.toggleSplitGroupSelectAll();
    state.toggleSplitGroupSelectAll();
    EXPECT_FALSE(state.splitGroupSelectAll(group));
    EXPECT_EQ(state.splitGroupFocus(group), members[0]->id());
}

// Both groups start with select-all on and a focus on their second pane, so the move has something
// to clear or repair at each end.
TEST_F(SplitGroups, MovingASessionInKeepsItsTerminalAndRepairsTheGroupItLeft)
{
    const auto a = open(makeHost(s("A"), ConnectionKind::Ssh, 1));
    const auto b = join(makeHost(s("B"), ConnectionKind::Ssh, 1), a->groupId());
    const auto c = open(makeHost(s("C"), ConnectionKind::Ssh, 1));
    const auto d = join(makeHost(s("D"), ConnectionKind::Ssh, 1), c->groupId());
    // A copy of the group's id, taken while C is still in it. Once C has moved, c->groupId() names
    // the other group and could no longer be used to look up what was left behind.
    const QString left = c->groupId();
    state.renameSplitGroup(a->groupId(), s("Mine"));
    state.toggleSplitGroupSelectAll(); // the C+D group, active
    // The toggle acts on the active session's group, so A has to become active before the second
    // toggle can reach A+B.
    state.selectSessionTab(0);
    state.toggleSplitGroupSelectAll(); // the A+B group too
    ASSERT_TRUE(state.splitGroupSelectAll(a->groupId()));

    // Remembered to compare identity after the move. A moved session has to keep its running
    // terminal; a new one would lose the connection's screen.
    Terminal* terminal = d->terminal();
    // The list goes from A, B, C, D to A, B, D, C: D is taken out and put behind B, the last pane
    // of the target group. The move also makes D active and focused, and that ends select-all
    // there.
    state.moveSessionToGroup(d->id(), a->groupId());
    EXPECT_EQ(titles(), (QStringList{s("A"), s("B"), s("D"), s("C")}));
    EXPECT_EQ(state.activeSession(), d);
    EXPECT_EQ(d->terminal(), terminal);
    EXPECT_EQ(state.splitGroupFocus(a->groupId()), d->id());
    EXPECT_FALSE(state.splitGroupSelectAll(a->groupId()));
    // The name given by the user belongs to the group and survives a new member, where an unnamed
    // group would show the generic label.
    EXPECT_EQ(state.splitGroupLabels().value(a->groupId()), s("Mine"));
    // The group left behind: one pane, its host's title, focused.
    EXPECT_EQ(state.splitGroupLabels().value(left), s("C"));
    EXPECT_EQ(state.splitGroupFocus(left), c->id());

    // Moving the last pane of a tab removes the tab and every entry of its group.
    state.moveSessionToGroup(c->id(), a->groupId());
    // No session carries the old id any more, so its label and focus entries have to go with it;
    // otherwise the maps would keep growing with groups that no longer exist.
    EXPECT_EQ(state.sessionsInGroup(left).size(), 0);
    EXPECT_FALSE(state.splitGroupLabels().contains(left));
    EXPECT_FALSE(state.splitGroupFocus(left));
    // A session already in the group, or one not open, changes nothing.
    const QStringList before = titles();
    state.moveSessionToGroup(b->id(), a->groupId());
    state.moveSessionToGroup(s("gone"), a->groupId());
    EXPECT_EQ(titles(), before);
}

// A name the user gave is kept with the group even while a single pane hides it: the tab shows A's
// title after B closes, and the name again once C joins.
TEST_F(SplitGroups, ALockedLabelComesBackWhenTheGroupGrowsAgain)
{
    const auto a = open(makeHost(s("A"), ConnectionKind::Ssh, 1));
    const auto b = join(makeHost(s("B"), ConnectionKind::Ssh, 1), a->groupId());
    // The name is trimmed when it is set: "  Prod " is shown as "Prod".
    state.renameSplitGroup(a->groupId(), s("  Prod "));
    state.closeSessionPane(b->id());
    // Built while the group has one pane, so the later change of label has to reach a strip that
    // already exists.
    WorkspaceView view(state);
    EXPECT_EQ(view.tabStrip()->tabs().first()->label(), s("A"));
    join(makeHost(s("C"), ConnectionKind::Ssh, 1), a->groupId());
    EXPECT_EQ(view.tabStrip()->tabs().first()->label(), s("Prod"));
}

TEST_F(SplitGroups, ClosingAPaneKeepsTheActiveSessionUnlessItClosed)
{
    const auto members = sshGroup(3);
    const auto other = open(makeHost(s("Other"), ConnectionKind::Sftp));
    // The index counts sessions in the list, not tabs. The list is s1, s2, s3, Other, so 1 selects
    // s2, although the first three share one tab.
    state.selectSessionTab(1);
    ASSERT_EQ(state.activeSession(), members[1]);
    // Removing s1 shifts s2 from position 1 to 0. The active session has to follow the shift, or
    // s3 would become active.
    state.closeSessionPane(members[0]->id()); // before the active one
    EXPECT_EQ(state.activeSession(), members[1]);
    state.closeSessionPane(other->id()); // after it
    EXPECT_EQ(state.activeSession(), members[1]);
    state.closeSessionPane(members[1]->id()); // the active one: the group's first pane left
    EXPECT_EQ(state.activeSession(), members[2]);
    // The focus moves along with the active session, so the group is not left with a focus that
    // names a closed pane.
    EXPECT_EQ(state.splitGroupFocus(members[2]->groupId()), members[2]->id());
}

// The body is split at line feeds, and each piece is sent with a carriage return, as if Enter had
// been pressed. "ls\npwd" gives two sends, and a final line feed leaves an empty piece that
// becomes a bare carriage return.
TEST_F(SplitGroups, ASnippetIsTypedLineByLineIntoTheFocusedPane)
{
    struct Case
    {
        const char* name;
        const char* body;
        // One entry per expected send, in the recorder's escaped form, so "ls\\r" stands for the
        // three bytes l, s and carriage return.
        QStringList bytes;
    };
    const QList<Case> cases{
        {"a final line break sends an empty last line", "ls\npwd\n", {s("ls\\r"), s("pwd\\r"), s("\\r")}},
        {"CR LF line ends are sent as LF ones", "ls\r\npwd", {s("ls\\r"), s("pwd\\r")}},
        {"an empty body sends one carriage return", "", {s("\\r")}},
        {"a lone CR stays inside its line", "a\rb", {s("a\\rb\\r")}},
        {"UTF-8", "echo é", {s("echo é\\r")}},
    };
    const auto members = sshGroup(2);
    // Moves the focus to s1 and leaves s2, the pane that joined last, as the active session. The
    // two differ on purpose: the sends below go to s1 while the log names s2.
    state.setSplitGroupFocus(members[0]->id());
    for (const Case& c : cases) {
        // The recorder and the log are shared by all cases, so both are emptied before each run
        // and the expected lists can be exact.
        api.calls.clear();
        env.logs.clear();
        state.runSnippet(Snippet({.id = s("n"), .name = s("Snip"), .body = s(c.body)}));
        QStringList expected;
        for (const QString& line : c.bytes)
            expected << QStringLiteral("sshSend(%1, %2)").arg(members[0]->id(), line);
        EXPECT_EQ(sends(), expected) << c.name;
        // Stops the test when there is no entry, since first() on an empty list is not allowed. It
        // also shows that a snippet of several lines is logged once.
        ASSERT_EQ(env.logs.size(), 1) << c.name;
        // The log names the active session's host even when the focus is another pane.
        EXPECT_EQ(env.logs.first().message, s("Ran snippet: Snip on s2 (me@127.0.0.1:1)."));
        EXPECT_EQ(env.logs.first().kind, LogKind::SnippetRun);
    }
}

// With select-all on, the lines are the outer loop and the panes the inner one: "a" reaches s1, s2
// and s3 before "b" is sent to any of them, so the panes move forward together.
TEST_F(SplitGroups, WithTheGroupActiveEveryLineGoesToEveryPaneInPaneOrder)
{
    const auto members = sshGroup(3);
    state.toggleSplitGroupSelectAll();
    env.logs.clear();
    state.runSnippet(Snippet({.id = s("n"), .name = s("Two"), .body = s("a\nb")}));
    EXPECT_EQ(sends(),
              (QStringList{send(members[0], "a\\r"), send(members[1], "a\\r"), send(members[2], "a\\r"),
                           send(members[0], "b\\r"), send(members[1], "b\\r"), send(members[2], "b\\r")}));
    EXPECT_EQ(env.logs.size(), 1);
}

// The focus is looked up among the group's members when the snippet runs, and the first pane
// stands in when there is no match, so a stale or unknown id still leads to a pane.
TEST_F(SplitGroups, ASnippetFindsItsPaneWhenTheFocusIsGoneOrAbsent)
{
    const auto members = sshGroup(3);
    // The focused pane closed: the focus moved to the group's first pane.
    state.setSplitGroupFocus(members[2]->id());
    state.closeSessionPane(members[2]->id());
    // Closing the pane may have made native calls of its own, so the record starts afresh and
    // holds the snippet's sends alone.
    api.calls.clear();
    state.runSnippet(Snippet({.id = s("n"), .name = s("x"), .body = s("x")}));
    EXPECT_EQ(sends(), (QStringList{send(members[0], "x\\r")}));
    // A focus naming no member goes to the first pane too.
    api.calls.clear();
    state.setSplitGroupFocus(s("not-a-member"));
    state.runSnippet(Snippet({.id = s("n"), .name = s("x"), .body = s("y")}));
    EXPECT_EQ(sends(), (QStringList{send(members[0], "y\\r")}));
}

// The rule is kept in two places: canRunSnippet says no, and runSnippet does nothing even when it
// is called regardless, neither sending nor logging.
TEST_F(SplitGroups, SessionsOfOtherKindsTakeNoSnippet)
{
    for (ConnectionKind kind : {ConnectionKind::Rdp, ConnectionKind::Telnet, ConnectionKind::Sftp,
                                ConnectionKind::Ftp, ConnectionKind::Docker}) {
        WorkspaceState fresh{env, tabOnlyKinds()};
        await(fresh.connectNewSession(makeHost(s("x"), kind, 1)));
        api.calls.clear();
        env.logs.clear();
        EXPECT_FALSE(fresh.canRunSnippet());
        fresh.runSnippet(Snippet({.id = s("n"), .name = s("x"), .body = s("ls")}));
        // Telnet is checked by its own send function too, because it is a terminal kind that could
        // otherwise have been typed into.
        EXPECT_TRUE(api.callsTo(s("sshSend")).isEmpty() && api.callsTo(s("telnetSend")).isEmpty());
        EXPECT_TRUE(env.logs.isEmpty()) << enumLabel(kind).toStdString();
    }
    // The fixture's own state has opened nothing in this test; the sessions above belonged to the
    // fresh states of the loop.
    EXPECT_FALSE(state.canRunSnippet()); // no session at all
    state.runSnippet(Snippet({.id = s("n"), .name = s("x"), .body = s("ls")}));
    EXPECT_TRUE(env.logs.isEmpty());
}

// ---- The dialog

TEST_F(SplitGroups, TheDialogOffersSessionsOutsideTheGroupAndHostsOfTheKind)
{
    // These are the vault's hosts. The dialog lists its hosts from here and its sessions from the
    // open ones, so the same title can appear in both lists.
    env.hosts = {makeHost(s("A"), ConnectionKind::Ssh, 1), makeHost(s("R"), ConnectionKind::Rdp, 1),
                 makeHost(s("B"), ConnectionKind::Ssh, 1)};
    open(env.hosts[0]);
    open(makeHost(s("T"), ConnectionKind::Telnet, 1));
    const auto b = open(env.hosts[2]);
    // B was opened last and is active, so the dialog is asked for on behalf of B's group.
    state.splitActiveSession();
    AddToSplitGroupDialog* dialog = waitForSplitDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), s("Add to split group"));
    EXPECT_EQ(dialog->searchField()->placeholderText(), s("Search by name, host, or address…"));
    // T is left out because it is of another kind, and B because it is already in the group.
    EXPECT_EQ(rowNames(dialog->sessionRows()), (QStringList{s("A")}));
    // Hosts are filtered by kind alone. A and B are offered although both are open, since a host
    // can have more than one session.
    EXPECT_EQ(rowNames(dialog->hostRows()), (QStringList{s("A"), s("B")}));
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([] { return openSplitDialog() == nullptr; }));
    EXPECT_EQ(state.sessionsInGroup(b->groupId()).size(), 1);
}

TEST_F(SplitGroups, TheDialogsSearchMatchesTitleUserHostAndPort)
{
    struct Case
    {
        const char* query;
        QStringList hosts;
        bool sessionShown;
    };
    const QList<Case> cases{
        {"", {s("Web Server"), s("db")}, true},
        {"  WEB ", {s("Web Server")}, true},
        {"22", {s("Web Server"), s("db")}, false}, // ports 22 and 2222
        {"2222", {s("db")}, false},
        {"me 127.0.0.1 22", {s("Web Server"), s("db")}, false},
        {"me@", {}, false}, // the searched text joins its parts with blanks
        {"nothing like it", {}, false},
    };
    const QList<VaultHost> hosts{makeHost(s("w"), ConnectionKind::Ssh, 22, s("Web Server")),
                                 makeHost(s("d"), ConnectionKind::Ssh, 2222, s("db"))};
    // The open session shares the title "Web Server" with a host but uses port 1. A query on the
    // title shows it, and a query on "22" hides it, which tells the filtering of the two lists
    // apart.
    const auto web = open(makeHost(s("o"), ConnectionKind::Ssh, 1, s("Web Server")));
    for (const Case& c : cases) {
        // Built anew for each case, so no text from the previous query is left in the field. It is
        // given its sessions and hosts directly and needs no vault.
        AddToSplitGroupDialog dialog({web}, hosts);
        QTest::keyClicks(dialog.searchField(), s(c.query));
        EXPECT_EQ(rowNames(dialog.hostRows()), c.hosts) << c.query;
        // The heading exists only while at least one session matches, so a null pointer here means
        // that the whole section is gone and not merely empty.
        EXPECT_EQ(dialog.sessionsHeading() != nullptr, c.sessionShown) << c.query;
        EXPECT_EQ(dialog.sessionRows().size(), c.sessionShown ? 1 : 0) << c.query;
        EXPECT_EQ(dialog.noHostsLabel() != nullptr, c.hosts.isEmpty()) << c.query;
        if (dialog.noHostsLabel()) {
            EXPECT_EQ(dialog.noHostsLabel()->text(), s("No matching hosts found."));
        }
    }
}

// Follows both outcomes of the dialog in one group: a chosen session moves in without adding to
// the list, and a chosen host opens a further session.
TEST_F(SplitGroups, ChoosingASessionMovesItAndChoosingAHostOpensIt)
{
    env.hosts = {makeHost(s("A"), ConnectionKind::Ssh, 1), makeHost(s("B"), ConnectionKind::Ssh, 1),
                 makeHost(s("C"), ConnectionKind::Ssh, 1)};
    const auto a = open(env.hosts[0]);
    const auto b = open(env.hosts[1]);
    state.splitActiveSession();
    AddToSplitGroupDialog* dialog = waitForSplitDialog();
    ASSERT_TRUE(dialog);
    // A is the one session outside B's group, so the first row below is known to be A's.
    ASSERT_EQ(dialog->sessionRows().size(), 1);
    QTest::mouseClick(dialog->sessionRows().first(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return state.sessionsInGroup(b->groupId()).size() == 2; }));
    EXPECT_EQ(state.sessions().size(), 2) << "A's tab went with it";
    EXPECT_EQ(state.activeSession(), a);
    EXPECT_EQ(state.splitGroupFocus(b->groupId()), a->id());

    state.splitActiveSession();
    dialog = waitForSplitDialog();
    ASSERT_TRUE(dialog);
    // Narrows the hosts to C alone: the letter occurs in none of the other titles, nor in the
    // shared user name and address. The row to click is then the first one.
    QTest::keyClicks(dialog->searchField(), s("C"));
    ASSERT_EQ(dialog->hostRows().size(), 1);
    QTest::mouseClick(dialog->hostRows().first(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return state.sessionsInGroup(b->groupId()).size() == 3; }));
    EXPECT_EQ(state.activeSession()->host().title(), s("C"));
    // The group is the last tab in the list, so joining behind its last pane puts C at the very
    // end.
    EXPECT_EQ(state.sessions().last(), state.activeSession());
}

// The dialog works from the hosts it was opened with, so a choice has to be looked up in the vault
// again by what the host is, not by its position.
TEST_F(SplitGroups, AHostDeletedWhileTheDialogIsOpenIsNotReplacedByAnother)
{
    env.hosts = {makeHost(s("A"), ConnectionKind::Ssh, 1), makeHost(s("B"), ConnectionKind::Ssh, 1)};
    open(env.hosts[0]);
    state.splitActiveSession();
    AddToSplitGroupDialog* dialog = waitForSplitDialog();
    ASSERT_TRUE(dialog);
    ASSERT_EQ(dialog->hostRows().size(), 2);
    // Removes B from the vault while its row is still on show. Clicking that row must report the
    // missing host and must not connect A, the one that remains.
    env.hosts.removeLast();
    QTest::mouseClick(dialog->hostRows().last(), Qt::LeftButton);
    SnackBar* bar = nullptr;
    // The message is looked for on the environment's window and arrives after the click has been
    // handled, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return (bar = SnackBar::current(&env.window)) != nullptr; }));
    EXPECT_EQ(bar->message(), s("That host is no longer in the vault."));
    EXPECT_EQ(state.sessions().size(), 1);
}

// Eight panes still allow a split, so the dialog opens; the ninth then joins behind its back. The
// limit has to be checked again when the choice is made.
TEST_F(SplitGroups, AChoiceMadeAfterTheGroupFilledUpIsIgnored)
{
    env.hosts = {makeHost(s("X"), ConnectionKind::Ssh, 1)};
    const auto members = sshGroup(8);
    state.splitActiveSession();
    AddToSplitGroupDialog* dialog = waitForSplitDialog();
    ASSERT_TRUE(dialog);
    join(makeHost(s("s9"), ConnectionKind::Ssh, 1), members.first()->groupId());
    QTest::mouseClick(dialog->hostRows().first(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([] { return openSplitDialog() == nullptr; }));
    QTest::qWait(20);
    // Nine and not ten: the late choice is dropped altogether, whereas connecting straight into a
    // full group opens a separate tab.
    EXPECT_EQ(state.sessions().size(), 9);
}

// ---- The split view, by mouse and keyboard

class SplitView : public SplitGroups
{
protected:
    // Waits until the window is really on screen, since geometry, grabs and keyboard focus mean
    // little before that. The size is fixed so that nine panes have room.
    void show()
    {
        view.resize(1100, 760);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // Asked of the view on each use, which keeps the tests from holding on to the widget
    // themselves.
    SplitGroupView* split() const { return view.splitGroupView(); }

    // A member of the derived fixture, so it is destroyed before the state it shows.
    WorkspaceView view{state};
};

TEST_F(SplitView, EveryCountFromTwoToNineHasItsRowsOfEqualShares)
{
    show();
    // Indexed by the number of panes less two: rows.at(0) is for two panes, one above the other,
    // and rows.at(3) is {3, 2} for five. The rows add up to the number of panes, and there are at
    // most three in a row.
    const QList<QList<int>> rows{{1, 1}, {2, 1}, {2, 2}, {3, 2}, {3, 3}, {3, 3, 1}, {3, 3, 2}, {3, 3, 3}};
    auto members = sshGroup(1);
    EXPECT_FALSE(view.showsSplitGroup());
    for (int n = 2; n <= 9; ++n) {
        members << join(makeHost(QStringLiteral("s%1").arg(n), ConnectionKind::Ssh, 1),
                        members.first()->groupId());
        ASSERT_TRUE(view.showsSplitGroup()) << n;
        // The same table is checked twice: against the grid on screen, and against splitPaneRows,
        // the function that works out the rows from a count.
        EXPECT_EQ(split()->rowSizes(), rows.at(n - 2)) << n;
        EXPECT_EQ(splitPaneRows(n), rows.at(n - 2)) << n;
        // Gives the layout time to settle, because the positions and sizes read below are set by
        // the event loop.
        QTest::qWait(20);
        // Panes of a row share its width, rows share the height (a pixel of rounding aside).
        const QList<SplitPane*> panes = split()->panes();
        ASSERT_EQ(panes.size(), n);
        // The position of the current row's first pane in the flat list. For {3, 2} it is 0 and
        // then 3: panes 1 and 2 are compared with pane 0, and pane 4 with pane 3.
        int index = 0;
        for (int count : rows.at(n - 2)) {
            for (int i = 1; i < count; ++i) {
                EXPECT_NEAR(panes[index + i]->width(), panes[index]->width(), 1) << n;
                EXPECT_EQ(panes[index + i]->y(), panes[index]->y()) << n;
            }
            EXPECT_NEAR(panes[index]->height(), panes.first()->height(), 1) << n;
            index += count;
        }
        // Every pane shows its own session's terminal, in list order, and its close button is
        // not under the group's toolbar.
        const QWidget* toolbar = split()->closeGroupButton()->parentWidget();
        // The toolbar and the close buttons have different parents, so both rectangles are mapped
        // into the split view's coordinates before they are compared.
        const QRect toolbarRect(toolbar->mapTo(split(), QPoint(0, 0)), toolbar->size());
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(panes[i]->terminalView()->terminal(), members[i]->terminal()) << n;
            const QWidget* close = panes[i]->closeButton();
            EXPECT_FALSE(QRect(close->mapTo(split(), QPoint(0, 0)), close->size()).intersects(toolbarRect))
                << n << " " << i;
        }
    }
    // The loop has ended with nine panes, so the button gives the reason in its tooltip, is
    // disabled, and a click on it opens nothing.
    EXPECT_EQ(split()->splitButton()->toolTip(), s("Max splits reached"));
    EXPECT_FALSE(split()->splitButton()->isEnabled());
    QTest::mouseClick(split()->splitButton(), Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_EQ(openSplitDialog(), nullptr);
}

TEST_F(SplitView, APressFocusesAPaneAndTypingGoesToIt)
{
    show();
    const auto members = sshGroup(3);
    const QString group = members.first()->groupId();
    SplitPane* second = split()->paneFor(members[1]->id());
    ASSERT_TRUE(second);
    EXPECT_TRUE(split()->paneFor(members[2]->id())->isFocused()); // the newest pane

    QTest::mouseClick(second->terminalView(), Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_EQ(state.splitGroupFocus(group), members[1]->id());
    EXPECT_TRUE(second->isFocused());
    EXPECT_FALSE(split()->paneFor(members[2]->id())->isFocused());
    // The highlight follows the press at once, while the keyboard focus also depends on the window
    // and may come a moment later.
    EXPECT_TRUE(waitUntil([&] { return second->terminalView()->hasFocus(); }));

    api.calls.clear();
    // The keys go to whatever widget holds the keyboard, not to the pane by name, so this also
    // shows that the focus landed in the right terminal. Each key is a send of its own.
    QTest::keyClicks(QApplication::focusWidget(), s("ls"));
    EXPECT_EQ(sends(), (QStringList{send(members[1], "l"), send(members[1], "s")}));

    // Select-all from the toolbar: no pane is highlighted; a press turns it off again.
    QTest::mouseClick(split()->selectAllButton(), Qt::LeftButton);
    EXPECT_TRUE(state.splitGroupSelectAll(group));
    EXPECT_EQ(split()->selectAllButton()->toolTip(), s("Group active"));
    for (SplitPane* pane : split()->panes())
        EXPECT_FALSE(pane->isFocused());
    QTest::mouseClick(split()->paneFor(members[0]->id())->terminalView(), Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_FALSE(state.splitGroupSelectAll(group));
    EXPECT_EQ(split()->selectAllButton()->toolTip(), s("Select entire split group"));
    EXPECT_TRUE(split()->paneFor(members[0]->id())->isFocused());
}

// The focused pane's border takes its new look, and the old one gives its up, once the change
// has run; a pane that joins the group arrives with its look.
TEST_F(SplitView, TheFocusBorderEndsInTheLookOfTheFocus)
{
    show();
    const auto members = sshGroup(2);
    SplitPane* first = split()->paneFor(members[0]->id());
    SplitPane* second = split()->paneFor(members[1]->id());
    const AppTheme theme = AppTheme::of(first);
    const QColor focusedColor = theme.colors.primary;
    const QColor restColor = AppTheme::withAlpha(theme.colors.outline, 0.65);
    // The second pane joined last and has the focus. Its border width changes over time, so the
    // test waits for the end value before it compares colours.
    EXPECT_TRUE(waitUntil([&] { return second->borderWidth() == 2.0; }));
    // Colours are compared as packed 8-bit values. QColor's own comparison also looks at the
    // colour model and finer components, and could differ for colours that look the same.
    EXPECT_EQ(second->borderColor().rgba(), focusedColor.rgba());
    EXPECT_EQ(first->borderWidth(), 1.0);

    QTest::mouseClick(first->terminalView(), Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_TRUE(waitUntil([&] { return first->borderWidth() == 2.0 && second->borderWidth() == 1.0; }));
    EXPECT_EQ(first->borderColor().rgba(), focusedColor.rgba());
    EXPECT_EQ(second->borderColor().rgba(), restColor.rgba());
    // Drawn as it says: the border's middle on the left edge, half way down.
    const QImage shot = first->grab().toImage();
    EXPECT_EQ(shot.pixelColor(0, shot.height() / 2).rgb(), focusedColor.rgb());

    // Select-all: no pane keeps the focused look.
    QTest::mouseClick(split()->selectAllButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return first->borderWidth() == 1.0; }));
    EXPECT_EQ(first->borderColor().rgba(), restColor.rgba());
}

// The focused pane's border stands out from the card behind the panes (3:1, as a focus mark needs)
// in every app theme: a light theme's primary is dark, and so is the terminal card it was drawn on.
TEST_F(SplitView, TheFocusBorderStandsOutOnTheCardInEveryTheme)
{
    show();
    const auto members = sshGroup(2);
    SplitPane* second = split()->paneFor(members[1]->id());
    ASSERT_TRUE(waitUntil([&] { return second->borderWidth() == 2.0; }));
    const AppCard* card = nullptr;
    // Climbs from the pane through its parents and stops at the nearest AppCard, the surface the
    // border is seen against.
    for (QWidget* w = second->parentWidget(); w && !card; w = w->parentWidget())
        card = qobject_cast<const AppCard*>(w);
    ASSERT_NE(card, nullptr);
    // 21 is the highest contrast ratio there is, black on white, so any pair of colours found
    // below can take its place. The name of the weakest theme is kept for the failure message.
    double lowest = 21;
    QString where;
    for (const AppThemeStyleInfo& info : appThemeStyles()) {
        // Applied to the whole application, so the border and the card both take their colours
        // from the new theme before they are read.
        applyAppTheme(*qApp, buildAppTheme(info.style));
        const double ratio = contrastRatio(second->borderColor(), card->fillColor());
        if (ratio < lowest) {
            lowest = ratio;
            where = QString::fromLatin1(info.name);
        }
    }
    // The theme belongs to the application, which outlives this test. Setting one here keeps the
    // last style of the loop from reaching the tests that follow.
    applyAppTheme(*qApp, buildAppTheme(AppThemeStyle::DarkTeal));
    EXPECT_GE(lowest, 3.0) << where.toStdString();
}

// When the number of panes changes, the old grid fades out over the new one; it takes no press
// meanwhile, and is gone once done.
TEST_F(SplitView, TheOldGridFadesOutOverTheNewOneAndLetsPressesThrough)
{
    show();
    const auto members = sshGroup(2);
    // Handles what is still pending, so the test starts from a settled grid and the fade seen next
    // can be put down to the third pane.
    QCoreApplication::processEvents();
    EXPECT_EQ(split()->crossFade(), nullptr);
    const auto third = join(makeHost(s("s3"), ConnectionKind::Ssh, 1), members.first()->groupId());
    QWidget* fade = split()->crossFade();
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(split()->rowSizes(), (QList<int>{2, 1})) << "the new grid is laid out under it";
    // Checked for itself, because QTest hands a click to the widget it is given and does not look
    // for the topmost one under the pointer.
    EXPECT_TRUE(fade->testAttribute(Qt::WA_TransparentForMouseEvents));
    const QPoint fadeCorner = fade->mapTo(split(), QPoint());
    SplitPane* first = split()->paneFor(members[0]->id());
    // Both rectangles are in the split view's coordinates. The first pane lies wholly under the
    // fade, so the press below is made where the old grid is still being shown.
    EXPECT_TRUE(
        QRect(fadeCorner, fade->size()).contains(QRect(first->mapTo(split(), QPoint()), first->size())));
    QTest::mouseClick(first->terminalView(), Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_EQ(state.splitGroupFocus(members.first()->groupId()), members[0]->id());
    EXPECT_TRUE(waitUntil([&] { return split()->crossFade() == nullptr; }));

    // A pane closed: a new count, a new fade.
    QTest::mouseClick(split()->paneFor(third->id())->closeButton(), Qt::LeftButton);
    EXPECT_NE(split()->crossFade(), nullptr);
    EXPECT_EQ(split()->rowSizes(), (QList<int>{1, 1}));
    EXPECT_TRUE(waitUntil([&] { return split()->crossFade() == nullptr; }));
}

// After a dialog closes, what the user types goes to the focused pane again, not to the button
// that had the keyboard before.
TEST_F(SplitView, TheKeyboardComesBackToTheFocusedPane)
{
    show();
    const auto members = sshGroup(3);
    SplitPane* second = split()->paneFor(members[1]->id());
    QTest::mouseClick(second->terminalView(), Qt::LeftButton, {}, QPoint(40, 40));
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    ASSERT_TRUE(waitUntil([&] { return second->terminalView()->hasFocus(); }));
    // Brings the window to the front, empties the record, types into whatever has the keyboard and
    // returns the resulting sends. With no focus widget it returns a marker text, so the
    // comparison fails with a readable reason.
    auto typed = [&](const char* text) {
        view.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
        QCoreApplication::processEvents();
        api.calls.clear();
        QWidget* focus = QApplication::focusWidget();
        if (!focus)
            return QStringList{s("no focus")};
        QTest::keyClicks(focus, s(text));
        return sends();
    };

    // A dialog, asked while the toolbar's button had the keyboard, dismissed with Escape.
    split()->splitButton()->setFocus(Qt::MouseFocusReason);
    // Returns at once with an answer still to come. The dialog runs on the event loop, so the test
    // can find it, press Escape and await the result afterwards.
    auto answer = askConfirmation(&view, s("Close?"), s("Really?"), s("Close"));
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeModalWidget() != nullptr; }));
    QApplication::activeModalWidget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(QApplication::activeModalWidget()));
    QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape);
    // Escape counts as no answer, which is a different value from a choice made with a button.
    EXPECT_EQ(await(std::move(answer)), std::nullopt);
    EXPECT_EQ(typed("a"), (QStringList{send(members[1], "a")}));
    EXPECT_TRUE(second->terminalView()->hasFocus());

    // A field the user is typing in keeps the keyboard.
    QLineEdit field(&view);
    field.show();
    field.setFocus(Qt::MouseFocusReason);
    auto again = askConfirmation(&view, s("Close?"), s("Really?"), s("Close"));
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeModalWidget() != nullptr; }));
    QApplication::activeModalWidget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(QApplication::activeModalWidget()));
    QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape);
    EXPECT_EQ(await(std::move(again)), std::nullopt);
    // Activates the window again and handles pending events first, so a late attempt to move the
    // focus to the pane would have happened before the check.
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QCoreApplication::processEvents();
    EXPECT_TRUE(field.hasFocus());
}

// Closes the panes one by one down to the single-session view, lets the group grow again, and then
// closes it whole.
TEST_F(SplitView, ClosingPanesAndTheGroupFromTheirButtons)
{
    show();
    const auto members = sshGroup(3);
    QTest::mouseClick(split()->paneFor(members[1]->id())->closeButton(), Qt::LeftButton);
    EXPECT_EQ(state.sessions().size(), 2);
    EXPECT_EQ(split()->panes().size(), 2);
    EXPECT_EQ(split()->paneFor(members[1]->id()), nullptr);
    EXPECT_TRUE(env.hasLog(s("SSH session closed by user: me@127.0.0.1:1 (s2).")));

    QTest::mouseClick(split()->paneFor(members[2]->id())->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(view.showsSplitGroup()) << "one pane left: the single-session view";
    // The remaining session is shown with the terminal it already had, handed over from the split
    // view.
    EXPECT_EQ(view.sessionView()->terminalView()->terminal(), members[0]->terminal());

    join(makeHost(s("again"), ConnectionKind::Ssh, 1), members[0]->groupId());
    ASSERT_TRUE(view.showsSplitGroup());
    EXPECT_EQ(view.sessionView()->terminalView()->terminal(), nullptr)
        << "a terminal shows in one view at a time";
    // None of these sessions has been set to Connected, so the group closes straight away and no
    // confirmation has to be answered.
    QTest::mouseClick(split()->closeGroupButton(), Qt::LeftButton);
    EXPECT_TRUE(state.sessions().isEmpty());
    EXPECT_FALSE(view.showsSplitGroup());
    EXPECT_EQ(view.sessionView()->messageText(), s("No session selected"));
}

TEST_F(SplitView, OnlyGroupsOfSeveralSshOrRdpPanesShowSplit)
{
    show();
    const auto telnet = open(makeHost(s("T"), ConnectionKind::Telnet, 1));
    // Two Telnet panes can share a group, yet the group is not shown split, so having several
    // panes is not enough.
    join(makeHost(s("T2"), ConnectionKind::Telnet, 1), telnet->groupId());
    EXPECT_FALSE(view.showsSplitGroup());
    const auto rdp = open(makeHost(s("R"), ConnectionKind::Rdp, 1));
    EXPECT_FALSE(view.showsSplitGroup());
    join(makeHost(s("R2"), ConnectionKind::Rdp, 1), rdp->groupId());
    EXPECT_TRUE(view.showsSplitGroup());
    // Tab-only panes (no view of their own here) say what they are.
    ASSERT_EQ(split()->panes().size(), 2);
    ASSERT_TRUE(split()->panes().first()->messageLabel());
    EXPECT_EQ(split()->panes().first()->messageLabel()->text(), s("Session is not a terminal session"));
    EXPECT_EQ(view.tabStrip()->tabs().last()->label(), s("Split group (RDP)"));
}

TEST_F(SplitView, TheToolbarsSplitButtonOpensTheDialog)
{
    show();
    env.hosts = {makeHost(s("A"), ConnectionKind::Ssh, 1)};
    open(env.hosts.first());
    // A single SSH session offers Split from its own toolbar; the split view's toolbar takes over
    // once there are two panes.
    ASSERT_TRUE(view.sessionView()->toolbar()->splitButton()->isVisible());
    QTest::mouseClick(view.sessionView()->toolbar()->splitButton(), Qt::LeftButton);
    AddToSplitGroupDialog* dialog = waitForSplitDialog();
    ASSERT_TRUE(dialog);
    // The chosen host is the one already open. It gets a second session in the group, which gives
    // the two panes expected below.
    QTest::mouseClick(dialog->hostRows().first(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view.showsSplitGroup(); }));
    EXPECT_EQ(split()->panes().size(), 2);
    QTest::mouseClick(split()->splitButton(), Qt::LeftButton);
    dialog = waitForSplitDialog();
    ASSERT_TRUE(dialog);
    // Both open sessions are already in this group, so there is none left to move in.
    EXPECT_TRUE(dialog->sessionRows().isEmpty());
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
}

TEST_F(SplitView, TheTabStripUpdatesOnlyTheTabsThatChanged)
{
    show();
    const auto a = open(makeHost(s("A"), ConnectionKind::Ssh, 1));
    open(makeHost(s("B"), ConnectionKind::Ssh, 1));
    // Keeps the tab widgets themselves. Comparing this list later tells tabs that were updated in
    // place from tabs that were replaced by equal ones.
    const QList<SessionTab*> before = view.tabStrip()->tabs();
    ASSERT_EQ(before.size(), 2);
    ASSERT_TRUE(before[1]->isSelected());

    // A pane joins A's group: A's tab takes the group's label and the selection, in place.
    join(makeHost(s("C"), ConnectionKind::Ssh, 1), a->groupId());
    // Carries out pending deleteLater calls, so a replaced tab would be gone by the time the lists
    // are compared.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view.tabStrip()->tabs(), before);
    EXPECT_EQ(before[0]->label(), s("Split group (SSH)"));
    EXPECT_TRUE(before[0]->isSelected());
    EXPECT_FALSE(before[1]->isSelected());
    EXPECT_EQ(before[1]->label(), s("B"));

    // The updated tab acts on the group as it is now: a tap selects its first pane.
    state.selectSessionTab(2);
    // The sessions are now A, C, B, so index 2 made B active and the tap has something to change.
    // It selects A, the group's first pane, and not C, which joined last.
    QTest::mouseClick(before[0], Qt::LeftButton, {}, QPoint(10, before[0]->height() / 2));
    EXPECT_EQ(state.activeSession(), a);

    // Another set of groups remakes the strip.
    open(makeHost(s("D"), ConnectionKind::Ssh, 1));
    // D forms a group of its own, so there are now three: A with C, B, and D.
    EXPECT_EQ(view.tabStrip()->tabs().size(), 3);
}

TEST(SplitRemoteDesktops, ARemoteDesktopAloneOffersSplitAndAGroupShowsOneDesktopPerPane)
{
    // Uses the real RDP kind, not the tab-only one of the fixture, so the panes have views to look
    // for. Being static, the registry outlives the state that is given it.
    static const SessionKindRegistry kinds = [] {
        SessionKindRegistry r;
        addTerminalSessionKinds(r);
        r.add(ConnectionKind::Rdp, std::make_unique<RdpSessionKind>());
        return r;
    }();
    RecordingNativeApi api;
    NativeLib lib;
    WorkspaceTestEnvironment env{lib};
    env.apiOverride = &api;
    env.hosts = {makeHost(s("R2"), ConnectionKind::Rdp, 1), makeHost(s("S"), ConnectionKind::Ssh, 1)};
    WorkspaceState state{env, kinds};
    WorkspaceView view{state};
    view.resize(1000, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    await(state.connectNewSession(makeHost(s("R1"), ConnectionKind::Rdp, 1)));
    // The floating button over a session without a toolbar of its own. The pointer is kept,
    // because the same button has to be hidden once the group is split.
    IconButton* split = view.sessionView()->paneSplitButton();
    ASSERT_TRUE(split->isVisible());
    EXPECT_EQ(split->toolTip(), s("Split"));
    QTest::mouseClick(split, Qt::LeftButton);
    AddToSplitGroupDialog* dialog = waitForSplitDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(rowNames(dialog->hostRows()), (QStringList{s("R2")})) << "an RDP group offers RDP hosts only";
    QTest::mouseClick(dialog->hostRows().first(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view.showsSplitGroup(); }));
    const QList<SplitPane*> panes = view.splitGroupView()->panes();
    ASSERT_EQ(panes.size(), 2);
    for (SplitPane* pane : panes)
        EXPECT_TRUE(qobject_cast<RdpView*>(pane->kindPane()));
    EXPECT_FALSE(split->isVisible());

    // An SSH session alone has its toolbar's Split, not the floating one.
    await(state.connectNewSession(env.hosts.last()));
    EXPECT_FALSE(view.showsSplitGroup());
    EXPECT_FALSE(view.sessionView()->paneSplitButton()->isVisible());
}

// The pane with the focus border holds the keyboard whatever the user clicked meanwhile: another
// pane's "Close pane", the group's tab being renamed, the disabled "Max splits reached" button.
TEST_F(SplitView, TheHighlightedPaneKeepsTheKeyboard)
{
    // Goes through three ways of losing the keyboard in turn. Before each one the second pane is
    // clicked, because a pane that joins takes the focus for itself.
    show();
    auto members = sshGroup(3);
    SplitPane* second = split()->paneFor(members[1]->id());
    QTest::mouseClick(second->terminalView(), Qt::LeftButton, {}, QPoint(40, 40));
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    ASSERT_TRUE(waitUntil([&] { return second->terminalView()->hasFocus(); }));
    // Types into the widget that has the keyboard and returns what was sent. Unlike a direct key
    // press on the pane, this fails if a button or a tab kept the focus.
    const auto typed = [&](const char* text) {
        QCoreApplication::processEvents();
        api.calls.clear();
        QWidget* focus = QApplication::focusWidget();
        if (!focus)
            return QStringList{s("no focus")};
        QTest::keyClicks(focus, s(text));
        return sends();
    };

    QTest::mouseClick(split()->paneFor(members[2]->id())->closeButton(), Qt::LeftButton);
    // The local list is kept in step by hand, so that its index and size go on matching the
    // group's panes.
    members.removeAt(2);
    members << join(makeHost(s("s4"), ConnectionKind::Ssh, 1), members.first()->groupId());
    // s4 took the focus when it joined. Clicking the second pane first makes s4 an unfocused pane
    // again, which is the case to be tested when its close button is pressed.
    QTest::mouseClick(second->terminalView(), Qt::LeftButton, {}, QPoint(40, 40));
    QTest::mouseClick(split()->paneFor(members[2]->id())->closeButton(), Qt::LeftButton);
    members.removeAt(2);
    ASSERT_TRUE(second->isFocused());
    EXPECT_TRUE(waitUntil([&] { return second->terminalView()->hasFocus(); })) << "after Close pane";
    EXPECT_EQ(typed("a"), (QStringList{send(members[1], "a")}));

    // Renaming the group's tab: Enter keeps the name and typing goes back to the pane.
    members << join(makeHost(s("s5"), ConnectionKind::Ssh, 1), members.first()->groupId());
    QTest::mouseClick(second->terminalView(), Qt::LeftButton, {}, QPoint(40, 40));
    SessionTab* tab = view.tabStrip()->tabs().first();
    QTest::mouseDClick(tab, Qt::LeftButton, {}, tab->rect().center());
    QLineEdit* field = nullptr;
    // The double-click replaces the label with an edit field; waiting for a line edit to hold the
    // keyboard shows that renaming has begun.
    ASSERT_TRUE(waitUntil([&] { return (field = qobject_cast<QLineEdit*>(QApplication::focusWidget())); }));
    // Selects the old label so that the typed text replaces it instead of being added to it.
    field->selectAll();
    QTest::keyClicks(field, s("Web"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(state.splitGroupLabels().value(members.first()->groupId()), s("Web"));
    EXPECT_TRUE(waitUntil([&] { return second->terminalView()->hasFocus(); })) << "after a rename";
    EXPECT_EQ(typed("b"), (QStringList{send(members[1], "b")}));

    // A full group: a click on the disabled Split button leaves the keyboard where it was, so a
    // space goes to the pane and presses nothing.
    while (members.size() < 9)
        members << join(makeHost(QStringLiteral("s%1").arg(members.size() + 10), ConnectionKind::Ssh, 1),
                        members.first()->groupId());
    QTest::mouseClick(second->terminalView(), Qt::LeftButton, {}, QPoint(40, 40));
    ASSERT_FALSE(split()->splitButton()->isEnabled());
    QTest::mouseClick(split()->splitButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return second->terminalView()->hasFocus(); })) << "after Max splits reached";
    // A space is what presses a focused button, so seeing it sent to the pane shows that no button
    // had the keyboard.
    EXPECT_EQ(typed(" "), (QStringList{send(members[1], " ")}));
    // The border and the keyboard have to agree in all nine panes: the highlighted one holds the
    // focus and the other eight do not.
    for (SplitPane* pane : split()->panes())
        EXPECT_EQ(pane->isFocused(), pane->terminalView()->hasFocus())
            << pane->session()->host().title().toStdString();
}

// The toolbar has a strip of its own: no pane lies under it, at any count.
TEST_F(SplitView, TheToolbarCoversNoPane)
{
    show();
    auto members = sshGroup(2);
    // Taken once and used for all counts, as the toolbar stays the same widget while panes are
    // added around it.
    const QWidget* toolbar = split()->closeGroupButton()->parentWidget();
    for (int n = 2; n <= 9; ++n) {
        // The group already has two panes in the first round, so joining starts at three.
        if (n > 2)
            members << join(makeHost(QStringLiteral("t%1").arg(n), ConnectionKind::Ssh, 1),
                            members.first()->groupId());
        QCoreApplication::processEvents();
        // Mapped afresh in each round, since the layout may have changed with the new pane. The
        // whole pane is compared here, not just its close button.
        const QRect bar(toolbar->mapTo(split(), QPoint(0, 0)), toolbar->size());
        for (SplitPane* pane : split()->panes()) {
            const QRect r(pane->mapTo(split(), QPoint(0, 0)), pane->size());
            EXPECT_FALSE(r.intersects(bar)) << n;
        }
    }
}

// Closing a group of several live sessions asks first; Cancel keeps every session.
TEST_F(SplitView, ClosingAGroupOfLiveSessionsAsksFirst)
{
    show();
    const auto members = sshGroup(3);
    // The native calls fail, so no session would become connected by itself. The status is set by
    // hand to make the sessions count as live.
    for (const auto& m : members)
        state.update([&] { m->setStatus(ConnectionStatus::Connected); });
    QTest::mouseClick(split()->closeGroupButton(), Qt::LeftButton);
    ConfirmDialog* ask = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (ask = qobject_cast<ConfirmDialog*>(QApplication::activeModalWidget())); }));
    EXPECT_EQ(ask->windowTitle(), s("Close split group?"));
    QTest::mouseClick(ask->cancelButton(), Qt::LeftButton);
    // Leaves time for a close that might still follow the dialog, so that three sessions really
    // means Cancel was respected.
    QTest::qWait(20);
    EXPECT_EQ(state.sessions().size(), 3);

    // From the tab's cross as well; "Close" closes them all.
    view.tabStrip()->tabs().first()->onClose();
    // The tab's close handler, called directly above, leads to the same question as the toolbar's
    // button. The sessions go after the answer has been delivered, which is why the final check
    // waits.
    ASSERT_TRUE(
        waitUntil([&] { return (ask = qobject_cast<ConfirmDialog*>(QApplication::activeModalWidget())); }));
    QTest::mouseClick(ask->actionButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return state.sessions().isEmpty(); }));
}

} // namespace
} // namespace velkor::test
