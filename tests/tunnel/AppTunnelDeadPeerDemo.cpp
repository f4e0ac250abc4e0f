// A manual look at the App Tunnel page when its peer dies (not run by ctest; needs root and network
// namespaces): app_tunnel_dead_peer_demo [--hold-ms N]. Imports the peer's config, connects, stops
// the peer's device, types into an SSH session through the tunnel (a dead peer is only noticed
// when something is sent) and keeps the window open N ms after the card has left "Connected".
#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/HomePage.h"
#include "app/OpenFromHostsPage.h"
#include "app/RootApp.h"
#include "app/Sidebar.h"
#include "app/SidebarItem.h"
#include "core/storage/HostStore.h"
#include "peers/SshdPeer.h"
#include "peers/WireGuardPeer.h"
#include "platform/terminal/Terminal.h"
#include "platform/terminal/TerminalView.h"
#include "sessions/AppWorld.h"
#include "sessions/SessionView.h"
#include "sessions/WorkspaceView.h"
#include "support/TestSupport.h"
#include "tunnel/AppTunnelPage.h"
#include "tunnel/AppTunnelService.h"
#include "tunnel/AppTunnelTile.h"
#include "tunnel/NativeAppTunnelBackend.h"
#include "tunnel/TunnelEditorDialog.h"
#include "widgets/theme/ApplyAppTheme.h"
#include "widgets/theme/BuildAppTheme.h"

using namespace velkor;
using namespace velkor::test;

namespace {

// The base is built first, then the backend from native.api(), then the service on top of that
// backend, so the two members must stay in this order. They are destroyed in reverse, which keeps
// the backend alive for as long as the service.
struct TunnelWorld : AppWorld
{
    NativeAppTunnelBackend backend{native.api()};
    AppTunnelService service{backend, clock};

    // Takes the base world's dependencies and swaps in this world's service as appTunnel, so the
    // window and the checks in main() look at the same tunnel status. Designated initializers have
    // to follow the order in which the fields are declared.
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

// Hidden windows are skipped, and null means that none is showing yet, which lets waitUntil() poll
// this until a dialog appears.
template<typename T> T* visibleTopLevel()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible())
            return t;
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption hold(QStringLiteral("hold-ms"), QStringLiteral("stay open after the death"),
                                  QStringLiteral("ms"), QStringLiteral("8000"));
    parser.addOption(hold);
    // process() ends the program by itself on an option it does not know.
    parser.process(app);
    applyAppTheme(app, buildAppTheme(AppThemeStyle::DarkTeal));

    WireGuardPeer peer;
    if (const QString why = peer.start(); !why.isEmpty())
        qFatal("peer: %s", qPrintable(why));
    // The peer has to be running before this point, as its namespace and tunnel address decide
    // where the SSH server listens.
    SshdPeer::Options options;
    options.netns = peer.netns();
    options.listenAddress = peer.tunnelAddress();
    SshdPeer sshd(options);
    if (const QString why = sshd.start(); !why.isEmpty())
        qFatal("sshd: %s", qPrintable(why));
    TunnelWorld world;
    if (auto r = world.native.init(); !r)
        qFatal("native: %s", qPrintable(r.error().message));
    VaultHost::Fields f;
    f.id = f.title = QStringLiteral("behind the tunnel");
    f.kind = ConnectionKind::Ssh;
    f.host = peer.tunnelAddress();
    f.port = sshd.port();
    f.username = SshdPeer::userName();
    f.password = SshdPeer::userPassword();
    // With Require the session is refused unless the tunnel is up, so the host cannot be opened
    // before the connect step further down.
    f.appTunnelMode = AppTunnelRoutingMode::Require;
    const VaultHost behind(f);
    const SettingsStore settings = world.settingsStore();
    // The steps run in this order and stop at the first failure. The server's key is stored
    // beforehand, so it is already known when the session opens.
    if (!await(settings.writeMasterKey(QStringLiteral("correct horse battery staple"))) ||
        !await(settings.saveKnownHosts({{sshd.hostKeyId(), sshd.hostKeyFingerprint()}})) ||
        !await(HostStore(world.preferences, settings).saveHosts({behind}))) {
        qCritical("could not prepare the vault");
        return 1;
    }
    // The directory is removed with this object, so it has to outlive the import that reads the
    // config from it.
    QTemporaryDir files;
    const QString conf = files.filePath(QStringLiteral("office.conf"));
    {
        // The inner scope closes the file, and so flushes it, before the picker opens it.
        QFile f(conf);
        f.open(QIODevice::WriteOnly);
        f.write(peer.clientConfig().toUtf8());
    }

    RootApp root(world.tunnelDependencies());
    root.resize(1300, 800);
    root.move(0, 0);
    root.start();
    root.show();
    waitUntil([&] { return root.homeState().vault().hostsState().loaded; }, 10000);
    QTest::mouseClick(root.homePage()->sidebar()->item(SidebarSection::Vpn), Qt::LeftButton);
    AppTunnelPage* page = nullptr;
    // The lookup is repeated on each pass because the page may appear some time after the click.
    // It also has to be visible and done loading before its buttons are used.
    waitUntil([&] {
        page = root.findChild<AppTunnelPage*>();
        return page && page->isVisible() && !page->loading();
    });
    if (!page)
        qFatal("no tunnel page");
    // The button is found by its visible text, so a new wording there has to be repeated here.
    for (QPushButton* b : page->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Import from file"))
            b->click();
    QFileDialog* picker = nullptr;
    waitUntil([&] { return (picker = visibleTopLevel<QFileDialog>()) != nullptr; });
    picker->selectFile(conf);
    // accept() is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(picker, "accept");
    TunnelEditorDialog* editor = nullptr;
    waitUntil([&] { return (editor = visibleTopLevel<TunnelEditorDialog>()) != nullptr; });
    // Confirms the name and config as the import filled them in.
    editor->confirmButton()->click();
    waitUntil([&] { return page->tunnels().size() == 1; });
    // The list has exactly one entry once the wait succeeds, so first() is the imported tunnel.
    page->tileFor(page->tunnels().first().id())->connectButton()->click();
    waitUntil([&] { return world.service.status().state == VpnRuntimeState::Connected; }, 15000);
    WorkspaceState& workspace = root.homeState().workspaceSlice().workspace();
    const auto session = openFromHostsPage(*root.homePage(), workspace, behind);
    waitUntil([&] { return session && session->status() == ConnectionStatus::Connected; }, 20000);
    peer.stopDevice();
    if (auto* view = qobject_cast<WorkspaceView*>(root.homePage()->workspaceView())) {
        // Typed after the device has stopped, so these bytes go out and get no reply.
        QTest::keyClicks(view->sessionView()->terminalView(), QStringLiteral("echo unanswered"));
        QTest::keyClick(view->sessionView()->terminalView(), Qt::Key_Return);
    }
    QTest::mouseClick(root.homePage()->sidebar()->item(SidebarSection::Vpn), Qt::LeftButton);
    waitUntil([&] { return world.service.status().state != VpnRuntimeState::Connected; }, 60000);
    // Armed after the wait, so the hold time counts from the change of state, or from the end of
    // the 60 seconds if none came. Text that is not a number reads as 0 and closes the window as
    // soon as the loop runs.
    QTimer::singleShot(parser.value(hold).toInt(), &app, &QApplication::quit);
    const int code = app.exec();
    // Takes the tunnel down while the application and the world it belongs to still exist.
    await(world.service.disconnect());
    return code;
}
