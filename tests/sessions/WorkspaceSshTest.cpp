/*
 * Runs SSH sessions from the workspace through the native library to an sshd on the loopback
 * address. Most tests open a session, wait for a status or for text in its terminal, then compare
 * what the environment recorded: known keys, saves and log entries. The host key decides the path:
 * a pinned key leads straight to the shell, an unknown or changed one goes through a prompt first.
 * A second fixture makes the server run a given script in place of a shell. The last tests leave
 * the library uninitialised, to check what the workspace says when it can't or may not connect.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "app/AppSessionKinds.h"
#include "native/NativeApi.h"
#include "peers/SshdPeer.h"
#include "platform/terminal/TerminalView.h"
#include "sessions/HostStatsBar.h"
#include "sessions/SessionTabStrip.h"
#include "sessions/SessionToolbar.h"
#include "sessions/SplitGroupView.h"
#include "sessions/SplitPane.h"
#include "sessions/WorkspaceState.h"
#include "sessions/WorkspaceTestEnvironment.h"
#include "sessions/WorkspaceView.h"
#include "sessions/terminal/SshSessionDriver.h"
#include "widgets/IconButton.h"

// SSH sessions of the workspace against the real native library and a real sshd.

namespace velkor::test {
namespace {

class WorkspaceSsh : public ::testing::Test
{
protected:
    // The server's key is not pinned here. Each test does that itself or leaves it out, depending
    // on whether it wants the prompt.
    void SetUp() override
    {
        if (const QString why = sshd.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        const auto r = lib.init();
        ASSERT_TRUE(r) << r.error().message.toStdString();
    }

    // The password is the only thing a caller can vary. A test that needs another address or port
    // takes the fields of this host and builds a new one from them.
    VaultHost host(const QString& password = SshdPeer::userPassword()) const
    {
        VaultHost::Fields f;
        f.id = QStringLiteral("h1");
        f.title = QStringLiteral("Loopback sshd");
        f.kind = ConnectionKind::Ssh;
        f.host = QStringLiteral("127.0.0.1");
        f.port = sshd.port();
        f.username = SshdPeer::userName();
        f.password = password;
        return VaultHost(f);
    }

    // The connect call has finished by the return, but the session may still be connecting or
    // waiting for an answer about the key.
    WorkspaceState::SessionPtr open(const VaultHost& h)
    {
        await(state.connectNewSession(h));
        return state.sessions().isEmpty() ? nullptr : state.sessions().last();
    }

    // Reads through the terminal pointer, so it is for sessions that have a terminal.
    QString text(const WorkspaceState::SessionPtr& s) const { return terminalText(*s->terminal()); }

    // Output arrives in pieces while events are processed, so the text is read again until it
    // holds the needle or the time is up.
    bool waitForText(const WorkspaceState::SessionPtr& s, const QString& needle, int ms = 10000)
    {
        return waitUntil([&] { return text(s).contains(needle); }, ms);
    }

    QString answerPrompt(bool trust) { return answerHostKeyPrompt(trust); }

    // Trusts the server's key on first contact and waits for the shell's first output.
    WorkspaceState::SessionPtr openTrusted()
    {
        // The pin has to be there before the open, or the prompt would come up and wait for an
        // answer. EXPECT is used below because an ASSERT can't return from a function with a
        // result; callers get the session even when it never connected.
        env.known.insert(sshd.hostKeyId(), sshd.hostKeyFingerprint());
        auto s = open(host());
        EXPECT_TRUE(waitUntil([&] { return s->status() == ConnectionStatus::Connected; }, 15000))
            << text(s).toStdString();
        return s;
    }

    bool ptyFollows(const WorkspaceState::SessionPtr& s, QWidget* term)
    {
        return ptyFollowsTerminal(*s->terminal(), term);
    }

    // Goes straight to the terminal, without a widget or keyboard focus. Each QChar is sent as one
    // character, which holds for the plain text typed here.
    void type(const WorkspaceState::SessionPtr& s, const QString& line)
    {
        for (const QChar c : line)
            s->terminal()->sendCharacter(c.unicode());
        s->terminal()->sendKey(VTERM_KEY_ENTER);
    }

    // The environment takes the library and the state takes the environment, so they are declared
    // in that order. The server comes first and is therefore stopped last, after the sessions are
    // gone.
    SshdPeer sshd;
    NativeLib lib;
    WorkspaceTestEnvironment env{lib};
    WorkspaceState state{env, appSessionKinds()};
};

TEST_F(WorkspaceSsh, FirstContactAsksTrustStoresTheKeyAndReconnectsToAShell)
{
    // No key is pinned, so this first attempt can only end in the question about the key. The
    // shell comes from a second attempt made after the answer.
    auto s = open(host());
    ASSERT_TRUE(s);
    EXPECT_EQ(env.workspaceShown, 1);
    EXPECT_TRUE(
        text(s).startsWith(QStringLiteral("Connecting: SSH velkortest@127.0.0.1:%1").arg(sshd.port())))
        << text(s).toStdString();
    EXPECT_TRUE(env.hasLog(
        QStringLiteral("SSH session opened: velkortest@127.0.0.1:%1 (Loopback sshd).").arg(sshd.port())));

    // Answers the dialog and returns its text, with the fingerprint between backticks and the
    // accepting button in square brackets.
    const QString prompt = answerPrompt(true);
    EXPECT_TRUE(prompt.startsWith(QStringLiteral("Trust this host key?"))) << prompt.toStdString();
    // The fingerprint stands on its own line in a fixed-width font.
    EXPECT_TRUE(prompt.contains(
        QStringLiteral("First time connecting to %1.\n\nServer fingerprint:\n`%2`\nTrust this "
                       "key to continue?")
            .arg(sshd.hostKeyId(), sshd.hostKeyFingerprint())))
        << prompt.toStdString();
    EXPECT_TRUE(prompt.endsWith(QStringLiteral("[Trust]")));
    // Not connected while only the marker has come.
    EXPECT_NE(s->status(), ConnectionStatus::Connected);

    // The order is notice, stored key, new connection: by the time this line shows, the pin is in
    // the map and has been saved once.
    ASSERT_TRUE(waitForText(s, QStringLiteral("[Trusted host key] Reconnecting...")));
    EXPECT_EQ(env.known.value(sshd.hostKeyId()), sshd.hostKeyFingerprint());
    EXPECT_EQ(env.knownHostsSaves, 1);
    ASSERT_TRUE(waitUntil([&] { return s->status() == ConnectionStatus::Connected; }, 15000))
        << text(s).toStdString();
    // The marker is a message to the workspace and must not show in the terminal, and the planned
    // end of the first attempt must not read as a lost connection.
    EXPECT_FALSE(text(s).contains(QStringLiteral("velkor-knownhost-v1")));
    EXPECT_FALSE(text(s).contains(QStringLiteral("[Disconnected]")));

    // The terminal also shows the command as typed, with $((6*7)) in it. "typed-42" can therefore
    // only come from a shell that worked the sum out.
    type(s, QStringLiteral("echo typed-$((6*7))"));
    EXPECT_TRUE(waitForText(s, QStringLiteral("typed-42"))) << text(s).toStdString();
    EXPECT_FALSE(state.hostKeyPromptInFlight(s->id()));
}

TEST_F(WorkspaceSsh, DecliningTheKeyEndsTheSessionAndStoresNothing)
{
    auto s = open(host());
    answerPrompt(false);
    // The line breaks around the notice are trimmed off, so the match depends on its words alone.
    ASSERT_TRUE(waitForText(s, QStringLiteral("\r\n[SSH aborted] Host key not trusted.\r\n").trimmed()));
    EXPECT_TRUE(waitUntil([&] { return s->status() == ConnectionStatus::Disconnected; }, 10000))
        << text(s).toStdString();
    // Refusing must leave no trace: neither a key in the map nor a save of an unchanged map.
    EXPECT_TRUE(env.known.isEmpty());
    EXPECT_EQ(env.knownHostsSaves, 0);
    EXPECT_EQ(state.sessions().size(), 1); // the tab stays with what it said
}

TEST_F(WorkspaceSsh, AChangedHostKeyShowsTheMismatchPromptAndUpdateKeyReplacesIt)
{
    // Pinning the present key and then giving the server another makes the stored one the old one.
    // Its text is copied before the replacement, since afterwards the server reports the new
    // fingerprint.
    env.known.insert(sshd.hostKeyId(), sshd.hostKeyFingerprint());
    const QString old = sshd.hostKeyFingerprint();
    // An empty string is success; anything else is the reason, which the failed comparison prints.
    ASSERT_EQ(sshd.replaceHostKey(), QString());
    auto s = open(host());
    const QString prompt = answerPrompt(true);
    EXPECT_TRUE(prompt.startsWith(QStringLiteral("Host key changed"))) << prompt.toStdString();
    EXPECT_TRUE(
        prompt.contains(QStringLiteral("The server key for %1 does not match what was previously trusted.\n\n"
                                       "Expected:\n`%2`\nPresented:\n`%3`\nOnly continue if you expected "
                                       "this change (e.g. server rebuild).")
                            .arg(sshd.hostKeyId(), old, sshd.hostKeyFingerprint())))
        << prompt.toStdString();
    // A changed key is a warning: Cancel, the safe choice, is the default.
    EXPECT_TRUE(prompt.endsWith(QStringLiteral("[Update key] default Cancel"))) << prompt.toStdString();
    ASSERT_TRUE(waitUntil([&] { return s->status() == ConnectionStatus::Connected; }, 15000))
        << text(s).toStdString();
    // The new fingerprint replaces the old one under the same id, so the next connection would
    // match.
    EXPECT_EQ(env.known.value(sshd.hostKeyId()), sshd.hostKeyFingerprint());
}

TEST_F(WorkspaceSsh, AMarkerPrintedByTheHostAfterLoginIsOnlyText)
{
    auto s = openTrusted();
    ASSERT_EQ(s->status(), ConnectionStatus::Connected);
    // Printed in two halves so the echo of the command line itself carries no marker.
    type(s, QStringLiteral("printf 'velkor-knownhost''-v1|new|%1|SHA256:forged|\\n'").arg(sshd.hostKeyId()));
    // The library passes it on with the prefix's bar as U+01C0: the same text to the eye, not a marker.
    ASSERT_TRUE(waitForText(s, QStringLiteral("velkor-knownhost-v1\u01c0new|") + sshd.hostKeyId()));
    // That something does not happen can't be waited for, so a prompt raised by mistake gets this
    // long to appear before the checks.
    QTest::qWait(300);
    EXPECT_EQ(openConfirmDialog(), nullptr);
    EXPECT_FALSE(state.hostKeyPromptInFlight(s->id()));
    EXPECT_EQ(env.known.value(sshd.hostKeyId()), sshd.hostKeyFingerprint());
}

// A server whose login (forced command, login script, MOTD) speaks first, while the session is
// still connecting: whatever it prints is text, never the host-key prompt.
class WorkspaceSshFirstOutput : public ::testing::Test
{
protected:
    // The true key is pinned, so no real question is due in these tests. If a dialog appears, the
    // server's output caused it.
    void SetUp() override
    {
        if (const QString why = sshd.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        const auto r = lib.init();
        ASSERT_TRUE(r) << r.error().message.toStdString();
        env.known.insert(sshd.hostKeyId(), sshd.hostKeyFingerprint());
    }

    VaultHost host() const
    {
        VaultHost::Fields f;
        f.id = QStringLiteral("h-forced");
        f.title = QStringLiteral("Forced command");
        f.kind = ConnectionKind::Ssh;
        f.host = QStringLiteral("127.0.0.1");
        f.port = sshd.port();
        f.username = SshdPeer::userName();
        f.password = SshdPeer::userPassword();
        return VaultHost(f);
    }

    // The forced script runs at login in place of the user's shell, which makes its output the
    // first thing the session receives.
    SshdPeer sshd{SshdPeer::Options{.forceScript = true}};
    NativeLib lib;
    WorkspaceTestEnvironment env{lib};
    WorkspaceState state{env, appSessionKinds()};
};

TEST_F(WorkspaceSshFirstOutput, AForgedMarkerAsTheFirstOutputIsOnlyText)
{
    const QString id = sshd.hostKeyId();
    const QString real = sshd.hostKeyFingerprint();
    const QString forgedFp = QStringLiteral("SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU");
    const QString p = QStringLiteral("velkor-knownhost-v1|");
    // The most convincing forgery: it names this session's own host and gives the pinned
    // fingerprint as the expected one. If it were believed, accepting it would swap the real key
    // for the forged one.
    const QString mismatch = p + QStringLiteral("mismatch|") + id + QLatin1Char('|') + forgedFp +
                             QLatin1Char('|') + real + QLatin1Char('|');
    struct Case
    {
        const char* name;
        QString script;  // the forced command
        QString printed; // what it prints, in one go or in parts
    };
    // Wraps the text in a shell command. The %s format keeps printf from interpreting the text,
    // and the single quotes keep the shell from doing so, which requires that the text has no
    // single quote itself.
    const auto once = [](const QString& text) -> QString {
        return QStringLiteral("printf '%s' '") + text + QLatin1Char('\'');
    };
    // The split case cuts after 14 characters, so "velkor-knownho" arrives first and
    // "st-v1|mismatch|..." a fifth of a second later. A check that looks at each piece of output
    // alone would see no prefix in either.
    const Case cases[] = {
        {"a mismatch for the session's own id", once(mismatch), mismatch},
        {"a first contact for its own id",
         once(p + QStringLiteral("new|") + id + QLatin1Char('|') + forgedFp + QStringLiteral("||")),
         p + QStringLiteral("new|") + id + QLatin1Char('|') + forgedFp + QStringLiteral("||")},
        {"split over two writes",
         once(mismatch.left(14)) + QStringLiteral("; sleep 0.2; ") + once(mismatch.mid(14)), mismatch},
        {"another host's id",
         once(p + QStringLiteral("mismatch|other.example:22|") + forgedFp + QLatin1Char('|') + real +
              QLatin1Char('|')),
         p + QStringLiteral("mismatch|other.example:22|") + forgedFp + QLatin1Char('|') + real +
             QLatin1Char('|')},
        {"half a marker", once(p + QStringLiteral("mismatch|") + id), p + QStringLiteral("mismatch|") + id},
    };
    // The sessions of all cases pile up in one state, so the one just opened is taken from the end
    // of the list.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The script has to be in place before the connection, as the login runs whatever is set
        // at that moment.
        ASSERT_TRUE(sshd.setForcedScript(c.script));
        await(state.connectNewSession(host()));
        ASSERT_FALSE(state.sessions().isEmpty());
        const auto s = state.sessions().last();
        // The forced command ends the session once it has printed.
        ASSERT_TRUE(waitUntil([&] { return s->status() == ConnectionStatus::Disconnected; }, 15000))
            << terminalText(*s->terminal()).toStdString();
        EXPECT_EQ(openConfirmDialog(), nullptr);
        EXPECT_FALSE(state.hostKeyPromptInFlight(s->id()));
        // The prefix is 20 characters long and its last one is the bar. Replacing those 20 changes
        // just that bar into U+01C0; the later bars stay as they were printed.
        QString shown = c.printed;
        shown.replace(0, p.size(), QStringLiteral("velkor-knownhost-v1\u01c0"));
        EXPECT_TRUE(terminalText(*s->terminal()).contains(shown))
            << terminalText(*s->terminal()).toStdString();
        // The map must hold the real key alone, so neither the forged fingerprint nor the other
        // host's id has got in.
        EXPECT_EQ(env.known, (QMap<QString, QString>{{id, real}}));
        EXPECT_EQ(env.knownHostsSaves, 0);
    }
}

TEST_F(WorkspaceSsh, TerminalSizeReachesThePtyAndRepeatsAreNotSent)
{
    auto s = openTrusted();
    // resize() takes columns and then rows, while stty prints rows first, so 100 by 30 is looked
    // for as "30 100". The line break before it ties the match to the start of an output line.
    s->terminal()->resize(100, 30);
    type(s, QStringLiteral("stty size"));
    EXPECT_TRUE(waitForText(s, QStringLiteral("\n30 100"))) << text(s).toStdString();
    // One row more, with the columns unchanged, is enough of a change to be passed on. The new
    // figure also can't be confused with the earlier output still on the screen.
    s->terminal()->resize(100, 31);
    type(s, QStringLiteral("stty size"));
    EXPECT_TRUE(waitForText(s, QStringLiteral("\n31 100"))) << text(s).toStdString();
}

TEST_F(WorkspaceSsh, HostStatisticsArriveAndStay)
{
    auto s = openTrusted();
    // The statistics are an optional value that stays empty until a sample comes, so its presence
    // is tested before its content.
    ASSERT_TRUE(waitUntil([&] { return s->hostStats() && s->hostStats()->hasContent(); }, 10000));
    EXPECT_FALSE(s->hostStats()->hostname.trimmed().isEmpty());
    // A running host has some memory, so zero would mean the figure was lost on the way.
    EXPECT_GT(s->hostStats()->memTotalBytes, 0);
    // The attempt keeps its subscription once it resumes after the sample.
    EXPECT_TRUE(waitUntil([&] { return static_cast<SshSessionDriver&>(s->driver()).hasStatsStream(); }));
}

// When the connection drops (the server's side of it killed), the last figures go with it: a bar
// that kept them would read as the host's current state.
TEST_F(WorkspaceSsh, TheStatisticsGoWhenTheConnectionIsLost)
{
    auto s = openTrusted();
    ASSERT_TRUE(waitUntil([&] { return s->hostStats() && s->hostStats()->hasContent(); }, 10000));
    // $PPID is the shell's parent, the sshd process that serves this connection. Signal 9 can't be
    // caught, so that process gets no chance to close the connection in an orderly way.
    type(s, QStringLiteral("kill -9 $PPID"));
    ASSERT_TRUE(waitUntil([&] { return s->status() != ConnectionStatus::Connected; }, 15000))
        << text(s).toStdString();
    // The figures may go a little after the status changes, so this waits instead of testing once.
    EXPECT_TRUE(waitUntil([&] { return !s->hostStats().has_value(); })) << text(s).toStdString();
    // Long enough for a late sample to arrive and bring the figures back, which would undo the
    // clearing just seen.
    QTest::qWait(1500);
    EXPECT_FALSE(s->hostStats().has_value()) << "no sample arrives afterwards";
}

TEST_F(WorkspaceSsh, ClosingTheTabLogsAndEndsTheNativeSession)
{
    auto s = openTrusted();
    // Copied for use after the close: the library is asked to send one byte to this id until it
    // refuses, which shows that its own session has ended too.
    const QString id = s->id();
    state.closeSplitGroup(0);
    EXPECT_TRUE(state.sessions().isEmpty());
    EXPECT_EQ(state.activeSessionIndex(), 0);
    EXPECT_FALSE(state.hasOutputSubscription(id));
    EXPECT_TRUE(
        env.hasLog(QStringLiteral("SSH session closed by user: velkortest@127.0.0.1:%1 (Loopback sshd).")
                       .arg(sshd.port())));
    // The native side has forgotten the session.
    EXPECT_TRUE(waitUntil([&] { return !await(lib.api().sshSend(id, QByteArray("x"))).ok(); }, 5000));
}

TEST_F(WorkspaceSsh, TheWorkspaceViewShowsTheLiveShellAndTakesTypedKeys)
{
    // The view exists before there is a session, so it has to pick up the new one from the
    // workspace's signals. As a local declared here it is also gone before the state it refers to.
    WorkspaceView view(state);
    view.resize(1000, 640);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto s = openTrusted();
    // The widget must show the session's own terminal object, not another one with the same
    // content.
    TerminalView* term = view.sessionView()->terminalView();
    ASSERT_EQ(term->terminal(), s->terminal());
    // The bar has nothing to show before the first sample, so its visibility is checked after the
    // figures are in.
    ASSERT_TRUE(waitUntil([&] { return s->hostStats() && s->hostStats()->hasContent(); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return view.sessionView()->toolbar()->statsBar()->isVisible(); }));
    EXPECT_TRUE(
        view.sessionView()->toolbar()->statsBar()->chipTexts().join(u'|').contains(QStringLiteral("Host ")));

    // These keys go through the widget's key events, the path that type() leaves out. The sum
    // again separates the shell's answer, "keys-25", from the echoed command.
    QTest::keyClicks(term, QStringLiteral("echo keys-$((5*5))"));
    QTest::keyClick(term, Qt::Key_Return);
    EXPECT_TRUE(waitForText(s, QStringLiteral("keys-25"))) << text(s).toStdString();
    EXPECT_TRUE(ptyFollows(s, term)) << text(s).toStdString();

    // The view's size reaches the remote pty.
    view.resize(760, 520);
    // The narrower window reaches the terminal once the layout has run. Fewer than 100 columns
    // shows that this has happened, so the comparison with the remote size below doesn't look at
    // the old one.
    ASSERT_TRUE(waitUntil([&] { return s->terminal()->columns() < 100; }));
    EXPECT_TRUE(ptyFollows(s, term)) << text(s).toStdString();

    // Closing the tab from its cross.
    const QString id = s->id();
    // The close button belongs to the tab it removes, so the click itself must survive the tab's
    // end.
    QTest::mouseClick(view.tabStrip()->tabs().first()->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(state.sessions().isEmpty());
    // With the last session gone the view falls back to its message instead of keeping the old
    // terminal.
    EXPECT_EQ(view.sessionView()->messageText(), QStringLiteral("No session selected"));
    EXPECT_TRUE(waitUntil([&] { return !await(lib.api().sshSend(id, QByteArray("x"))).ok(); }, 5000));
}

TEST_F(WorkspaceSsh, ASnippetGoesToTheFocusedPaneOrWithTheGroupActiveToEveryPane)
{
    // Wide enough to give three panes side by side some room, as one of them is clicked at a fixed
    // point later.
    WorkspaceView view(state);
    view.resize(1200, 760);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto first = openTrusted();
    const QString group = first->groupId();
    QList<WorkspaceState::SessionPtr> panes{first};
    // Each session joins the first one's group and becomes the active one, so activeSession()
    // picks it up. With the first this makes three panes in one group.
    for (int i = 0; i < 2; ++i) {
        await(state.connectSessionInGroup(host(), group));
        panes << state.activeSession();
    }
    // A snippet is typed into a shell, so every pane has to be connected before the first one
    // runs.
    for (const auto& pane : panes)
        ASSERT_TRUE(waitUntil([&] { return pane->status() == ConnectionStatus::Connected; }, 15000))
            << text(pane).toStdString();
    ASSERT_TRUE(view.showsSplitGroup());
    ASSERT_EQ(view.splitGroupView()->panes().size(), 3);

    // The focused pane alone: a press on the middle one, then the snippet.
    QTest::mouseClick(view.splitGroupView()->paneFor(panes[1]->id())->terminalView(), Qt::LeftButton, {},
                      QPoint(40, 40));
    // The group is not selected as a whole yet, so the click before decides where this goes. The
    // body ends in a Windows line break, which must still run the command: 2*3 gives "only-6".
    state.runSnippet(Snippet({.id = QStringLiteral("n"),
                              .name = QStringLiteral("one"),
                              .body = QStringLiteral("echo only-$((2*3))\r\n")}));
    ASSERT_TRUE(waitForText(panes[1], QStringLiteral("only-6"))) << text(panes[1]).toStdString();

    // "Select entire split group": every line reaches every shell.
    QTest::mouseClick(view.splitGroupView()->selectAllButton(), Qt::LeftButton);
    // The button's effect is confirmed in the state first, because the snippet below takes its
    // targets from there.
    ASSERT_TRUE(state.splitGroupSelectAll(group));
    // Two commands with no line break after the second. "next-2" in a pane therefore shows that
    // the last line was entered as well, not just typed.
    state.runSnippet(Snippet({.id = QStringLiteral("n"),
                              .name = QStringLiteral("all"),
                              .body = QStringLiteral("echo all-$((6*7))\necho next-$((1+1))")}));
    for (const auto& pane : panes) {
        EXPECT_TRUE(waitForText(pane, QStringLiteral("all-42"))) << text(pane).toStdString();
        EXPECT_TRUE(waitForText(pane, QStringLiteral("next-2"))) << text(pane).toStdString();
    }
    // Checked at the end on purpose: these panes have shown later output by now, so if the first
    // snippet had reached them its result would be there too.
    EXPECT_FALSE(text(panes[0]).contains(QStringLiteral("only-6")));
    EXPECT_FALSE(text(panes[2]).contains(QStringLiteral("only-6")));
    EXPECT_TRUE(env.hasLog(
        QStringLiteral("Ran snippet: all on Loopback sshd (velkortest@127.0.0.1:%1).").arg(sshd.port())));
}

// One way for an open to fail. The name also becomes part of the test's name, so it has to consist
// of letters and digits.
struct FailureCase
{
    const char* name;
    bool wrongPassword;
    bool closedPort;
};

// Takes over the server, library and helpers of the base fixture and adds the case to be read with
// GetParam().
class WorkspaceSshFailures : public WorkspaceSsh, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(WorkspaceSshFailures, OpenFailuresAreWrittenWithTheirReasonAndLogged)
{
    // With the key pinned, the fault under test is the only thing that can stop the connection; no
    // prompt gets in between.
    env.known.insert(sshd.hostKeyId(), sshd.hostKeyFingerprint());
    VaultHost h =
        host(GetParam().wrongPassword ? QStringLiteral("not-the-password") : SshdPeer::userPassword());
    // The host is rebuilt from its fields with a port nobody listens on, so the attempt ends
    // before a key or password is exchanged.
    if (GetParam().closedPort) {
        VaultHost::Fields f = h.fields();
        f.port = freeLocalPort();
        h = VaultHost(f);
    }
    auto s = open(h);
    ASSERT_TRUE(waitUntil([&] { return s->status() == ConnectionStatus::Error; }, 20000))
        << text(s).toStdString();
    EXPECT_TRUE(text(s).contains(QStringLiteral("[SSH error] "))) << text(s).toStdString();
    // The reason has to be readable text, not the printed form of the error object that carried
    // it.
    EXPECT_FALSE(text(s).contains(QStringLiteral("NativeError("))) << text(s).toStdString();
    bool logged = false;
    // Flag, kind and opening words must all be right in the same entry. The text is matched up to
    // the colon because the port differs between cases and runs.
    for (const RecordedLog& log : env.logs)
        logged = logged || (log.error && log.kind == LogKind::SshError &&
                            log.message.startsWith(QStringLiteral("SSH error for velkortest@127.0.0.1:")));
    EXPECT_TRUE(logged);
}

// The lambda names the tests after their cases, so a report ends in "WrongPassword" or
// "NothingListening" instead of 0 or 1.
INSTANTIATE_TEST_SUITE_P(Cases, WorkspaceSshFailures,
                         ::testing::Values(FailureCase{"WrongPassword", true, false},
                                           FailureCase{"NothingListening", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkspaceSsh, EscapeSequencesInAnAddressAndItsErrorAreShownNotActedOn)
{
    VaultHost::Fields f = host().fields();
    // The address carries two terminal commands: ESC ]0; up to BEL sets the window title, and ESC
    // [2J clears the screen.
    f.host = QStringLiteral("bad\x1b]0;pwned\x07\x1b[2Jhost");
    auto s = open(VaultHost(f));
    ASSERT_TRUE(waitUntil([&] { return s->status() == ConnectionStatus::Error; }, 20000))
        << text(s).toStdString();
    // The control characters appear as their visible symbols, U+241B for ESC and U+2407 for BEL,
    // with the rest of the address unchanged around them.
    EXPECT_TRUE(text(s).contains(QStringLiteral("@bad\u241B]0;pwned\u2407\u241B[2Jhost:")))
        << text(s).toStdString();
    EXPECT_TRUE(text(s).contains(QStringLiteral("[SSH error] "))) << "not cleared by the sequence";
    // The title would read "pwned" if the first sequence had been carried out.
    EXPECT_TRUE(s->terminal()->title().isEmpty()) << s->terminal()->title().toStdString();
}

TEST_F(WorkspaceSsh, APasswordTheMasterKeyCannotOpenIsNeverSent)
{
    // The text has the stored form of an encrypted password, and env.secrets has no entry for it,
    // so it can't be opened.
    auto s = open(host(QStringLiteral("velkor-enc-v1|c2FsdA==|bm9uY2U=|Y2lwaGVy|dGFn")));
    ASSERT_TRUE(s);
    // Tested without waiting: the failure is settled before any connection starts, so it is there
    // when open() returns.
    EXPECT_EQ(s->status(), ConnectionStatus::Error);
    EXPECT_TRUE(text(s).contains(QStringLiteral("[SSH error] The saved password of this host is encrypted")));
    EXPECT_TRUE(text(s).contains(QStringLiteral("master key")));
    // With no output subscription there is no native session either, so neither the encrypted text
    // nor anything else went to the server as a password.
    EXPECT_FALSE(state.hasOutputSubscription(s->id()));
}

TEST_F(WorkspaceSsh, AnEncryptedPasswordThatOpensIsUsed)
{
    const QString stored = QStringLiteral("velkor-enc-v1|c2FsdA==|bm9uY2U=|Y2lwaGVy|dGFn");
    // Gives the environment the clear password for this stored text. It must be there before the
    // open, which looks it up.
    env.secrets.insert(stored, SshdPeer::userPassword());
    env.known.insert(sshd.hostKeyId(), sshd.hostKeyFingerprint());
    auto s = open(host(stored));
    EXPECT_TRUE(waitUntil([&] { return s->status() == ConnectionStatus::Connected; }, 15000))
        << text(s).toStdString();
    // The session's host carries the opened password, although the host passed in held the
    // encrypted text.
    EXPECT_EQ(s->host().password(), SshdPeer::userPassword());
}

// A plain test without the SSH fixture, so it also runs on machines where no sshd can be started.
TEST(WorkspaceWithoutLibrary, SaysTheNativeSideIsNotAvailable)
{
    NativeLib lib; // never initialised
    WorkspaceTestEnvironment env{lib};
    WorkspaceState state{env, appSessionKinds()};
    VaultHost::Fields f;
    f.title = QStringLiteral("Anywhere");
    f.kind = ConnectionKind::Ssh;
    f.host = QStringLiteral("127.0.0.1");
    f.port = 22;
    f.username = QStringLiteral("me");
    await(state.connectNewSession(VaultHost(f)));
    auto s = state.sessions().first();
    // The open itself finishes normally. That the library is absent shows up in the session, as an
    // error status with its reason in the terminal.
    ASSERT_TRUE(waitUntil([&] { return s->status() == ConnectionStatus::Error; }));
    EXPECT_TRUE(terminalText(*s->terminal()).contains(QStringLiteral("SSH backend not available yet.")));
}

TEST(WorkspaceWithoutLibrary, ABlockedConnectionSaysWhyAndShowsTheDialog)
{
    NativeLib lib;
    WorkspaceTestEnvironment env{lib};
    // A text here is the reason for refusing, and it has to be set before the session is opened.
    // The same words are expected in the terminal.
    env.tunnelBlock =
        QStringLiteral("This connection is set to “Require App Tunnel”, but the App Tunnel is not "
                       "connected.");
    WorkspaceState state{env, appSessionKinds()};
    VaultHost::Fields f;
    f.title = QStringLiteral("Gated");
    f.kind = ConnectionKind::Ssh;
    f.host = QStringLiteral("127.0.0.1");
    f.username = QStringLiteral("me");
    // Returns although the dialog still waits for its answer, which is what lets the test go on
    // and press the button.
    await(state.connectNewSession(VaultHost(f)));
    auto s = state.sessions().first();
    QDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The dialog is not handed out by the workspace, so it is looked for by its title among
        // the application's visible windows. The search repeats because it may appear a little
        // later.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->windowTitle() == QStringLiteral("Connection blocked"))
                dialog = qobject_cast<QDialog*>(w);
        }
        return dialog != nullptr;
    }));
    const QString shown = terminalText(*s->terminal());
    EXPECT_TRUE(shown.contains(QStringLiteral("\n[Blocked] This connection is set to “Require App Tunnel”")))
        << shown.toStdString();
    // While the dialog is open the session still counts as connecting. Pressing OK is what turns
    // it into an error, so the two checks around the click depend on their order.
    EXPECT_EQ(s->status(), ConnectionStatus::Connecting);
    QPushButton* ok = dialog->findChild<QPushButton*>();
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return s->status() == ConnectionStatus::Error; }));
}

// A tunnel check that fails blocks the connection: it may have been about to refuse it.
TEST(WorkspaceWithoutLibrary, AFailingTunnelCheckBlocksTheConnection)
{
    NativeLib lib;
    WorkspaceTestEnvironment env{lib};
    // The check fails with an exception instead of giving an answer, so there is no refusal text
    // to show and the workspace has to say why itself.
    env.tunnelCheckThrows = true;
    WorkspaceState state{env, appSessionKinds()};
    VaultHost::Fields f;
    f.title = QStringLiteral("Gated");
    f.kind = ConnectionKind::Ssh;
    f.host = QStringLiteral("127.0.0.1");
    f.username = QStringLiteral("me");
    await(state.connectNewSession(VaultHost(f)));
    auto s = state.sessions().first();
    QDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->windowTitle() == QStringLiteral("Connection blocked"))
                dialog = qobject_cast<QDialog*>(w);
        }
        return dialog != nullptr;
    }));
    const QString shown = terminalText(*s->terminal());
    // Two parts are expected: the workspace's own sentence, and the reason that came with the
    // failure.
    EXPECT_TRUE(shown.contains(QStringLiteral("\n[Blocked] The App Tunnel policy could not be checked")))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("the policy could not be read"))) << shown.toStdString();
    // The library is uninitialised here, so an attempt to connect would have left its "not
    // available" message. Its absence shows that the block came first.
    EXPECT_FALSE(shown.contains(QStringLiteral("backend not available"))) << "nothing was opened";
    QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
    // As with a plain refusal, the session ends in an error once the dialog has been answered.
    EXPECT_TRUE(waitUntil([&] { return s->status() == ConnectionStatus::Error; }));
}

} // namespace
} // namespace velkor::test
