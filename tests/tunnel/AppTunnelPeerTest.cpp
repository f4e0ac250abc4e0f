/*
 * Runs the application window against live servers that sit behind a WireGuard peer, and checks
 * what the user sees against what the tunnel service reports. Once the fixture has started the
 * servers, a test seeds the storage, opens the window, imports the peer's config through the
 * dialogs and connects it, then opens terminal sessions whose traffic has to cross the tunnel. The
 * window, the service and the stored preferences share one world object, so a control changed on
 * the tunnel page affects the next routing decision. Most results arrive asynchronously, so steps
 * poll for a state before the next one builds on it.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "app/AppTunnelStatusDot.h"
#include "app/HomePage.h"
#include "app/OpenFromHostsPage.h"
#include "app/RootApp.h"
#include "app/Sidebar.h"
#include "app/SidebarItem.h"
#include "app/TopBar.h"
#include "contract/NativeEntryPoints.h"
#include "core/storage/HostStore.h"
#include "native/NativeApi.h"
#include "native/NativeLib.h"
#include "peers/SshdPeer.h"
#include "peers/TelnetdPeer.h"
#include "peers/WireGuardPeer.h"
#include "platform/terminal/TerminalView.h"
#include "sessions/AppWorld.h"
#include "sessions/WorkspaceState.h"
#include "sessions/WorkspaceTestEnvironment.h"
#include "sessions/WorkspaceView.h"
#include "tunnel/AppTunnelGate.h"
#include "tunnel/AppTunnelPage.h"
#include "tunnel/AppTunnelService.h"
#include "tunnel/AppTunnelTile.h"
#include "tunnel/NativeAppTunnelBackend.h"
#include "tunnel/TunnelEditorDialog.h"
#include "vault/CardGrid.h"
#include "vault/HostsPage.h"
#include "widgets/SwitchButton.h"

// The App Tunnel through the real window: the page, the top bar and the sessions over the real
// service and native library, against a WireGuard peer in a network namespace whose servers listen
// only on the peer's tunnel address. Needs root and network namespaces.

namespace velkor::test {
namespace {

const QString kMasterKey = QStringLiteral("correct horse battery staple");
// Compared in full with the gate's message, and searched for in the terminal text after "[Blocked]
// ", so any change to the application's wording has to be made here too.
const QString kRequireBlock =
    QStringLiteral("This connection is set to “Require App Tunnel”, but the App Tunnel is not connected.");
const QString kKillSwitchBlock = QStringLiteral(
    "App Tunnel kill switch is enabled (“block when disconnected”), but the App Tunnel is not connected.");
// This message has two lines. The gate comparison uses both, while the terminal check further down
// looks for the first line alone.
const QString kIpv6Block = QStringLiteral(
    "App Tunnel is IPv4-only right now, and this host looks like an IPv6 address.\nUse an IPv4 address/DNS "
    "name or set this host to “System only”.");

// The home state's dependencies with a service over the real native tunnel operations.
struct TunnelWorld : AppWorld
{
    // Declared before the service, which is built from it: members are constructed in this order
    // and destroyed in reverse. The inherited native and clock already exist by then, because the
    // base is constructed first.
    NativeAppTunnelBackend backend{native.api()};
    AppTunnelService service{backend, clock};

    // Takes the base's set and lists every entry again with this world's service as appTunnel. A
    // field added to Dependencies has to be listed here as well, or the base's value for it does
    // not reach the window.
    HomePageState::Dependencies tunnelDependencies()
    {
        HomePageState::Dependencies d = dependencies();
        return {.preferences = d.preferences,
                .secureStore = d.secureStore,
                .clock = d.clock,
                .ids = d.ids,
                .log = d.log,
                .appTunnel = service,
                .account = d.account,
                .native = d.native};
    }
};

// GoogleTest builds a new fixture for each test, so servers, storage and window are not carried
// from one test to the next. The window is not created in SetUp because each test first chooses
// the hosts to be stored.
class AppTunnelThroughPeer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // start() gives the reason for a failure, or an empty string on success. A machine that
        // cannot run the peer skips the test instead of failing it, and the peer goes first
        // because its namespace and tunnel address configure the SSH server.
        if (const QString why = peer.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        SshdPeer::Options options;
        options.netns = peer.netns();
        options.listenAddress = peer.tunnelAddress();
        sshd = std::make_unique<SshdPeer>(options);
        if (const QString why = sshd->start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        // Unlike the servers, the native library is not optional: a failed init is a test failure,
        // and the test body does not run.
        const auto r = world.native.init();
        ASSERT_TRUE(r) << r.error().message.toStdString();
    }

    void TearDown() override
    {
        // TearDown runs even after a skip or a failure in SetUp, when no window exists yet. With a
        // window, the tunnel is taken down first, while the page and the dot that follow the
        // service still exist.
        if (root)
            await(world.service.disconnect());
        // The window is destroyed here and not left to the destructor, so that crash reports
        // raised while it closes are counted by the check that follows.
        root.reset();
        EXPECT_TRUE(world.crashReports.isEmpty()) << world.crashReports.join(u'\n').toStdString();
    }

    // Builds an SSH host with the test server's port and login, using the id as the title too. An
    // empty mode means that the host has no override and follows the default set on the tunnel
    // page.
    VaultHost host(const QString& id, const QString& address, std::optional<AppTunnelRoutingMode> mode) const
    {
        VaultHost::Fields f;
        f.id = id;
        f.title = id;
        f.kind = ConnectionKind::Ssh;
        f.host = address;
        f.port = sshd->port();
        f.username = SshdPeer::userName();
        f.password = SshdPeer::userPassword();
        f.appTunnelMode = mode;
        return VaultHost(f);
    }
    // The server behind the tunnel, set to require it.
    VaultHost tunnelHost() const
    {
        return host(QStringLiteral("behind-tunnel"), peer.tunnelAddress(), AppTunnelRoutingMode::Require);
    }

    // Same server as tunnelHost() but without an override, so the page's default mode and the kill
    // switch decide whether it is blocked.
    VaultHost plainHost() const { return host(QStringLiteral("follows-default"), peer.tunnelAddress(), {}); }
    VaultHost v6Host() const { return host(QStringLiteral("v6-only"), QStringLiteral("fd00::1"), {}); }

    // Everything is stored before RootApp is built, so that the window finds it on start. The
    // function returns void because the ASSERT macros require it; a failed one leaves this
    // function, not the test that called it.
    void openApp(QList<VaultHost> hosts)
    {
        const SettingsStore settings = world.settingsStore();
        ASSERT_TRUE(await(settings.writeMasterKey(kMasterKey)));
        // Storing the server's key beforehand makes it a known host by the time the first session
        // opens.
        ASSERT_TRUE(await(settings.saveKnownHosts({{sshd->hostKeyId(), sshd->hostKeyFingerprint()}})));
        const HostStore store(world.preferences, settings);
        ASSERT_TRUE(await(store.saveHosts(hosts)));
        root = std::make_unique<RootApp>(world.tunnelDependencies());
        root->resize(1400, 900);
        root->start();
        root->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
        // Being exposed does not mean being ready: hosts and settings load on their own, and a
        // test that clicked earlier could act on an empty list or on defaults.
        ASSERT_TRUE(waitUntil(
            [&] { return home().vault().hostsState().loaded && home().settingsSlice().restored(); }));
    }

    // This accessor and the two below go through root, so they may be used only after openApp()
    // has created the window.
    HomePageState& home() const { return root->homeState(); }
    WorkspaceState& workspace() const { return home().workspaceSlice().workspace(); }
    AppTunnelStatusDot* dot() const { return root->homePage()->topBar()->statusDot(); }

    // Clicks the sidebar entry and looks the page up again on every poll until it is visible and
    // has loaded. It also serves to come back from a session, so callers take the new pointer. On
    // a timeout the last page found is returned, which can be null.
    AppTunnelPage* openTunnelPage()
    {
        QTest::mouseClick(root->homePage()->sidebar()->item(SidebarSection::Vpn), Qt::LeftButton);
        AppTunnelPage* page = nullptr;
        waitUntil([&] {
            page = root->findChild<AppTunnelPage*>();
            return page && page->isVisible() && !page->loading();
        });
        return page;
    }

    // Returns the first visible button whose text matches exactly, or null. Hidden buttons are
    // passed over, so a match is one the user could press.
    QPushButton* button(QWidget* in, const QString& text) const
    {
        for (QPushButton* b : in->findChildren<QPushButton*>()) {
            if (b->text() == text && b->isVisible())
                return b;
        }
        return nullptr;
    }

    // Finds an open window by type and, if a title is given, by title. The cast also accepts
    // subclasses: asking for QDialog matches any dialog, so callers looking for the
    // blocked-connection message pass its title as well.
    template<typename T> T* visibleTopLevel(const QString& title = {}) const
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* t = qobject_cast<T*>(w);
                t && t->isVisible() && (title.isEmpty() || w->windowTitle() == title))
                return t;
        }
        return nullptr;
    }

    // "Import from file", the file picked in Qt's own file dialog, the proposed name kept.
    bool importFile(AppTunnelPage& page, const QString& path)
    {
        QPushButton* import = button(&page, QStringLiteral("Import from file"));
        if (!import)
            return false;
        import->click();
        QFileDialog* picker = nullptr;
        // The dialog appears some time after the click, so it is polled for. The assignment inside
        // the condition keeps the pointer found by the successful poll.
        if (!waitUntil([&] { return (picker = visibleTopLevel<QFileDialog>()) != nullptr; }))
            return false;
        picker->selectFile(path);
        // accept() is protected in QFileDialog, but it is a slot and can be invoked by name
        // through the meta-object system.
        QMetaObject::invokeMethod(picker, "accept");
        TunnelEditorDialog* editor = nullptr;
        if (!waitUntil([&] { return (editor = visibleTopLevel<TunnelEditorDialog>()) != nullptr; }))
            return false;
        // True means only that the editor was confirmed. Whether the config is saved or refused
        // shows later, so callers go on to wait for the tunnel list to grow or for the message
        // dialog.
        editor->confirmButton()->click();
        return true;
    }

    // The open message dialog's title and text; the dialog is closed.
    QStringList takeMessage()
    {
        QDialog* shown = nullptr;
        if (!waitUntil([&] {
                for (QWidget* w : QApplication::allWidgets()) {
                    if (w->objectName() == QStringLiteral("tunnelMessageDialog") && w->isVisible())
                        shown = qobject_cast<QDialog*>(w);
                }
                return shown != nullptr;
            }))
            return {};
        // The window title is entry 0 and the labels follow in the order findChildren gives them,
        // so entry 2 is the second label. Callers check for at least three entries before reading
        // it; an empty list means that no dialog appeared.
        QStringList out{shown->windowTitle()};
        for (QLabel* l : shown->findChildren<QLabel*>())
            out.append(l->text());
        // Closed only after the texts have been copied, since the labels belong to the dialog.
        shown->accept();
        return out;
    }

    WorkspaceState::SessionPtr open(const VaultHost& h)
    {
        return openFromHostsPage(*root->homePage(), workspace(), h);
    }
    QString text(const WorkspaceState::SessionPtr& s) const { return terminalText(*s->terminal()); }

    // The app open on the tunnel page with the kill switch on, the peer's config imported and
    // connected, and an SSH session open through the tunnel.
    WorkspaceState::SessionPtr connectWithKillSwitchAndOpen()
    {
        // A function that returns a value cannot use the ASSERT macros, so failures are recorded
        // with EXPECT, followed by an explicit return wherever the next step would need what is
        // missing. Null tells the caller to stop.
        openApp({tunnelHost(), plainHost()});
        AppTunnelPage* page = openTunnelPage();
        EXPECT_NE(page, nullptr);
        if (!page)
            return nullptr;
        // A click toggles the box, so it is clicked only when it is off; clicking without looking
        // could switch the kill switch off.
        if (!page->killSwitchBox()->isChecked())
            page->killSwitchBox()->click();
        EXPECT_TRUE(importFile(*page, writeConf(QStringLiteral("office.conf"), peer.clientConfig())));
        EXPECT_TRUE(waitUntil([&] { return page->tunnels().size() == 1; }));
        if (page->tunnels().size() != 1)
            return nullptr;
        page->tileFor(page->tunnels().first().id())->connectButton()->click();
        // The tunnel has to be up before the session is opened, because tunnelHost() requires it
        // and would be blocked otherwise.
        EXPECT_TRUE(
            waitUntil([&] { return world.service.status().state == VpnRuntimeState::Connected; }, 15000));
        auto s = open(tunnelHost());
        EXPECT_TRUE(s);
        if (!s)
            return nullptr;
        EXPECT_TRUE(waitUntil([&] { return s->status() == ConnectionStatus::Connected; }, 20000))
            << text(s).toStdString();
        return s->status() == ConnectionStatus::Connected ? s : nullptr;
    }
    void expectKillSwitchBlocksAPlainHost()
    {
        AppTunnelService* service = &world.service;
        // Asks the gate directly, with the stored preferences and the service's current status,
        // without opening a session. A host that passes gives no block, which counts as an empty
        // string here and so fails the comparison with both texts printed.
        const std::optional<AppTunnelBlock> block =
            await(runAppTunnelGate(world.preferences, plainHost(), [service] { return service->status(); }));
        EXPECT_EQ(block ? block->message.toStdString() : std::string(), kKillSwitchBlock.toStdString());
    }

    // Writes into the fixture's temporary directory, which is removed with the fixture. The file's
    // base name matters: importing "office.conf" proposes the tunnel name "office". Leaving the
    // function closes the file, so the text is on disk before the picker selects it.
    QString writeConf(const QString& name, const QString& body)
    {
        const QString path = files.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(body.toUtf8());
        return path;
    }

    WireGuardPeer peer;
    // Held by pointer because its options depend on the namespace and the address of the started
    // peer. Declared after the peer, it is destroyed before the namespace it runs in.
    std::unique_ptr<SshdPeer> sshd;
    QTemporaryDir files;
    TunnelWorld world;
    // Declared last and therefore destroyed first, ahead of the world whose service and stores it
    // was built on.
    std::unique_ptr<RootApp> root;
};

// The steps build on one another: two refused configs must leave the list empty, so that the third
// import makes it exactly one tunnel. That tunnel is then used while down, while up and after
// being disconnected.
TEST_F(AppTunnelThroughPeer, ImportConnectStatusStatsSshSessionAndDisconnect)
{
    openApp({tunnelHost()});
    AppTunnelPage* page = openTunnelPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->statusTitle()->text(), QStringLiteral("Disconnected"));

    // A config the native side refuses is shown with its line and not saved.
    ASSERT_TRUE(importFile(*page, writeConf(QStringLiteral("broken.conf"),
                                            QStringLiteral("[Interface]\nPrivateKey = not-a-key\n"))));
    const QStringList refused = takeMessage();
    ASSERT_GE(refused.size(), 3) << refused.join(u'|').toStdString();
    EXPECT_EQ(refused.at(0), QStringLiteral("Invalid config"));
    EXPECT_TRUE(refused.at(2).startsWith(QStringLiteral("Line 2: "))) << refused.at(2).toStdString();
    // The editor stays open with the text to mend.
    TunnelEditorDialog* editor = visibleTopLevel<TunnelEditorDialog>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->configField()->toPlainText(), QStringLiteral("[Interface]\nPrivateKey = not-a-key\n"));
    editor->cancelButton()->click();
    // The old editor has to be gone before the next one is awaited, or the lookup by type would
    // find it again.
    ASSERT_TRUE(waitUntil([&] { return visibleTopLevel<TunnelEditorDialog>() == nullptr; }));

    // "Add from text" with the header run into the key line: the message never quotes the key.
    const QString key =
        peer.clientConfig().section(QStringLiteral("PrivateKey = "), 1).section(u'\n', 0, 0).trimmed();
    // A WireGuard key is 32 bytes, which base64 writes as 44 characters. This confirms that the
    // cut above took one whole key, as the checks below search for its first six characters.
    ASSERT_EQ(key.size(), 44);
    QPushButton* addFromText = button(page, QStringLiteral("Add from text"));
    ASSERT_NE(addFromText, nullptr);
    addFromText->click();
    ASSERT_TRUE(waitUntil([&] { return (editor = visibleTopLevel<TunnelEditorDialog>()) != nullptr; }));
    const QString pasted = QStringLiteral("[Interface]PrivateKey = ") + key + QStringLiteral("\n");
    editor->nameField()->setText(QStringLiteral("pasted"));
    editor->configField()->setPlainText(pasted);
    editor->confirmButton()->click();
    const QStringList run = takeMessage();
    ASSERT_GE(run.size(), 3) << run.join(u'|').toStdString();
    EXPECT_EQ(run.at(2), QStringLiteral("Line 1: a section header stands alone on its line."));
    // Six characters are enough to catch a message that quotes just the beginning of the key, not
    // only one that repeats it whole.
    for (const QString& line : run)
        EXPECT_FALSE(line.contains(key.left(6))) << line.toStdString();
    EXPECT_FALSE(editor->problemLabel()->text().contains(key.left(6)));
    // Comparing pointers shows that the same editor is still open, and not a new one in its place.
    ASSERT_EQ(visibleTopLevel<TunnelEditorDialog>(), editor);
    EXPECT_EQ(editor->configField()->toPlainText(), pasted);
    editor->cancelButton()->click();
    ASSERT_TRUE(waitUntil([&] { return visibleTopLevel<TunnelEditorDialog>() == nullptr; }));
    EXPECT_TRUE(page->tunnels().isEmpty());

    ASSERT_TRUE(importFile(*page, writeConf(QStringLiteral("office.conf"), peer.clientConfig())));
    ASSERT_TRUE(waitUntil([&] { return page->tunnels().size() == 1; }));
    EXPECT_EQ(page->tunnels().first().name(), QStringLiteral("office"));
    AppTunnelTile* tile = page->tileFor(page->tunnels().first().id());
    ASSERT_NE(tile, nullptr);

    // Under require, with the tunnel down, the host is blocked and the session says why.
    auto blocked = open(tunnelHost());
    // A blocked host still gets a session object; the refusal appears in its terminal and in a
    // dialog.
    ASSERT_TRUE(blocked);
    QDialog* dialog = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (dialog = visibleTopLevel<QDialog>(QStringLiteral("Connection blocked"))); }));
    EXPECT_TRUE(text(blocked).contains(QStringLiteral("[Blocked] ") + kRequireBlock))
        << text(blocked).toStdString();
    QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return blocked->status() == ConnectionStatus::Error; }));

    // Connect from the tile: the page and the top bar's dot follow the real handshake.
    page = openTunnelPage();
    ASSERT_NE(page, nullptr);
    // The session took the window to the workspace, so both the page and the tile are looked up
    // again before use.
    tile = page->tileFor(page->tunnels().first().id());
    ASSERT_NE(tile, nullptr);
    tile->connectButton()->click();
    ASSERT_TRUE(waitUntil([&] { return world.service.status().state == VpnRuntimeState::Connected; }, 15000))
        << world.service.status().message.toStdString();
    // The service changes first and the views follow it, so the title is waited for even though
    // the service already reports Connected.
    EXPECT_TRUE(waitUntil([&] { return page->statusTitle()->text() == QStringLiteral("Connected"); }));
    EXPECT_EQ(dot()->status().state, VpnRuntimeState::Connected);
    EXPECT_EQ(dot()->status().tunnelName, QStringLiteral("office"));
    EXPECT_TRUE(page->disconnectButton()->isVisible());
    EXPECT_TRUE(world.service.isStreaming()) << "the native stream feeds the counters";
    // Checked together with the line above: the counters must come from the stream, with no
    // polling beside it.
    EXPECT_FALSE(world.service.isPolling());
    EXPECT_TRUE(world.service.status().lastHandshakeAgeSecs.has_value());
    const qint64 rxAtConnect = page->rxBytes();
    // A WireGuard handshake response is a message of 92 bytes, so a completed handshake cannot
    // have received less. The value is kept as the baseline for the growth check after the
    // session.
    EXPECT_GE(rxAtConnect, 92) << "the handshake response came in";
    // Compared with the page's current count and not with the baseline, which may already have
    // been passed.
    EXPECT_EQ(page->rxLabel()->text(), QStringLiteral("RX: ") + QString::number(page->rxBytes()));

    // An SSH session from the app reaches the sshd that listens only on the tunnel address, and
    // the server sees the tunnel's own address as the source.
    auto s = open(tunnelHost());
    ASSERT_TRUE(s);
    ASSERT_TRUE(waitUntil([&] { return s->status() == ConnectionStatus::Connected; }, 20000))
        << text(s).toStdString();
    auto* view = qobject_cast<WorkspaceView*>(root->homePage()->workspaceView());
    ASSERT_NE(view, nullptr);
    // sshd sets SSH_CLIENT to the client's address, a space and the ports, so the shell prints the
    // source address that the server saw.
    QTest::keyClicks(view->sessionView()->terminalView(), QStringLiteral("echo from-$SSH_CLIENT"));
    QTest::keyClick(view->sessionView()->terminalView(), Qt::Key_Return);
    // The leading line break excludes the echoed command, where "from-" stands after the prompt.
    // The trailing space ends the address, so that one ending in .2 is not found inside one ending
    // in .20.
    EXPECT_TRUE(waitUntil(
        [&] { return text(s).contains(QStringLiteral("\nfrom-") + peer.clientAddress() + u' '); }, 15000))
        << text(s).toStdString();
    // The counters grow with the session's traffic, as the stream's samples tell.
    EXPECT_TRUE(waitUntil([&] { return page->rxBytes() > rxAtConnect + 2000; }, 5000)) << page->rxBytes();

    // Disconnect: the page, the dot and the routing of new connections go back.
    page = openTunnelPage();
    ASSERT_NE(page, nullptr);
    page->disconnectButton()->click();
    ASSERT_TRUE(waitUntil([&] { return world.service.status().isIdle(); }, 10000))
        << world.service.status().message.toStdString();
    EXPECT_TRUE(waitUntil([&] { return page->statusTitle()->text() == QStringLiteral("Disconnected"); }));
    EXPECT_FALSE(page->disconnectButton()->isVisible());
    EXPECT_EQ(dot()->status().state, VpnRuntimeState::Disconnected);
    EXPECT_FALSE(world.service.isStreaming());
}

// Every routing mode with and without the kill switch, as the page sets them, against the tunnel
// never chosen, up, and failed; per-host overrides win over the default.
TEST_F(AppTunnelThroughPeer, RoutingModesKillSwitchAndOverridesDecideWithTheRealTunnel)
{
    openApp({tunnelHost(), plainHost(), v6Host()});
    AppTunnelPage* page = openTunnelPage();
    ASSERT_NE(page, nullptr);

    // The cases run in this order. There is no step back to NeverChosen, since that state exists
    // only until the first connect.
    enum class Tunnel
    {
        NeverChosen,
        Up,
        Failed,
    };
    struct Case
    {
        Tunnel tunnel;
        AppTunnelRoutingMode mode;
        bool killSwitch;
        // Empty when the host has no override and the default mode applies.
        std::optional<AppTunnelRoutingMode> hostMode;
        QString address;     // empty: the tunnel's server
        QString blockedWith; // empty: goes through
    };
    using M = AppTunnelRoutingMode;
    const QString v6 = QStringLiteral("fd00::1");
    // Rows with the same tunnel state stand together, so the tunnel changes only twice. Two pairs
    // to compare: Prefer with the kill switch passes while no tunnel was ever chosen but gives
    // kKillSwitchBlock once one has failed, and Require with an IPv6 address gives kIpv6Block, not
    // kRequireBlock, even with the tunnel down. A host set to System passes in each row that has
    // it.
    const std::vector<Case> cases{
        {Tunnel::NeverChosen, M::System, false, {}, {}, {}},
        {Tunnel::NeverChosen, M::System, true, {}, {}, {}},
        {Tunnel::NeverChosen, M::Prefer, false, {}, {}, {}},
        {Tunnel::NeverChosen, M::Prefer, true, {}, {}, {}},
        {Tunnel::NeverChosen, M::Require, false, {}, {}, kRequireBlock},
        {Tunnel::NeverChosen, M::Require, true, {}, {}, kRequireBlock},
        {Tunnel::NeverChosen, M::Require, false, M::System, {}, {}},
        {Tunnel::NeverChosen, M::System, false, M::Require, {}, kRequireBlock},
        {Tunnel::NeverChosen, M::Prefer, false, {}, v6, {}},
        {Tunnel::NeverChosen, M::Require, false, {}, v6, kIpv6Block},
        {Tunnel::NeverChosen, M::Prefer, false, M::System, v6, {}},
        {Tunnel::Up, M::System, false, {}, {}, {}},
        {Tunnel::Up, M::Prefer, true, {}, {}, {}},
        {Tunnel::Up, M::Require, false, {}, {}, {}},
        {Tunnel::Up, M::Require, true, {}, {}, {}},
        {Tunnel::Up, M::Require, true, {}, v6, kIpv6Block},
        {Tunnel::Up, M::Prefer, false, {}, v6, kIpv6Block},
        {Tunnel::Failed, M::System, true, {}, {}, {}},
        {Tunnel::Failed, M::Prefer, false, {}, {}, {}},
        {Tunnel::Failed, M::Prefer, true, {}, {}, kKillSwitchBlock},
        {Tunnel::Failed, M::Require, true, {}, {}, kRequireBlock},
        {Tunnel::Failed, M::Prefer, true, M::System, {}, {}},
        {Tunnel::Failed, M::System, false, M::Require, {}, kRequireBlock},
    };

    // A second tunnel whose config the native connect refuses: it stays selected, in error.
    ASSERT_TRUE(importFile(*page, writeConf(QStringLiteral("office.conf"), peer.clientConfig())));
    ASSERT_TRUE(waitUntil([&] { return page->tunnels().size() == 1; }));
    const VpnTunnel office = page->tunnels().first();
    // A copy of the good tunnel with another id and a damaged key name: "PrivateKey = ..." becomes
    // "Privatekey x = ...". The failure comes from the config itself, so the test does not have to
    // wait for a handshake to time out.
    VpnTunnel::Fields unreachable = office.fields();
    unreachable.id = QStringLiteral("unreachable");
    unreachable.configText =
        peer.clientConfig().replace(QStringLiteral("PrivateKey"), QStringLiteral("Privatekey x"));

    Tunnel now = Tunnel::NeverChosen;
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("tunnel %1, mode %2, kill switch %3, host %4 %5")
                         .arg(static_cast<int>(c.tunnel))
                         .arg(enumName(c.mode))
                         .arg(c.killSwitch)
                         .arg(c.hostMode ? enumName(*c.hostMode) : QStringLiteral("-"))
                         .arg(c.address)
                         .toStdString());
        // Acts only when the state differs from the previous row's, so consecutive rows reuse the
        // same connection or the same failure.
        if (c.tunnel != now) {
            if (c.tunnel == Tunnel::Up) {
                page->tileFor(office.id())->connectButton()->click();
                ASSERT_TRUE(waitUntil(
                    [&] { return world.service.status().state == VpnRuntimeState::Connected; }, 15000))
                    << world.service.status().message.toStdString();
            } else if (c.tunnel == Tunnel::Failed) {
                // Handed straight to the page, because the import dialog refuses a config that the
                // native side cannot read. The call is awaited, so the error state can be checked
                // at once.
                await(page->connectTunnel(VpnTunnel(unreachable)));
                ASSERT_EQ(world.service.status().state, VpnRuntimeState::Error);
                EXPECT_EQ(dot()->status().state, VpnRuntimeState::Error);
                EXPECT_FALSE(page->statusTitle()->text().isEmpty());
            }
            now = c.tunnel;
        }
        // The controls of the page, as a user sets them.
        QComboBox* box = page->routingModeBox();
        const int index = box->findData(static_cast<int>(c.mode));
        box->setCurrentIndex(index);
        // Qt emits activated only when the user picks an entry. setCurrentIndex() alone does not
        // raise it, so the signal is sent by hand to stand for the choice.
        Q_EMIT box->activated(index);
        if (page->killSwitchBox()->isChecked() != c.killSwitch)
            page->killSwitchBox()->click();
        // The gate reads the stored preferences, so both settings must have taken effect first, or
        // a row could be judged by the settings of the row before it.
        ASSERT_TRUE(waitUntil([&] {
            return page->defaultRoutingMode() == c.mode && page->killSwitchEnabled() == c.killSwitch;
        }));

        const VaultHost h =
            host(QStringLiteral("case"), c.address.isEmpty() ? peer.tunnelAddress() : c.address, c.hostMode);
        AppTunnelService* service = &world.service;
        // Only the decision is taken here and no connection is opened, which is why a row may use
        // an address where no server answers. No block compares as an empty string.
        const std::optional<AppTunnelBlock> block =
            await(runAppTunnelGate(world.preferences, h, [service] { return service->status(); }));
        EXPECT_EQ((block ? block->message : QString()).toStdString(), c.blockedWith.toStdString());
    }

    // With the tunnel failed and the kill switch on, the window says why each host is blocked.
    ASSERT_EQ(now, Tunnel::Failed);
    QComboBox* box = page->routingModeBox();
    // The last row left the default at System with the kill switch off, under which plainHost()
    // would pass. Prefer with the kill switch on is the combination that blocks it.
    box->setCurrentIndex(box->findData(static_cast<int>(AppTunnelRoutingMode::Prefer)));
    Q_EMIT box->activated(box->currentIndex());
    if (!page->killSwitchBox()->isChecked())
        page->killSwitchBox()->click();
    ASSERT_TRUE(waitUntil([&] { return page->killSwitchEnabled(); }));
    // One failed tunnel and one pair of settings give three different reasons: the plain host
    // meets the kill switch, the IPv6 host its address, and the host with its own Require that
    // rule, which comes before the kill switch.
    for (const auto& [h, why] : {std::pair{plainHost(), kKillSwitchBlock}, std::pair{v6Host(), kIpv6Block},
                                 std::pair{tunnelHost(), kRequireBlock}}) {
        SCOPED_TRACE(h.id().toStdString());
        auto s = open(h);
        ASSERT_TRUE(s);
        QDialog* dialog = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] { return (dialog = visibleTopLevel<QDialog>(QStringLiteral("Connection blocked"))); }));
        // Takes the message up to its first line break; the one-line messages are left whole.
        EXPECT_TRUE(text(s).contains(QStringLiteral("[Blocked] ") + why.section(u'\n', 0, 0)))
            << text(s).toStdString();
        // The dialog has to be closed before the next host is opened, because the next lookup goes
        // by the same title and would find this one.
        QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return s->status() == ConnectionStatus::Error; }));
    }
}

// The peer goes silent under an open session: the page and the dot say so and the kill switch
// blocks; once the peer is back the tunnel and the session carry on.
// The peer dies under an SSH session while the user types: within the protocol's timers (the data
// goes unanswered for 15 s, the handshake that follows for 5 s) the tunnel is down, the session it
// carried ends with the tunnel's error, and the card, the tile, the buttons and the top-bar dot all
// say so. The tunnel stays selected, so that the kill switch goes on blocking until the user
// disconnects.
TEST_F(AppTunnelThroughPeer, ADeadPeerIsDisconnectedWithinTheProtocolsTimersAndEveryViewAgrees)
{
    const WorkspaceState::SessionPtr s = connectWithKillSwitchAndOpen();
    ASSERT_TRUE(s);
    auto* view = qobject_cast<WorkspaceView*>(root->homePage()->workspaceView());
    ASSERT_NE(view, nullptr);
    // Taken while the workspace is in front. The keys are later sent straight to this widget,
    // although the window is showing the tunnel page by then.
    TerminalView* terminal = view->sessionView()->terminalView();
    AppTunnelPage* page = openTunnelPage();
    ASSERT_NE(page, nullptr);
    const QString id = page->tunnels().first().id();

    QElapsedTimer sinceDeath;
    peer.stopDevice();
    // Started after stopDevice() returns, so the time needed to stop the device is not counted.
    sinceDeath.start();
    // WireGuard sends nothing while it has nothing to carry, so a silent peer goes unnoticed until
    // data is left unanswered. The typed line is that data, and without it the timers would not
    // start.
    QTest::keyClicks(terminal, QStringLiteral("echo unanswered"));
    QTest::keyClick(terminal, Qt::Key_Return);
    // -1 means that the error has not been seen yet. The polls record the time of its first
    // appearance and leave it alone afterwards.
    qint64 sessionFailedMs = -1;
    ASSERT_TRUE(waitUntil(
        [&] {
            if (sessionFailedMs < 0 && text(s).contains(QStringLiteral("App Tunnel")))
                sessionFailedMs = sinceDeath.elapsed();
            return page->statusTitle()->text() == QStringLiteral("Disconnected");
        },
        60000))
        << page->statusTitle()->text().toStdString();
    const qint64 disconnectedMs = sinceDeath.elapsed();
    // The page and the session may report the loss in either order. If the wait above has already
    // seen the session's error, this one ends at its first check; otherwise it goes on recording.
    EXPECT_TRUE(waitUntil(
        [&] {
            if (sessionFailedMs < 0 && text(s).contains(QStringLiteral("App Tunnel")))
                sessionFailedMs = sinceDeath.elapsed();
            return sessionFailedMs >= 0;
        },
        10000))
        << text(s).toStdString();
    std::printf("[ measure ] peer death to \"Disconnected\" on the page: %lld ms; to the session's tunnel "
                "error: %lld ms\n",
                static_cast<long long>(disconnectedMs), static_cast<long long>(sessionFailedMs));
    // 20 s of the protocol's timers, and room for a loaded machine.
    EXPECT_LT(disconnectedMs, 28000);
    // The two timers add up to 15 + 5 = 20 s, so each limit leaves 8 s to spare.
    EXPECT_LT(sessionFailedMs, 28000);

    EXPECT_EQ(world.service.status().state, VpnRuntimeState::Disconnected);
    EXPECT_EQ(dot()->status().state, VpnRuntimeState::Disconnected);
    AppTunnelTile* tile = page->tileFor(id);
    ASSERT_NE(tile, nullptr);
    EXPECT_FALSE(tile->activeLabel()->isVisible()) << "no tile says Active while the card says Disconnected";
    EXPECT_TRUE(tile->editButton()->isEnabled());
    EXPECT_TRUE(tile->connectButton()->isEnabled());
    EXPECT_FALSE(world.service.isStreaming());
    EXPECT_TRUE(page->disconnectButton()->isVisible()) << "the tunnel stays selected until released";
    // The card says why, and what can be done; the counters of the gone tunnel are not shown.
    EXPECT_TRUE(page->statusLine()->isVisible());
    EXPECT_TRUE(page->statusLine()->text().startsWith(QStringLiteral("The peer at ")))
        << page->statusLine()->text().toStdString();
    EXPECT_TRUE(page->statusLine()->text().contains(QStringLiteral("stopped answering.")));
    EXPECT_TRUE(page->statusLine()->text().contains(
        QStringLiteral("Reconnect to carry connections through it again, or Disconnect to stop using it.")));
    EXPECT_TRUE(page->reconnectButton()->isVisible());
    EXPECT_FALSE(page->rxLabel()->isVisible());
    bool logged = false;
    // The start and the end of the message are matched separately, which leaves the peer's address
    // between them open.
    for (const LogEntry& e : world.log.logs()) {
        if (e.level() == LogLevel::Error &&
            e.message().startsWith(QStringLiteral("App Tunnel disconnected: office. The peer at ")) &&
            e.message().endsWith(QStringLiteral("stopped answering.")))
            logged = true;
    }
    EXPECT_TRUE(logged) << "the log says why";
    expectKillSwitchBlocksAPlainHost();

    page->disconnectButton()->click();
    // Waits for isIdle() because the state is already Disconnected here, with the tunnel still
    // selected; the state alone would not show that the user has released it.
    ASSERT_TRUE(waitUntil([&] { return world.service.status().isIdle(); }, 10000));
    EXPECT_EQ(page->statusTitle()->text(), QStringLiteral("Disconnected"));
    EXPECT_FALSE(page->disconnectButton()->isVisible());
    EXPECT_EQ(dot()->status().state, VpnRuntimeState::Disconnected);
}

// Once the peer is back, the tile's Connect brings the tunnel up again and every view agrees on it.
TEST_F(AppTunnelThroughPeer, AfterThePeerRestartsConnectBringsTheTunnelBack)
{
    const WorkspaceState::SessionPtr s = connectWithKillSwitchAndOpen();
    ASSERT_TRUE(s);
    auto* view = qobject_cast<WorkspaceView*>(root->homePage()->workspaceView());
    ASSERT_NE(view, nullptr);
    AppTunnelPage* page = openTunnelPage();
    ASSERT_NE(page, nullptr);
    const QString id = page->tunnels().first().id();

    peer.stopDevice();
    QTest::keyClicks(view->sessionView()->terminalView(), QStringLiteral("echo unanswered"));
    QTest::keyClick(view->sessionView()->terminalView(), Qt::Key_Return);
    // Waiting for the loss first matters: if the peer returned before the tunnel was given up, the
    // old connection could recover and there would be nothing to reconnect.
    ASSERT_TRUE(
        waitUntil([&] { return world.service.status().state == VpnRuntimeState::Disconnected; }, 60000))
        << world.service.status().message.toStdString();

    // startDevice() returns an error text, empty on success; comparing it as a string prints the
    // reason when it fails.
    ASSERT_EQ(peer.startDevice().toStdString(), "");
    // The card's own offer brings it back.
    ASSERT_TRUE(waitUntil([&] { return page->reconnectButton()->isVisible(); }));
    page->reconnectButton()->click();
    ASSERT_TRUE(waitUntil([&] { return world.service.status().state == VpnRuntimeState::Connected; }, 30000))
        << world.service.status().message.toStdString();
    EXPECT_TRUE(waitUntil([&] { return page->statusTitle()->text() == QStringLiteral("Connected"); }));
    AppTunnelTile* tile = page->tileFor(id);
    EXPECT_TRUE(tile->activeLabel()->isVisible());
    EXPECT_FALSE(tile->editButton()->isEnabled());
    EXPECT_FALSE(tile->connectButton()->isEnabled());
    EXPECT_TRUE(page->disconnectButton()->isVisible());
    EXPECT_FALSE(page->reconnectButton()->isVisible());
    // The status line may stay visible with other text; what must be gone is the invitation to
    // reconnect.
    EXPECT_FALSE(page->statusLine()->isVisible() &&
                 page->statusLine()->text().contains(QStringLiteral("Reconnect")));
    EXPECT_EQ(dot()->status().state, VpnRuntimeState::Connected);

    // A new session to the host behind the tunnel carries data again.
    auto again = open(tunnelHost());
    ASSERT_TRUE(again);
    EXPECT_TRUE(waitUntil([&] { return again->status() == ConnectionStatus::Connected; }, 30000))
        << text(again).toStdString();
}

// A Telnet host that only the tunnel reaches logs in through it.
TEST_F(AppTunnelThroughPeer, TelnetThroughTheTunnelToAServerOnlyItReaches)
{
    // Started before the window opens, because the stored host needs its port. It shares the
    // peer's namespace and tunnel address with the SSH server.
    TelnetdPeer telnetd(TelnetdPeer::Options{.netns = peer.netns(), .listenAddress = peer.tunnelAddress()});
    if (const QString why = telnetd.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // Begins as the SSH host and then changes what differs for Telnet. The password is cleared
    // because this test types the login at the server's prompts.
    VaultHost::Fields f =
        host(QStringLiteral("telnet-behind-tunnel"), peer.tunnelAddress(), AppTunnelRoutingMode::Require)
            .fields();
    f.kind = ConnectionKind::Telnet;
    f.port = telnetd.port();
    f.password.clear();
    const VaultHost telnetHost(f);
    openApp({telnetHost});
    AppTunnelPage* page = openTunnelPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(importFile(*page, writeConf(QStringLiteral("office.conf"), peer.clientConfig())));
    ASSERT_TRUE(waitUntil([&] { return page->tunnels().size() == 1; }));
    page->tileFor(page->tunnels().first().id())->connectButton()->click();
    ASSERT_TRUE(waitUntil([&] { return world.service.status().state == VpnRuntimeState::Connected; }, 15000));

    auto s = open(telnetHost);
    ASSERT_TRUE(s);
    // The login is ordinary terminal text, so progress is read from the screen and not from the
    // session's status. The issue text comes before the prompt, which is why the next check does
    // not wait.
    ASSERT_TRUE(waitUntil([&] { return text(s).contains(QStringLiteral("login:")); }, 15000))
        << text(s).toStdString();
    EXPECT_TRUE(text(s).contains(TelnetdPeer::issueText())) << text(s).toStdString();
    auto* view = qobject_cast<WorkspaceView*>(root->homePage()->workspaceView());
    ASSERT_NE(view, nullptr);
    TerminalView* terminal = view->sessionView()->terminalView();
    const auto typeLine = [&](const QString& line) {
        QTest::keyClicks(terminal, line);
        QTest::keyClick(terminal, Qt::Key_Return);
    };
    typeLine(SshdPeer::userName());
    // Each prompt is awaited before the next line is typed, so that the password is not sent while
    // the server is still asking for the name.
    ASSERT_TRUE(waitUntil([&] { return text(s).contains(QStringLiteral("Password:")); }, 15000));
    typeLine(SshdPeer::userPassword());
    // A trailing "$" marks the shell prompt and so a successful login; trimming removes the blanks
    // after it.
    ASSERT_TRUE(waitUntil([&] { return text(s).trimmed().endsWith(QLatin1Char('$')); }, 15000))
        << text(s).toStdString();
    // The typed command contains "6*7" and never "42", so a match on "telnet-42" at the start of a
    // line can only be the shell's answer, not the echo of the typing.
    typeLine(QStringLiteral("echo telnet-$((6*7))"));
    EXPECT_TRUE(waitUntil([&] { return text(s).contains(QStringLiteral("\ntelnet-42")); }, 15000))
        << text(s).toStdString();
}

} // namespace
} // namespace velkor::test
