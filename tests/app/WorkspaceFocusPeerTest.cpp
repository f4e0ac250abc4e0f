/*
 * Runs the complete app against local SSH, RDP and Docker peers and checks which widget gets the
 * keyboard after clicks, prompts and the command palette. Each test saves its hosts and known keys
 * through openApp(), which then starts the app, and opens a session either directly or with the
 * mouse. Focus is judged in two ways: by the focus widget Qt reports, and by whether typed keys
 * show up on the remote side. The last three tests mainly produce screenshots. A test is skipped,
 * not failed, when real input or a peer it needs cannot be had.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>
#include <QTest>

#include <QLineEdit>
#include <QPointer>

#include "app/CommandPalette.h"
#include "app/HomePage.h"
#include "app/OpenFromHostsPage.h"
#include "app/RealInput.h"
#include "app/RootApp.h"
#include "app/TopBar.h"
#include "app/TopBarTab.h"
#include "core/storage/HostStore.h"
#include "core/storage/SettingsStore.h"
#include "core/storage/SshKeyStore.h"
#include "peers/DockerPeer.h"
#include "peers/RdpPeer.h"
#include "peers/SshdPeer.h"
#include "platform/terminal/TerminalView.h"
#include "sessions/AppWorld.h"
#include "sessions/SessionTabStrip.h"
#include "sessions/SessionView.h"
#include "sessions/WorkspaceState.h"
#include "sessions/WorkspaceTestEnvironment.h"
#include "sessions/WorkspaceView.h"
#include "sessions/docker/DockerDashboardPane.h"
#include "sessions/docker/DockerSessionDriver.h"
#include "sessions/rdp/RdpView.h"
#include "widgets/ConfirmDialog.h"

// Where the keyboard goes in the real window, driven as a user drives it: the app on an X display
// with a window manager, the mouse and keyboard through xdotool, a real sshd and RDP server.

namespace velkor::test {
namespace {

// GoogleTest makes a new fixture for each test, so no test sees the sshd, the data directory or
// the stored hosts of another.
class WorkspaceFocus : public ::testing::Test
{
protected:
    // A missing tool or server skips the test, while a data directory or storage that cannot be
    // set up fails it. After either, the test body does not run but TearDown() does, with `root`
    // still null.
    void SetUp() override
    {
        if (const QString why = realInput::unavailable(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        if (const QString why = sshd.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(data.isValid());
        // Has to come before native.init(), so that the storage opens in this test's temporary
        // directory.
        qputenv("VELKOR_NATIVE_DATA_DIR", data.path().toUtf8());
        const auto r = world.native.init();
        ASSERT_TRUE(r) << r.error().message.toStdString();
    }
    void TearDown() override
    {
        // A test that stopped at a failed ASSERT can leave a prompt open; it is answered with a
        // refusal while the app behind it still exists.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible())
                dialog->reject();
        }
        root.reset();
        // Checked after the app is gone, so that reports made while it shuts down count too.
        EXPECT_TRUE(world.crashReports.isEmpty()) << world.crashReports.join(u'\n').toStdString();
    }

    // Reads the port at the time of the call, so the sshd must have been started; SetUp() sees to
    // that.
    VaultHost sshHost() const
    {
        VaultHost::Fields f;
        f.id = QStringLiteral("h-ssh");
        f.title = QStringLiteral("Loopback sshd");
        f.kind = ConnectionKind::Ssh;
        f.host = QStringLiteral("127.0.0.1");
        f.port = sshd.port();
        f.username = SshdPeer::userName();
        f.password = SshdPeer::userPassword();
        return VaultHost(f);
    }
    // The peer must be running already, as its port goes into the host.
    VaultHost rdpHost(const RdpPeer& peer) const
    {
        VaultHost::Fields f;
        f.id = QStringLiteral("h-rdp");
        f.title = QStringLiteral("Shadow desk");
        f.kind = ConnectionKind::Rdp;
        f.host = QStringLiteral("127.0.0.1");
        f.port = peer.port();
        f.username = RdpPeer::userName();
        f.password = RdpPeer::userPassword();
        return VaultHost(f);
    }

    void openApp(const QList<VaultHost>& hosts, const QMap<QString, QString>& known)
    {
        const SettingsStore settings = world.settingsStore();
        if (!known.isEmpty()) {
            ASSERT_TRUE(await(settings.saveKnownHosts(known)));
        }
        const HostStore store(world.preferences, settings);
        // The stores are filled before RootApp is created, so the app finds the hosts and known
        // keys when it starts.
        ASSERT_TRUE(await(store.saveHosts(hosts)));
        root = std::make_unique<RootApp>(world.dependencies());
        root->resize(1400, 900);
        root->start();
        root->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
        root->activateWindow();
        // The window manager grants activation some time after the request. Keys sent through the
        // X display before then would go to another window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
        // Loading goes on after the window is shown. The tests take hosts().first() right after
        // this call, which needs a list that is already filled.
        ASSERT_TRUE(waitUntil(
            [&] { return home().vault().hostsState().loaded && home().settingsSlice().restored(); }));
        QTest::qWait(300);
    }

    // These accessors look everything up from `root` at each call, so they follow a view that
    // changes, but they can be used only after openApp().
    HomePageState& home() const { return root->homeState(); }
    WorkspaceState& workspace() const { return home().workspaceSlice().workspace(); }
    WorkspaceView* view() const { return qobject_cast<WorkspaceView*>(root->homePage()->workspaceView()); }
    TopBar* topBar() const { return root->homePage()->topBar(); }
    TerminalView* terminalView() const { return view()->sessionView()->terminalView(); }
    // Compares the navigation state with both tab buttons, since a button could lose its check
    // mark while the current tab stays the same.
    bool workspaceShown() const
    {
        return home().navigation().currentTab() == HomeTab::Workspace &&
               topBar()->workspaceTab()->isChecked() && !topBar()->hostsTab()->isChecked();
    }
    // Opens the session without the mouse, for tests where the way it was opened does not matter.
    // The callers test the result for null.
    WorkspaceState::SessionPtr open(const VaultHost& h)
    {
        return openFromHostsPage(*root->homePage(), workspace(), h);
    }
    // The same with the real mouse: the Hosts section, then the host's card.
    WorkspaceState::SessionPtr openByHand(const VaultHost& h)
    {
        // The new session is recognised by the count: with one open, the wait ends at two and
        // last() is the one just added. Each step that fails returns null, which the caller's
        // ASSERT reports.
        const qsizetype before = workspace().sessions().size();
        realInput::click(root->homePage()->sidebar()->item(SidebarSection::Hosts));
        auto* page = root->homePage()->findChild<HostsPage*>();
        if (!page || !waitUntil([&] { return page->isVisible(); }))
            return nullptr;
        qsizetype row = -1;
        // Finds the host by id, because its place in the shown list need not be the order in which
        // it was saved. The index is then used for the card, so shownHosts() and the grid must
        // keep the same order. A host that is not shown leaves -1 and no card.
        for (qsizetype i = 0; i < page->shownHosts().size(); ++i) {
            if (page->shownHosts().at(i).id() == h.id())
                row = i;
        }
        QWidget* card = row >= 0 ? page->hostGrid()->cardFor(row) : nullptr;
        if (!card)
            return nullptr;
        realInput::click(card, QPoint(30, 40));
        if (!waitUntil([&] { return workspace().sessions().size() > before; }))
            return nullptr;
        return workspace().sessions().last();
    }

    // A point of the top bar that holds no control: right of the tabs, left of the status dot.
    QPoint emptyTopBarPoint() const
    {
        const QWidget* tab = topBar()->workspaceTab();
        // A control added to the top bar within this distance of the tab would be hit instead, and
        // the point would have to move.
        return {tab->geometry().right() + 200, topBar()->height() / 2};
    }
    // A point of the tab strip right of its last tab.
    QPoint emptyTabStripPoint() const
    {
        SessionTabStrip* strip = view()->tabStrip();
        const QList<SessionTab*> tabs = strip->tabs();
        // mapTo() turns the last tab's right edge into the strip's own coordinates; a strip
        // without tabs counts from 0.
        const int right = tabs.isEmpty() ? 0 : tabs.last()->mapTo(strip, QPoint(tabs.last()->width(), 0)).x();
        // Goes 120 pixels past the last tab but stays 40 short of the strip's end. In a strip 1000
        // wide, a tab ending at 200 gives 320, and one ending at 950 gives 960.
        return {std::min(strip->width() - 40, right + 120), strip->height() / 2};
    }

    // Types a line with the real keyboard and waits for the remote shell's answer in the terminal.
    bool typedReachesTerminal(const WorkspaceState::SessionPtr& s, const QString& word)
    {
        // The shell has to work out the sum: the typed line shows "first-$((6*7))" and only its
        // output reads "first-42". Seeing the keys echoed is therefore not enough to pass.
        realInput::type(QStringLiteral("echo %1-$((6*7))").arg(word));
        realInput::key(QStringLiteral("Return"));
        return waitUntil(
            [&] {
                // The newline ties the match to the start of a line. Earlier output stays in the
                // terminal text, so each call in a session needs a word of its own.
                return terminalText(*s->terminal())
                    .contains(QLatin1Char('\n') + word + QStringLiteral("-42"));
            },
            15000);
    }
    QString focusName() const
    {
        QWidget* f = QApplication::focusWidget();
        return f ? QString::fromLatin1(f->metaObject()->className()) + QLatin1Char('#') + f->objectName()
                 : QStringLiteral("<none>");
    }

    // Members are destroyed in reverse order: the app first, then the world, then the data
    // directory, and the sshd last. Whatever uses another member is declared after it.
    SshdPeer sshd;
    QTemporaryDir data;
    AppWorld world;
    std::unique_ptr<RootApp> root;
};

// Clicks on chrome that takes no text leave the keyboard in the terminal the user types in, and
// a typed space on the top bar's tabs does not turn the Workspace tab off.
TEST_F(WorkspaceFocus, ChromeClicksLeaveTheKeyboardInTheTerminal)
{
    // The key is known beforehand, so no prompt comes between the connection and the clicks.
    openApp({sshHost()}, {{sshd.hostKeyId(), sshd.hostKeyFingerprint()}});
    auto s = open(home().vault().hosts().first());
    ASSERT_TRUE(s);
    ASSERT_TRUE(waitUntil([&] { return s->status() == ConnectionStatus::Connected; }, 20000));
    realInput::click(terminalView());
    // Shows that typing works before any click on the chrome, so a later failure can be put down
    // to that click.
    ASSERT_TRUE(typedReachesTerminal(s, QStringLiteral("first"))) << focusName().toStdString();

    // The closures look up their widgets when they are called, not when the table is built; the
    // text names the failing case in the trace.
    const struct
    {
        const char* what;
        std::function<void()> click;
    } clicks[] = {
        {"empty top bar", [&] { realInput::click(topBar(), emptyTopBarPoint()); }},
        {"active Workspace tab", [&] { realInput::click(topBar()->workspaceTab()); }},
        {"empty tab strip", [&] { realInput::click(view()->tabStrip(), emptyTabStripPoint()); }},
        {"active session tab", [&] { realInput::click(view()->tabStrip()->tabs().first(), QPoint(20, 12)); }},
    };
    int n = 0;
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.what);
        c.click();
        EXPECT_TRUE(workspaceShown());
        // Qt's own view of the focus is checked first, then the path of real keys through the X
        // server and the shell.
        EXPECT_EQ(QApplication::focusWidget(), terminalView()) << focusName().toStdString();
        // The counter gives after1 to after4, so the answer of an earlier round cannot satisfy a
        // later one.
        EXPECT_TRUE(typedReachesTerminal(s, QStringLiteral("after%1").arg(++n))) << focusName().toStdString();
        if (n == 1)
            realInput::screenshot(QStringLiteral("topbar-click"));
        // A space is the shell's, never a toggle of the tab under the pointer.
        realInput::key(QStringLiteral("space"));
        EXPECT_TRUE(workspaceShown());
        // Takes the space off the shell's input line again before the next round types its
        // command.
        realInput::key(QStringLiteral("BackSpace"));
    }
}

// The same clicks leave the keyboard in the remote desktop: keys typed afterwards reach the
// remote side's window.
TEST_F(WorkspaceFocus, ChromeClicksLeaveTheKeyboardInTheRemoteDesktop)
{
    // Local to the test body, so the server is gone before TearDown() closes the app.
    RdpPeer peer;
    if (const QString why = peer.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    if (QStandardPaths::findExecutable(QStringLiteral("xev")).isEmpty())
        GTEST_SKIP() << "xev is not installed";
    // xev over the whole remote screen: with no window manager there, it has the remote keyboard.
    PeerProcess& xev =
        peer.launch(QStringLiteral("xev"), {QStringLiteral("-geometry"), QStringLiteral("1024x576+0+0")});
    // xev reports MapNotify once its window is on the remote screen; keys sent earlier would have
    // no window to arrive in.
    ASSERT_TRUE(waitUntil([&] { return xev.output().contains("MapNotify"); }, 30000));
    openApp({rdpHost(peer)},
            {{QStringLiteral("127.0.0.1:%1").arg(peer.port()), peer.certificateFingerprint()}});
    auto s = open(home().vault().hosts().first());
    ASSERT_TRUE(s);
    RdpView* rdp = nullptr;
    // The view is looked up again at each poll, as it may not exist yet when the session has just
    // been opened. Being visible is not enough; it must also show the desktop.
    ASSERT_TRUE(waitUntil(
        [&] {
            rdp = view()->findChild<RdpView*>();
            return rdp && rdp->isVisible() && rdp->showsDesktop();
        },
        60000));
    realInput::click(rdp, QPoint(rdp->width() / 2, rdp->height() / 2));
    // Counts lines such as "(keysym 0x71, q)"; the closing bracket keeps a longer key name from
    // matching. xev prints this for the release as well as the press, so one stroke can add two,
    // and callers should only look for growth.
    const auto pressesOf = [&](const char* keysym) {
        return xev.output().count(QByteArray(keysym).append(")"));
    };

    const struct
    {
        const char* what;
        std::function<void()> click;
    } clicks[] = {
        {"empty top bar", [&] { realInput::click(topBar(), emptyTopBarPoint()); }},
        {"active Workspace tab", [&] { realInput::click(topBar()->workspaceTab()); }},
        {"empty tab strip", [&] { realInput::click(view()->tabStrip(), emptyTabStripPoint()); }},
        {"active session tab", [&] { realInput::click(view()->tabStrip()->tabs().first(), QPoint(20, 12)); }},
    };
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.what);
        c.click();
        EXPECT_EQ(QApplication::focusWidget(), rdp) << focusName().toStdString();
        // Taken before the key is sent, so that strokes from earlier rounds do not count: with 2
        // seen so far, the wait ends at 3.
        const qsizetype before = pressesOf("keysym 0x71, q");
        realInput::key(QStringLiteral("q"));
        EXPECT_TRUE(waitUntil([&] { return pressesOf("keysym 0x71, q") > before; }, 15000))
            << focusName().toStdString();
        // If a tab button held the focus, this space would toggle it and workspaceShown() would
        // turn false.
        realInput::key(QStringLiteral("space"));
        EXPECT_TRUE(workspaceShown());
    }
}

// The host-key prompt takes the keyboard when it opens, every time: Escape and Enter answer it
// without a click, and the keyboard is back in the terminal after it.
TEST_F(WorkspaceFocus, HostKeyPromptsTakeTheKeyboardAndGiveItBack)
{
    // A second, trusted server whose terminal has the keyboard when the prompts open.
    SshdPeer other;
    if (const QString why = other.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // Copies the login of the first host; only the identity, the title and the port differ.
    VaultHost::Fields f = sshHost().fields();
    f.id = QStringLiteral("h-other");
    f.title = QStringLiteral("Other sshd");
    f.port = other.port();
    // Only the second server's key is stored. The fixture's own sshd stays unknown, so opening it
    // asks.
    openApp({sshHost(), VaultHost(f)}, {{other.hostKeyId(), other.hostKeyFingerprint()}});
    auto first = open(VaultHost(f));
    ASSERT_TRUE(first);
    ASSERT_TRUE(waitUntil([&] { return first->status() == ConnectionStatus::Connected; }, 20000));
    realInput::click(terminalView());
    ASSERT_TRUE(typedReachesTerminal(first, QStringLiteral("typing")));
    // Escape stores nothing, so each round is a first contact again and the prompt has to take the
    // keyboard anew.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // First contact, answered with Escape (no answer: not trusted).
        auto s = openByHand(sshHost());
        ASSERT_TRUE(s);
        ASSERT_TRUE(waitUntil([] { return openConfirmDialog() != nullptr; }, 15000));
        ConfirmDialog* dialog = openConfirmDialog();
        // Waits until the prompt is the active window, since the X server sends the Escape below
        // to whichever window has the keyboard.
        EXPECT_TRUE(waitUntil([&] { return dialog->isActiveWindow(); }, 3000));
        if (round == 0)
            realInput::screenshot(QStringLiteral("hostkey-prompt"));
        realInput::key(QStringLiteral("Escape"));
        EXPECT_TRUE(waitUntil([] { return openConfirmDialog() == nullptr; }, 5000))
            << "Escape did not reach the prompt";
        // Ties the Escape to its effect: the session that was refused says so in its own terminal.
        EXPECT_TRUE(waitUntil(
            [&] { return terminalText(*s->terminal()).contains(QStringLiteral("Host key not trusted")); },
            10000));
        EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == terminalView(); }, 5000))
            << focusName().toStdString();
        // Closes the refused session and leaves only `first`, so the next round starts from one
        // session again and last() finds the right tab.
        realInput::click(view()->tabStrip()->tabs().last()->closeButton());
        ASSERT_TRUE(waitUntil([&] { return workspace().sessions().size() == 1; }));
    }
    // First contact answered with Enter (the default "Trust"), then a changed key.
    auto s = openByHand(sshHost());
    ASSERT_TRUE(s);
    ASSERT_TRUE(waitUntil([] { return openConfirmDialog() != nullptr; }, 15000));
    realInput::key(QStringLiteral("Return"));
    // Reaching Connected shows that Enter accepted the key, which is also what makes the replaced
    // key below a changed one and not a first contact.
    ASSERT_TRUE(waitUntil([&] { return s->status() == ConnectionStatus::Connected; }, 20000));
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == terminalView(); }, 5000))
        << focusName().toStdString();
    EXPECT_TRUE(typedReachesTerminal(s, QStringLiteral("trusted")));
    realInput::click(view()->tabStrip()->tabs().last()->closeButton());
    ASSERT_TRUE(waitUntil([&] { return workspace().sessions().size() == 1; }));
    // An empty string means the key was replaced. From here on the server's key no longer matches
    // the stored one.
    ASSERT_EQ(sshd.replaceHostKey(), QString());
    // Refusing the changed key keeps the old one stored, so the second round meets the same
    // mismatch.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto changed = openByHand(sshHost());
        ASSERT_TRUE(changed);
        ASSERT_TRUE(waitUntil([] { return openConfirmDialog() != nullptr; }, 15000));
        // The title tells this prompt from the one for a first contact.
        EXPECT_TRUE(openConfirmDialog()->windowTitle().contains(QStringLiteral("changed")));
        EXPECT_TRUE(waitUntil([&] { return openConfirmDialog()->isActiveWindow(); }, 3000));
        realInput::key(QStringLiteral("Escape"));
        EXPECT_TRUE(waitUntil([] { return openConfirmDialog() == nullptr; }, 5000))
            << "Escape did not reach the changed-key prompt";
        EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == terminalView(); }, 5000))
            << focusName().toStdString();
        realInput::click(view()->tabStrip()->tabs().last()->closeButton());
        ASSERT_TRUE(waitUntil([&] { return workspace().sessions().size() == 1; }));
    }
}

// A Docker host's first contact asks the same, with the keyboard, on the dashboard.
TEST_F(WorkspaceFocus, TheDockerHostKeyPromptTakesTheKeyboard)
{
    DockerPeer docker;
    if (const QString why = docker.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    VaultHost::Fields f;
    f.id = QStringLiteral("h-docker");
    f.title = QStringLiteral("Podman box");
    f.kind = ConnectionKind::Docker;
    f.host = QStringLiteral("127.0.0.1");
    f.port = docker.sshd().port();
    f.username = SshdPeer::userName();
    f.password = SshdPeer::userPassword();
    // No known keys are given, so the Docker peer's sshd is unknown and asks in each round.
    openApp({VaultHost(f)}, {});
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto s = openByHand(home().vault().hosts().first());
        ASSERT_TRUE(s);
        ASSERT_TRUE(waitUntil([] { return openConfirmDialog() != nullptr; }, 20000));
        EXPECT_TRUE(waitUntil([&] { return openConfirmDialog()->isActiveWindow(); }, 3000));
        realInput::key(QStringLiteral("Escape"));
        EXPECT_TRUE(waitUntil([] { return openConfirmDialog() == nullptr; }, 5000))
            << "Escape did not reach the prompt";
        realInput::click(view()->tabStrip()->tabs().last()->closeButton());
        // This is the only session, so closing its tab leaves none, unlike in the test above where
        // one stays open.
        ASSERT_TRUE(waitUntil([&] { return workspace().sessions().isEmpty(); }));
    }
}

// The palette takes the keyboard on Ctrl+K and gives it back to the terminal when it closes.
TEST_F(WorkspaceFocus, ThePaletteTakesTheKeyboardAndGivesItBack)
{
    openApp({sshHost()}, {{sshd.hostKeyId(), sshd.hostKeyFingerprint()}});
    auto s = open(home().vault().hosts().first());
    ASSERT_TRUE(s);
    ASSERT_TRUE(waitUntil([&] { return s->status() == ConnectionStatus::Connected; }, 20000));
    realInput::click(terminalView());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        realInput::key(QStringLiteral("ctrl+k"));
        // The palette may delete itself once closed.
        QPointer<CommandPalette> palette;
        // The assignment inside the condition keeps the palette that was found. Visibility is
        // checked as well, because one from an earlier round may still exist, hidden.
        ASSERT_TRUE(waitUntil(
            [&] { return (palette = root->findChild<CommandPalette*>()) && palette->isVisible(); }, 5000));
        realInput::type(QStringLiteral("host"));
        // Shows that the letters went to the palette and not to the shell behind it.
        EXPECT_EQ(palette->searchField()->text(), QStringLiteral("host"));
        realInput::key(QStringLiteral("Escape"));
        // A palette that was deleted and one that is only hidden both count as closed.
        EXPECT_TRUE(waitUntil([&] { return !palette || !palette->isVisible(); }, 5000));
        EXPECT_TRUE(typedReachesTerminal(s, QStringLiteral("back%1").arg(round)))
            << focusName().toStdString();
    }
}

// For a look by eye (VELKOR_SCREENSHOT_DIR): the SSH side panel on the terminal card of a light
// theme.
TEST_F(WorkspaceFocus, TheSidePanelOfALightTheme)
{
    // Saved before openApp(), so that the app starts with the light theme.
    ASSERT_TRUE(await(world.settingsStore().saveAppThemeStyle(QStringLiteral("lightTeal"))));
    openApp({sshHost()}, {{sshd.hostKeyId(), sshd.hostKeyFingerprint()}});
    auto s = open(home().vault().hosts().first());
    ASSERT_TRUE(s);
    ASSERT_TRUE(waitUntil([&] { return s->status() == ConnectionStatus::Connected; }, 20000));
    // Opens the side panel; the pause after it gives the panel time to fill before the picture is
    // taken.
    realInput::click(view()->sessionView()->toolbar()->folderButton());
    QTest::qWait(1500);
    realInput::screenshot(QStringLiteral("light-side-panel"));
}

// For a look by eye: a Docker host that logs in with the key chosen for it.
TEST_F(WorkspaceFocus, ADockerHostWithItsKey)
{
    DockerPeer docker;
    if (const QString why = docker.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const SshKeyStore keys(world.preferences, world.settingsStore());
    // The host below names this key by its id, "k1", and sets no password, so the login depends on
    // the key.
    ASSERT_TRUE(await(keys.saveKeys({SshKey({.id = QStringLiteral("k1"),
                                             .name = QStringLiteral("Test key"),
                                             .privateKeyPem = docker.sshd().clientPrivateKeyPem()})})));
    VaultHost::Fields f;
    f.id = QStringLiteral("h-docker");
    f.title = QStringLiteral("Podman box");
    f.kind = ConnectionKind::Docker;
    f.host = QStringLiteral("127.0.0.1");
    f.port = docker.sshd().port();
    f.username = SshdPeer::userName();
    f.sshKeyId = QStringLiteral("k1");
    openApp({VaultHost(f)}, {{docker.sshd().hostKeyId(), docker.sshd().hostKeyFingerprint()}});
    // openApp() waits for hosts and settings only. The keys must have arrived too before a session
    // that uses one is opened.
    ASSERT_TRUE(waitUntil([&] { return !home().vault().sshKeys().isEmpty(); }));
    auto s = open(home().vault().hosts().first());
    ASSERT_TRUE(s);
    DockerDashboardPane* pane = nullptr;
    // The pane can exist before its driver does, and the lines below use the driver, so both are
    // awaited.
    ASSERT_TRUE(
        waitUntil([&] { return (pane = view()->findChild<DockerDashboardPane*>()) && pane->driver(); }));
    // Ends on success or on an error, so a refused login does not use up the 30 seconds. The
    // screenshot comes before the check and so shows a failed login too.
    waitUntil([&] { return pane->driver()->state().connected || pane->driver()->state().connectError; },
              30000);
    QTest::qWait(1500);
    realInput::screenshot(QStringLiteral("docker-key"));
    EXPECT_TRUE(pane->driver()->state().connected)
        << pane->driver()->state().connectError.value_or(QString()).toStdString();
}

// For a look by eye: text on the remote desktop scaled down to a pane a little smaller than it.
TEST_F(WorkspaceFocus, RemoteTextScaledToThePane)
{
    RdpPeer peer;
    if (const QString why = peer.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
        GTEST_SKIP() << "xterm is not installed";
    // The sleep keeps the shell running; xterm would close its window, and the text with it, as
    // soon as the command ended.
    peer.launch(QStringLiteral("xterm"),
                {QStringLiteral("-bg"), QStringLiteral("white"), QStringLiteral("-fg"),
                 QStringLiteral("black"), QStringLiteral("-fa"), QStringLiteral("DejaVu Sans Mono"),
                 QStringLiteral("-fs"), QStringLiteral("9"), QStringLiteral("-geometry"),
                 QStringLiteral("100x20+0+0"), QStringLiteral("-e"), QStringLiteral("sh"),
                 QStringLiteral("-c"),
                 QStringLiteral("echo typed.txt notes.txt little.list; ls -l /etc | head -12; sleep 120")});
    openApp({rdpHost(peer)},
            {{QStringLiteral("127.0.0.1:%1").arg(peer.port()), peer.certificateFingerprint()}});
    root->resize(1340, 860);
    auto s = open(home().vault().hosts().first());
    ASSERT_TRUE(s);
    RdpView* rdp = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            rdp = view()->findChild<RdpView*>();
            return rdp && rdp->isVisible() && rdp->showsDesktop();
        },
        60000));
    // A pane of about 960 x 540: the desktop shown at 15/16 of its size.
    root->resize(root->width() - (rdp->width() - 960), root->height() - (rdp->height() - 540));
    QTest::qWait(2500);
    realInput::screenshot(QStringLiteral("rdp-text"));
    // Prints the size the pane really got, which may differ a little from the target, to go with
    // the picture.
    std::printf("RDP pane %dx%d\n", rdp->width(), rdp->height());
}

} // namespace
} // namespace velkor::test
