// A manual look at the smart-terminal popup, the macro recording chip and the Macros page in the
// real window against a loopback sshd (not run by ctest). macros_demo <folder for the PNGs>
#include <QApplication>
#include <QTest>

#include "app/HomePage.h"
#include "app/RootApp.h"
#include "app/Sidebar.h"
#include "app/SidebarItem.h"
#include "core/storage/HostStore.h"
#include "core/storage/MacroStore.h"
#include "peers/SshdPeer.h"
#include "platform/terminal/Terminal.h"
#include "platform/terminal/TerminalView.h"
#include "sessions/AppWorld.h"
#include "sessions/WorkspaceState.h"
#include "sessions/WorkspaceView.h"
#include "sessions/macros/MacroRecording.h"
#include "sessions/smart/AutocompletePopup.h"
#include "support/TestSupport.h"
#include "vault/MacrosPage.h"

using namespace velkor;
using namespace velkor::test;

// Exits with 2 when the folder argument is absent and with 1 when the sshd or the native layer
// fails to start. Otherwise it drives the window through three scenes, saves one PNG for each, and
// leaves the judging to whoever looks at them.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        qWarning("usage: macros_demo <folder>");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    SshdPeer sshd;
    if (const QString why = sshd.start(); !why.isEmpty()) {
        qWarning("sshd: %s", qPrintable(why));
        return 1;
    }
    AppWorld world;
    if (auto r = world.native.init(); !r)
        return 1;
    VaultHost::Fields f;
    f.id = QStringLiteral("demo");
    f.title = QStringLiteral("Loopback sshd");
    f.kind = ConnectionKind::Ssh;
    f.host = QStringLiteral("127.0.0.1");
    f.port = sshd.port();
    f.username = SshdPeer::userName();
    f.password = SshdPeer::userPassword();
    // The host key, the host and the macros are stored before RootApp starts, so its loading finds
    // them. The key is saved under the id and fingerprint of this very sshd, whose port also went
    // into the host entry above.
    const SettingsStore settings = world.settingsStore();
    (void)await(settings.saveKnownHosts({{sshd.hostKeyId(), sshd.hostKeyFingerprint()}}));
    (void)await(HostStore(world.preferences, settings).saveHosts({VaultHost(f)}));
    (void)await(
        MacroStore(world.preferences)
            .saveMacros(
                {Macro({.id = QStringLiteral("m1"),
                        .name = QStringLiteral("Deploy"),
                        .body = QStringLiteral("git pull\nmake install\n")}),
                 Macro({.id = QStringLiteral("m2"),
                        .name = QStringLiteral("Disk usage"),
                        .body = QStringLiteral("df -h\n")}),
                 Macro({.id = QStringLiteral("m3"),
                        .name = QStringLiteral("A long macro name that does not fit on one line of the card"),
                        .body = QStringLiteral("uptime\n")})}));
    RootApp root(world.dependencies());
    root.resize(1280, 800);
    root.start();
    root.show();
    HomePageState& home = root.homeState();
    // Loading finishes asynchronously, and hosts().first() below needs the saved host to be in the
    // list.
    waitUntil([&] { return home.vault().hostsState().loaded && home.vault().macrosState().loaded; });
    home.workspaceSlice().openSession(home.vault().hosts().first());
    // Taking the first session is valid only once the workspace lists one.
    waitUntil([&] { return !home.workspaceSlice().workspace().sessions().isEmpty(); });
    auto s = home.workspaceSlice().workspace().sessions().first();
    // Typing has to wait for the shell, so this wait gets its own limit of 20000 to cover
    // connecting and logging in.
    waitUntil([&] { return s->status() == ConnectionStatus::Connected; }, 20000);
    auto* workspace = qobject_cast<WorkspaceView*>(root.homePage()->workspaceView());
    TerminalView* view = workspace->sessionView()->terminalView();
    QTest::qWait(500);
    // Puts real output on the screen behind the popup; head keeps it to five lines.
    QTest::keyClicks(view, QStringLiteral("ls -la /etc | head -n 5"));
    QTest::keyClick(view, Qt::Key_Return);
    QTest::qWait(500);
    // A single letter is left without Return, so the line is still being edited when the popup is
    // grabbed.
    QTest::keyClicks(view, QStringLiteral("s"));
    waitUntil([&] { return workspace->sessionView()->autocompletePopup()->isVisible(); });
    QTest::qWait(300);
    root.grab().save(out + QStringLiteral("/popup.png"));

    QTest::keyClick(view, Qt::Key_Escape);
    home.vault().selectMacro(QStringLiteral("m1"));
    // Recording starts with the session's own id, because captures from other ids are ignored, and
    // only after the typing above, which therefore stays out of the buffer. It uses m1, the macro
    // just selected, so the page is grabbed while its selected macro is being recorded.
    home.macroRecording().start(s->id(), QStringLiteral("m1"), QStringLiteral("Deploy"));
    QTest::mouseClick(root.homePage()->sidebar()->item(SidebarSection::Macros), Qt::LeftButton);
    QTest::qWait(500);
    root.grab().save(out + QStringLiteral("/macros.png"));

    // The recording is running here, so the toggle pauses it: the chip is grabbed in its paused
    // state, and the "doc" typed below is not captured.
    home.macroRecording().togglePause();
    // The workspace must be showing again before the popup wait, since isVisible() stays false for
    // a widget inside a hidden parent.
    home.navigation().selectTab(HomeTab::Workspace);
    QTest::qWait(500);
    QTest::keyClicks(view, QStringLiteral("doc"));
    waitUntil([&] { return workspace->sessionView()->autocompletePopup()->isVisible(); });
    QTest::qWait(300);
    root.grab().save(out + QStringLiteral("/chip.png"));
    return 0;
}
