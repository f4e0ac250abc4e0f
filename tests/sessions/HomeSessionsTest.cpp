/*
 * Runs connections from the click on a host card to the closed tab. Each test stores hosts, and
 * where needed trusted keys, a master key or a terminal look, before the application starts over
 * them; input then enters as clicks and keys. Results are read from the terminal text, the log,
 * the settings in memory and the stores, so that a change made but not saved can be told from one
 * that was saved. Connecting, painting and saving finish later than the call that starts them,
 * which is why the checks poll. openApp must precede the helpers that reach through root.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include "app/HomePage.h"
#include "app/HomeWorkspace.h"
#include "app/OpenFromHostsPage.h"
#include "app/RootApp.h"
#include "app/SettingsOperations.h"
#include "app/Sidebar.h"
#include "app/SidebarItem.h"
#include "app/TopBar.h"
#include "app/TopBarTab.h"
#include "core/Clock.h"
#include "core/storage/HostStore.h"
#include "core/storage/SettingsStore.h"
#include "core/theme/TerminalThemePreset.h"
#include "files/FileBrowserPane.h"
#include "files/FileBrowserSession.h"
#include "files/FileSessionDriver.h"
#include "files/RemoteEntryModel.h"
#include "files/RemoteFilePane.h"
#include "native/NativeApi.h"
#include "peers/SshdPeer.h"
#include "peers/TelnetdPeer.h"
#include "platform/JsonPreferencesStore.h"
#include "platform/terminal/TerminalView.h"
#include "sessions/AppWorld.h"
#include "sessions/HostStatsBar.h"
#include "sessions/SessionTabStrip.h"
#include "sessions/SessionToolbar.h"
#include "sessions/TerminalSchemeColors.h"
#include "sessions/WorkspaceState.h"
#include "sessions/WorkspaceTestEnvironment.h"
#include "sessions/WorkspaceView.h"
#include "settings/ColorSwatchTile.h"
#include "settings/SettingsPage.h"
#include "settings/TerminalSettingsTab.h"
#include "settings/TerminalThemeEditor.h"
#include "vault/CardGrid.h"
#include "vault/HostCardContent.h"
#include "vault/HostsPage.h"
#include "vault/VaultTestSupport.h"
#include "widgets/AppCard.h"
#include "widgets/ColorPicker.h"
#include "widgets/ColorPickerDialog.h"
#include "widgets/ElidedLabel.h"
#include "widgets/SaturationValueArea.h"

// Sessions through the real window: the home page over its real state, stores in a temporary
// folder, the real native library, and the real sshd and telnet daemon.

namespace velkor::test {
namespace {

const QString kMasterKey = QStringLiteral("correct horse battery staple");

class HomeSessions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without a usable sshd the test is skipped, and the text returned by start() becomes the
        // reason.
        if (const QString why = sshd.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        const auto r = world.native.init();
        ASSERT_TRUE(r) << r.error().message.toStdString();
    }

    void TearDown() override
    {
        // Destroying the window before the check counts reports raised during its shutdown as
        // well.
        root.reset();
        EXPECT_TRUE(world.crashReports.isEmpty()) << world.crashReports.join(u'\n').toStdString();
    }

    VaultHost host(const QString& id, ConnectionKind kind, quint16 port, const QString& title) const
    {
        VaultHost::Fields f;
        f.id = id;
        f.title = title;
        f.kind = kind;
        f.host = QStringLiteral("127.0.0.1");
        f.port = port;
        f.username = SshdPeer::userName();
        // Just the SSH kind gets a stored password. The Telnet test types its login, and the SFTP
        // test fills in the password itself.
        f.password = kind == ConnectionKind::Ssh ? SshdPeer::userPassword() : QString();
        return VaultHost(f);
    }
    // Takes the port from the running daemon, so it is of use only once SetUp has started it.
    VaultHost sshHost() const
    {
        return host(QStringLiteral("h-ssh"), ConnectionKind::Ssh, sshd.port(),
                    QStringLiteral("Loopback sshd"));
    }

    // Stores the vault (its passwords encrypted under the master key when one is given) and the
    // trusted keys, then opens the window over them and waits for the hosts.
    void openApp(QList<VaultHost> hosts, const QString& masterKey = {}, QMap<QString, QString> known = {})
    {
        const SettingsStore settings = world.settingsStore();
        // The master key is written before the hosts, because saving them is what encrypts their
        // passwords under it.
        if (!masterKey.isEmpty()) {
            ASSERT_TRUE(await(settings.writeMasterKey(masterKey)));
        }
        // An empty map is not written, so the first connection to a host has to ask about its key.
        if (!known.isEmpty()) {
            ASSERT_TRUE(await(settings.saveKnownHosts(known)));
        }
        const HostStore store(world.preferences, settings);
        ASSERT_TRUE(await(store.saveHosts(hosts)));

        root = std::make_unique<RootApp>(world.dependencies());
        root->resize(1400, 900);
        root->start();
        root->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
        // Settings are awaited along with the hosts, since trusted keys, master key and terminal
        // look arrive with them.
        ASSERT_TRUE(waitUntil(
            [&] { return home().vault().hostsState().loaded && home().settingsSlice().restored(); }));
    }

    HomePageState& home() const { return root->homeState(); }
    WorkspaceState& workspace() const { return home().workspaceSlice().workspace(); }
    WorkspaceView* view() const { return qobject_cast<WorkspaceView*>(root->homePage()->workspaceView()); }
    TerminalView* terminalView() const { return view()->sessionView()->terminalView(); }
    // The navigation state, the stacked widget and the top bar's tab have to agree; if one lags
    // behind, the workspace does not count as shown.
    bool workspaceShown() const
    {
        return home().navigation().currentTab() == HomeTab::Workspace &&
               root->homePage()->tabArea()->currentWidget() == root->homePage()->workspaceView() &&
               root->homePage()->topBar()->workspaceTab()->isChecked();
    }

    // Opens the host with a click on its card in the hosts page and returns its session.
    WorkspaceState::SessionPtr open(const VaultHost& h)
    {
        // The hosts page is in front only when both the Hosts tab and the Hosts section are
        // selected; the helper is told which case it starts from.
        const bool hostsShown = home().navigation().currentTab() == HomeTab::Hosts &&
                                home().navigation().selectedSection() == SidebarSection::Hosts;
        return openFromHostsPage(*root->homePage(), workspace(), h, hostsShown);
    }

    QString text(const WorkspaceState::SessionPtr& s) const { return terminalText(*s->terminal()); }
    // A text starting with a line feed matches only at the start of a line, which keeps output
    // apart from the echo of the command that printed it.
    bool waitForText(const WorkspaceState::SessionPtr& s, const QString& needle, int ms = 15000)
    {
        return waitUntil([&] { return text(s).contains(needle); }, ms);
    }
    bool waitConnected(const WorkspaceState::SessionPtr& s)
    {
        return waitUntil([&] { return s->status() == ConnectionStatus::Connected; }, 20000);
    }
    bool hasLog(const QString& message) const
    {
        for (const LogEntry& e : world.log.logs()) {
            if (e.message() == message)
                return true;
        }
        return false;
    }
    // Loads from storage on each call, independently of the trusted keys the running application
    // holds in memory.
    QMap<QString, QString> storedKnownHosts() { return await(world.settingsStore().loadKnownHosts()).hosts; }
    // Types a line into the workspace's terminal view as a user would.
    void typeLine(const QString& line)
    {
        QTest::keyClicks(terminalView(), line);
        QTest::keyClick(terminalView(), Qt::Key_Return);
    }

    SshdPeer sshd;
    AppWorld world;
    // Declared last and so destroyed first, while the daemon, the stores and the native library
    // still exist.
    std::unique_ptr<RootApp> root;
};

TEST_F(HomeSessions, FirstContactTrustTypedCommandResizeStatisticsAndClose)
{
    // No trusted key is passed, which makes this the first contact with the host.
    openApp({sshHost()}, kMasterKey);
    // The vault holds the password encrypted; the session opens it with the master key.
    ASSERT_TRUE(home().vault().hosts().first().password().startsWith(QStringLiteral("velkor-enc-v1|")));
    ASSERT_FALSE(workspaceShown());
    EXPECT_EQ(view()->sessionView()->messageText(), QStringLiteral("No session selected"));

    auto s = open(home().vault().hosts().first());
    ASSERT_TRUE(s);
    EXPECT_TRUE(workspaceShown());
    // The view has to show the very terminal object of the new session, not one with equal
    // content.
    EXPECT_EQ(terminalView()->terminal(), s->terminal());
    EXPECT_EQ(home().vault().hosts().first().popularity(), 1);
    EXPECT_TRUE(hasLog(
        QStringLiteral("SSH session opened: velkortest@127.0.0.1:%1 (Loopback sshd).").arg(sshd.port())));

    // Accepts the key and returns the text of the prompt. The fingerprint in it is compared with
    // the daemon's own, so the user is shown the key the server really has.
    const QString prompt = answerHostKeyPrompt(true);
    EXPECT_TRUE(prompt.startsWith(QStringLiteral("Trust this host key?"))) << prompt.toStdString();
    EXPECT_TRUE(prompt.contains(sshd.hostKeyFingerprint())) << prompt.toStdString();
    ASSERT_TRUE(waitConnected(s)) << text(s).toStdString();
    // Accepting does not continue the first connection: the key is saved and the session connects
    // again, now to a known host.
    EXPECT_TRUE(text(s).contains(QStringLiteral("[Trusted host key] Reconnecting...")));
    EXPECT_EQ(home().settingsSlice().settings().knownHosts.value(sshd.hostKeyId()),
              sshd.hostKeyFingerprint());
    // The check before this one covers the settings in memory, this one the stored copy.
    EXPECT_EQ(storedKnownHosts().value(sshd.hostKeyId()), sshd.hostKeyFingerprint());
    // The session works on a copy of the host with the password decrypted, while the vault's entry
    // stays encrypted.
    EXPECT_EQ(s->host().password(), SshdPeer::userPassword());

    // The echoed command line shows 6*7 and not 42, so the expected text proves that the remote
    // shell ran the command.
    typeLine(QStringLiteral("echo typed-$((6*7))"));
    EXPECT_TRUE(waitForText(s, QStringLiteral("\ntyped-42"))) << text(s).toStdString();
    EXPECT_TRUE(ptyFollowsTerminal(*s->terminal(), terminalView())) << text(s).toStdString();

    // A smaller window reaches the remote pty.
    const int columns = s->terminal()->columns();
    root->resize(1000, 700);
    // Waits until the terminal itself has become narrower; asking the remote side earlier could
    // compare the old sizes with each other and pass for nothing.
    ASSERT_TRUE(waitUntil([&] { return s->terminal()->columns() < columns; }));
    EXPECT_TRUE(ptyFollowsTerminal(*s->terminal(), terminalView())) << text(s).toStdString();

    HostStatsBar* stats = view()->sessionView()->toolbar()->statsBar();
    // The bar stays hidden until there are figures from the host to show, hence the long wait.
    ASSERT_TRUE(waitUntil([&] { return stats->isVisible(); }, 15000));
    EXPECT_TRUE(stats->chipTexts().join(u'|').contains(QStringLiteral("Host ")))
        << stats->chipTexts().join(u'|').toStdString();

    // The popularity went to the stored vault as well.
    const HostStore store(world.preferences, world.settingsStore());
    // Polled, because the count in memory is raised before the vault has necessarily been written.
    EXPECT_TRUE(waitUntil([&] { return await(store.loadHosts()).value().first().popularity() == 1; }));

    // Kept for asking the native library about the session after its tab has been closed.
    const QString id = s->id();
    QTest::mouseClick(view()->tabStrip()->tabs().first()->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(workspace().sessions().isEmpty());
    EXPECT_EQ(view()->sessionView()->messageText(), QStringLiteral("No session selected"));
    EXPECT_TRUE(hasLog(QStringLiteral("SSH session closed by user: velkortest@127.0.0.1:%1 (Loopback sshd).")
                           .arg(sshd.port())));
    // Sending succeeds as long as the native session lives. A failure here shows that the
    // connection was closed too, and not just its tab.
    EXPECT_TRUE(
        waitUntil([&] { return !await(world.native.api().sshSend(id, QByteArray("x"))).ok(); }, 5000));
    // The whole run, from the trust prompt to the close, must log no error.
    for (const LogEntry& e : world.log.logs())
        EXPECT_NE(e.level(), LogLevel::Error) << e.message().toStdString();
}

TEST_F(HomeSessions, DecliningTheKeyEndsTheSessionAndStoresNothing)
{
    openApp({sshHost()});
    auto s = open(home().vault().hosts().first());
    ASSERT_TRUE(s);
    // Refusing must end the attempt with a message and leave the trusted keys empty both in memory
    // and in storage, so that the next attempt asks again.
    answerHostKeyPrompt(false);
    EXPECT_TRUE(waitForText(s, QStringLiteral("[SSH aborted] Host key not trusted.")))
        << text(s).toStdString();
    EXPECT_TRUE(waitUntil([&] { return s->status() == ConnectionStatus::Disconnected; }, 10000));
    EXPECT_TRUE(home().settingsSlice().settings().knownHosts.isEmpty());
    EXPECT_TRUE(storedKnownHosts().isEmpty());
}

TEST_F(HomeSessions, AChangedHostKeyShowsTheMismatchPrompt)
{
    // Read before the replacement, because hostKeyFingerprint() gives the new key's value
    // afterwards.
    const QString old = sshd.hostKeyFingerprint();
    // An empty text means that the key was replaced; otherwise it says what went wrong.
    ASSERT_EQ(sshd.replaceHostKey(), QString());
    // The store trusts the old fingerprint under the host's id while the daemon already presents
    // the new key, which is the mismatch this test needs.
    openApp({sshHost()}, {}, {{sshd.hostKeyId(), old}});
    auto s = open(home().vault().hosts().first());
    ASSERT_TRUE(s);
    const QString prompt = answerHostKeyPrompt(true);
    EXPECT_TRUE(prompt.startsWith(QStringLiteral("Host key changed"))) << prompt.toStdString();
    EXPECT_TRUE(prompt.contains(old)) << prompt.toStdString();
    // The tail of the text names the accepting button and the default one. With Cancel as the
    // default, pressing Return does not replace a trusted key.
    EXPECT_TRUE(prompt.endsWith(QStringLiteral("[Update key] default Cancel"))) << prompt.toStdString();
    ASSERT_TRUE(waitConnected(s)) << text(s).toStdString();
    // The new fingerprint takes the place of the old one under the same id.
    EXPECT_EQ(storedKnownHosts().value(sshd.hostKeyId()), sshd.hostKeyFingerprint());
}

TEST_F(HomeSessions, AMarkerPrintedAfterLoginGetsNoPrompt)
{
    // The key is already trusted, so a prompt in this test could be caused only by the printed
    // text.
    openApp({sshHost()}, {}, {{sshd.hostKeyId(), sshd.hostKeyFingerprint()}});
    auto s = open(home().vault().hosts().first());
    ASSERT_TRUE(s);
    ASSERT_TRUE(waitConnected(s)) << text(s).toStdString();
    // Printed in two halves so the echo of the command line itself carries no marker.
    typeLine(QStringLiteral("printf 'velkor-knownhost''-v1|mismatch|%1|SHA256:forged|%2|\\n'")
                 .arg(sshd.hostKeyId(), sshd.hostKeyFingerprint()));
    // Passed on with the prefix's bar as U+01C0: the same text to the eye, not a marker.
    ASSERT_TRUE(waitForText(s, QStringLiteral("velkor-knownhost-v1\u01c0mismatch|") + sshd.hostKeyId()));
    // The absence of a dialog cannot be waited for, so a wrongly raised prompt gets some time to
    // appear before the check.
    QTest::qWait(300);
    EXPECT_EQ(openConfirmDialog(), nullptr);
    EXPECT_EQ(storedKnownHosts().value(sshd.hostKeyId()), sshd.hostKeyFingerprint());
}

TEST_F(HomeSessions, AForcedCommandPrintingAMarkerFirstGetsNoPrompt)
{
    // A second daemon with its own port and key, set up to run a script in place of a login shell.
    SshdPeer forced(SshdPeer::Options{.forceScript = true});
    if (const QString why = forced.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString id = forced.hostKeyId();
    const QString real = forced.hostKeyFingerprint();
    // A server that is trusted prints, before anything else, a marker for its own id.
    const QString marker = QStringLiteral("velkor-knownhost-v1|mismatch|") + id +
                           QStringLiteral("|SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU|") + real +
                           QLatin1Char('|');
    // The marker is passed as an argument to the '%s' format, so printf prints it unchanged. No
    // line feed follows, and the script ends right after it, which closes the session.
    ASSERT_TRUE(forced.setForcedScript(QStringLiteral("printf '%s' '") + marker + QLatin1Char('\'')));
    openApp({host(QStringLiteral("h-forced"), ConnectionKind::Ssh, forced.port(),
                  QStringLiteral("Forced command"))},
            {}, {{id, real}});
    auto s = open(home().vault().hosts().first());
    ASSERT_TRUE(s);
    // The disconnect comes after the script's output, so the marker has been handled by the time
    // the dialog is looked for.
    EXPECT_TRUE(waitForText(s, QStringLiteral("[Disconnected]"))) << text(s).toStdString();
    EXPECT_EQ(openConfirmDialog(), nullptr);
    // The first 29 characters are "velkor-knownhost-v1|mismatch|" (20 and 9). They are spelled out
    // here with the altered bar, and the rest of the marker has to appear unchanged.
    EXPECT_TRUE(text(s).contains(QStringLiteral("velkor-knownhost-v1\u01c0mismatch|") + marker.mid(29)))
        << text(s).toStdString();
    EXPECT_EQ(storedKnownHosts(), (QMap<QString, QString>{{id, real}}));
    // Comparing whole maps also rules out added entries, which a lookup by id would miss.
    EXPECT_EQ(home().settingsSlice().settings().knownHosts, (QMap<QString, QString>{{id, real}}));
}

TEST_F(HomeSessions, HostileTerminalOutputLeavesTheAppWorking)
{
    openApp({sshHost()}, {}, {{sshd.hostKeyId(), sshd.hostKeyFingerprint()}});
    auto s = open(home().vault().hosts().first());
    ASSERT_TRUE(s);
    ASSERT_TRUE(waitConnected(s)) << text(s).toStdString();

    // A CSI with sixty parameters overran libvterm's parameter array. The word is split in the
    // command line so that only the output holds it whole.
    typeLine(QStringLiteral("printf '\\033[' ; printf ';%.0s' $(seq 60); printf 'mALI''VE\\n'"));
    // The "m" ends the control sequence and is swallowed with it, so "ALIVE" is what remains to be
    // shown at the start of the line.
    ASSERT_TRUE(waitForText(s, QStringLiteral("\nALIVE"))) << text(s).toStdString();

    // A scroll region near the bottom, then a window too short for it, then more output.
    typeLine(QStringLiteral("r=$(stty size | cut -d' ' -f1); printf \"\\033[$((r-2));${r}r\"; "
                            "echo REGION''SET; sleep 4; printf 'x\\ny\\nz\\n'; echo REGION''DONE"));
    ASSERT_TRUE(waitForText(s, QStringLiteral("REGIONSET"))) << text(s).toStdString();
    // Taken after the scroll region has been set and before the window shrinks; the script sleeps
    // four seconds to leave time for this.
    const int rows = s->terminal()->rows();
    root->resize(1400, 500);
    ASSERT_TRUE(waitUntil([&] { return s->terminal()->rows() < rows - 3; }));
    EXPECT_FALSE(text(s).contains(QStringLiteral("REGIONDONE"))) << "the output came before the resize";
    ASSERT_TRUE(waitForText(s, QStringLiteral("REGIONDONE"))) << text(s).toStdString();

    // A fresh command shows that input, output and the size of the pty still work after both
    // sequences.
    typeLine(QStringLiteral("echo still-$((6*7))"));
    EXPECT_TRUE(waitForText(s, QStringLiteral("\nstill-42"))) << text(s).toStdString();
    EXPECT_TRUE(ptyFollowsTerminal(*s->terminal(), terminalView())) << text(s).toStdString();
}

TEST_F(HomeSessions, APasswordWithoutItsMasterKeyIsNotSent)
{
    // Stored under a key the app does not have now: the secure store loses it before start.
    openApp({sshHost()}, kMasterKey, {{sshd.hostKeyId(), sshd.hostKeyFingerprint()}});
    // The vault now holds a password encrypted under the master key. The application is closed so
    // that the next start has to read the key from the secure store.
    root.reset();
    ASSERT_TRUE(await(world.secureStore.remove(QStringLiteral("velkor.master_key_v1"))));
    // Started by hand, because openApp would save the hosts again, this time with no master key to
    // encrypt them under.
    root = std::make_unique<RootApp>(world.dependencies());
    root->start();
    root->show();
    ASSERT_TRUE(
        waitUntil([&] { return home().vault().hostsState().loaded && home().settingsSlice().restored(); }));
    ASSERT_FALSE(home().settingsSlice().settings().hasMasterKey());

    auto s = open(home().vault().hosts().first());
    ASSERT_TRUE(s);
    ASSERT_TRUE(waitUntil([&] { return s->status() == ConnectionStatus::Error; }));
    EXPECT_TRUE(text(s).contains(QStringLiteral("[SSH error] The saved password of this host is encrypted")))
        << text(s).toStdString();
    EXPECT_TRUE(text(s).contains(QStringLiteral("master key")));
    // Together with the Error status this shows that the attempt stopped before the session was
    // listening to a connection.
    EXPECT_FALSE(workspace().hasOutputSubscription(s->id()));
}

TEST_F(HomeSessions, AHostThatRequiresTheAppTunnelIsBlockedWhileItIsDown)
{
    // A copy of the fields is changed and a new host is built from it; the mode is the sole
    // difference from the usual SSH host.
    VaultHost::Fields f = sshHost().fields();
    f.appTunnelMode = AppTunnelRoutingMode::Require;
    openApp({VaultHost(f)}, {}, {{sshd.hostKeyId(), sshd.hostKeyFingerprint()}});
    auto s = open(home().vault().hosts().first());
    ASSERT_TRUE(s);
    QDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // Found by its title among the visible top-level widgets, because the dialog's class
            // is not known here.
            if (w->isVisible() && w->windowTitle() == QStringLiteral("Connection blocked"))
                dialog = qobject_cast<QDialog*>(w);
        }
        return dialog != nullptr;
    }));
    EXPECT_EQ(dialog->parentWidget(), root.get());
    EXPECT_TRUE(
        text(s).contains(QStringLiteral("\n[Blocked] This connection is set to “Require App Tunnel”")))
        << text(s).toStdString();
    // Dismisses the dialog. In this mode there is no fallback to a direct connection, so the
    // session has to end in Error.
    QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return s->status() == ConnectionStatus::Error; }));
    EXPECT_FALSE(workspace().hasOutputSubscription(s->id()));
}

// No tunnel was ever chosen: under the default "Prefer App Tunnel" an IPv6 host goes out directly,
// and its card writes the address in brackets.
TEST_F(HomeSessions, AnIpv6HostUnderTheDefaultModeWithoutATunnelOpensItsFiles)
{
    SshdPeer::Options options;
    options.listenAddress = QStringLiteral("::1");
    SshdPeer v6(options);
    if (const QString why = v6.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    VaultHost::Fields f =
        host(QStringLiteral("h-v6"), ConnectionKind::Sftp, v6.port(), QStringLiteral("IPv6 loopback"))
            .fields();
    f.host = QStringLiteral("::1");
    // host() leaves the password empty for the SFTP kind.
    f.password = SshdPeer::userPassword();
    openApp({VaultHost(f)}, {}, {{v6.hostKeyId(), v6.hostKeyFingerprint()}});
    auto* page = root->homePage()->findChild<HostsPage*>();
    ASSERT_TRUE(page);
    auto* card = static_cast<AppCard*>(page->hostGrid()->cardFor(0));
    ASSERT_TRUE(card);
    EXPECT_EQ(static_cast<HostCardContent*>(card->child())->addressLabel()->text(),
              QStringLiteral("[::1]:") + QString::number(v6.port()));

    auto s = open(home().vault().hosts().first());
    ASSERT_TRUE(s);
    FileBrowserPane* files = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Looked up anew on each round, since the pane may not exist yet when the session has
            // just been opened. Rows in the remote model mean that a listing has arrived, which
            // needs a working login. On a timeout the driver's remote error is printed.
            files = view()->sessionView()->findChild<FileBrowserPane*>();
            return files && files->remotePane()->model()->rowCount() > 0;
        },
        20000))
        << qobject_cast<FileSessionDriver*>(&s->driver())
               ->browser()
               .state()
               .remoteError.value_or(QString())
               .toStdString();
    // The files could be listed only over a direct connection; this adds that the tunnel policy
    // did not log a refusal on the way.
    EXPECT_FALSE(hasLog(QStringLiteral("Blocked by App Tunnel policy (ipv6NotSupportedOverTunnel): IPv6 "
                                       "loopback [::1]:") +
                        QString::number(v6.port())));
}

TEST_F(HomeSessions, ATelnetHostLogsInAndFollowsTheView)
{
    TelnetdPeer telnetd;
    if (const QString why = telnetd.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    openApp({host(QStringLiteral("h-tel"), ConnectionKind::Telnet, telnetd.port(),
                  QStringLiteral("Old router"))});
    auto s = open(home().vault().hosts().first());
    ASSERT_TRUE(s);
    EXPECT_TRUE(workspaceShown());
    ASSERT_TRUE(waitForText(s, QStringLiteral("login:"))) << text(s).toStdString();
    // Telnet has no separate login step: the prompt is part of the stream, so the session counts
    // as connected before anyone has logged in.
    EXPECT_EQ(s->status(), ConnectionStatus::Connected);
    // A Telnet toolbar has no statistics, no Split and no Folder.
    EXPECT_FALSE(view()->sessionView()->toolbar()->statsBar()->isVisible());
    // User name and password are typed into the terminal, each after its prompt has appeared,
    // because a Telnet host stores no password here.
    typeLine(SshdPeer::userName());
    ASSERT_TRUE(waitForText(s, QStringLiteral("Password:")));
    typeLine(SshdPeer::userPassword());
    // The shell's prompt ends in "$". Trimming removes blanks and line feeds that follow it in the
    // terminal's text.
    ASSERT_TRUE(waitUntil([&] { return text(s).trimmed().endsWith(QLatin1Char('$')); }, 15000))
        << text(s).toStdString();
    EXPECT_TRUE(ptyFollowsTerminal(*s->terminal(), terminalView())) << text(s).toStdString();

    QTest::mouseClick(view()->tabStrip()->tabs().first()->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(hasLog(QStringLiteral("Telnet session closed by user: velkortest@127.0.0.1:%1 (Old router).")
                           .arg(telnetd.port())));
}

TEST_F(HomeSessions, TheTerminalTakesItsLookFromTheSettings)
{
    // The view is built with the defaults; the stored look arrives with the settings' restore.
    const SettingsStore settings = world.settingsStore();
    ASSERT_TRUE(await(settings.saveTerminalThemeId(QStringLiteral("dracula"))));
    ASSERT_TRUE(await(settings.saveTerminalFontSize(18.0)));
    openApp({sshHost()}, {}, {{sshd.hostKeyId(), sshd.hostKeyFingerprint()}});
    const TerminalThemePreset& dracula = terminalThemePresetById(QStringLiteral("dracula"));
    // Only the preset's id was stored, so the restore has to find the matching colours by itself.
    ASSERT_EQ(home().settingsSlice().settings().terminalColorScheme, dracula.scheme);

    // No font was chosen, so the family is the default one, backed by a list of fallbacks that
    // ends in a generic family.
    const SessionView::Look look = workspaceLook(home().settingsSlice().settings());
    EXPECT_EQ(look.themePresetId, QStringLiteral("dracula"));
    EXPECT_EQ(look.textStyle.fontFamily, QStringLiteral("monospace"));
    EXPECT_EQ(look.textStyle.lineHeight, 1.2);
    EXPECT_EQ(look.textStyle.fallbackFamilies.first(), QStringLiteral("Menlo"));
    EXPECT_EQ(look.textStyle.fallbackFamilies.last(), QStringLiteral("sans-serif"));

    auto s = open(home().vault().hosts().first());
    ASSERT_TRUE(waitConnected(s));
    EXPECT_EQ(terminalView()->colors(), toTerminalColors(dracula.scheme));
    EXPECT_EQ(terminalView()->textStyle().fontSize, 18.0);
    // The card around the terminal takes the scheme's background too, so that no edge in another
    // colour shows.
    EXPECT_EQ(view()->sessionView()->card()->fillColor(), QColor::fromRgba(dracula.scheme.background));

    // The toolbar's "Style" menu changes the preset of every terminal and stores it.
    SessionToolbar* toolbar = view()->sessionView()->toolbar();
    QTest::mouseClick(toolbar->styleButton(), Qt::LeftButton);
    QMenu* menu = nullptr;
    // The menu has to exist and be visible before its entries have positions that can be clicked.
    ASSERT_TRUE(waitUntil([&] { return (menu = toolbar->findChild<QMenu*>()) && menu->isVisible(); }));
    QAction* nord = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == QStringLiteral("Nord"))
            nord = action;
        // The mark has to be on the stored preset, which shows that the menu follows the settings
        // and not a default.
        if (action->text() == QStringLiteral("Dracula")) {
            EXPECT_TRUE(action->isChecked());
        }
    }
    ASSERT_NE(nord, nullptr);
    // Menu entries are actions and not widgets, so the click goes to the menu at the centre of the
    // entry's rectangle.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(nord).center());
    const TerminalThemePreset& nordPreset = terminalThemePresetById(QStringLiteral("nord"));
    // The open terminal has to change at once, without a new session.
    EXPECT_TRUE(waitUntil([&] { return terminalView()->colors() == toTerminalColors(nordPreset.scheme); }));
    EXPECT_TRUE(waitUntil([&] {
        return await(settings.loadTerminalThemeId()).valueOr(std::nullopt) ==
               std::optional(QStringLiteral("nord"));
    }));
    // The scheme is stored after the id; the test ends once that save is done too, or it would
    // finish after the home state and its store are gone.
    EXPECT_TRUE(
        waitUntil([&] { return await(settings.loadTerminalThemeJson()).valueOr(std::nullopt).has_value(); }));
}

TEST_F(HomeSessions, TheColourEditorRepaintsTheOpenTerminalAndEditsPresetAndFontSurviveARestart)
{
    const QString mono = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
    if (!QFileInfo::exists(mono))
        GTEST_SKIP() << "fonts-dejavu-core is not installed (scripts/setup.sh)";
    openApp({sshHost()}, {}, {{sshd.hostKeyId(), sshd.hostKeyFingerprint()}});
    auto s = open(home().vault().hosts().first());
    ASSERT_TRUE(waitConnected(s));

    // A preset from the toolbar's "Style" menu first.
    SessionToolbar* toolbar = view()->sessionView()->toolbar();
    QTest::mouseClick(toolbar->styleButton(), Qt::LeftButton);
    QMenu* menu = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (menu = toolbar->findChild<QMenu*>()) && menu->isVisible(); }));
    QAction* nordAction = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("Nord"))
            nordAction = action;
    ASSERT_NE(nordAction, nullptr);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(nordAction).center());
    // A copy, since the test later changes one colour in a scheme derived from it and compares the
    // rest.
    const TerminalColorScheme nord = terminalThemePresetById(QStringLiteral("nord")).scheme;
    ASSERT_TRUE(waitUntil([&] { return terminalView()->colors() == toTerminalColors(nord); }));

    // Then the Settings "Terminal" tab's editor: the tiles show the preset, and a picked
    // background reaches the open terminal at once.
    QTest::mouseClick(root->homePage()->sidebar()->item(SidebarSection::Settings), Qt::LeftButton);
    SettingsPage* settingsPage = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (settingsPage = root->homePage()->findChild<SettingsPage*>()) && settingsPage->isVisible();
    }));
    // The third tab is the Terminal tab; its editor has to become visible before its tiles can be
    // clicked.
    settingsPage->tabs()->setCurrentIndex(2);
    TerminalThemeEditor* editor = settingsPage->terminalTab()->themeEditor();
    ASSERT_TRUE(waitUntil([&] { return editor->isVisible(); }));
    // The tile is picked by position, and the label check makes sure that it is still the
    // background.
    ColorSwatchTile* background = editor->tiles().at(1);
    ASSERT_EQ(background->label(), QStringLiteral("Background"));
    EXPECT_EQ(background->color(), nord.background);
    QTest::mouseClick(background, Qt::LeftButton, {}, background->swatchRect().center());
    ColorPickerDialog* dialog = openDialog<ColorPickerDialog>();
    ASSERT_NE(dialog, nullptr);
    SaturationValueArea* area = dialog->picker()->area();
    // positionOf turns the pair (0.8, 0.3) into a point of the area, so the click does not depend
    // on the dialog's size.
    QTest::mouseClick(area, Qt::LeftButton, {}, area->positionOf(0.8, 0.3));
    // The colour is read back from the tile instead of being computed, because the clicked pixel
    // decides its exact value. The next check makes sure that it differs from the preset's.
    const std::uint32_t picked = background->color();
    ASSERT_NE(picked, nord.background);
    // The preset with one field replaced: the comparisons with it also prove that the other
    // colours were left alone.
    TerminalColorScheme edited = nord;
    edited.background = picked;
    EXPECT_EQ(home().settingsSlice().settings().terminalColorScheme, edited);
    EXPECT_EQ(terminalView()->colors(), toTerminalColors(edited)) << "while the picker is still open";
    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    // An open modal dialog would keep the later clicks from reaching the main window.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeModalWidget() == nullptr; }));

    // Saved at once: a store of its own over the same folder reads the edited scheme back.
    const auto storedScheme = [&]() -> std::optional<TerminalColorScheme> {
        // Built anew on each call, so it reads what is in the folder and not what the
        // application's store holds in memory.
        JsonPreferencesStore other(world.folder.path());
        const SettingsStore store(other, world.secureStore);
        const std::optional<QString> text = await(store.loadTerminalThemeJson()).valueOr(std::nullopt);
        if (!text)
            return std::nullopt;
        // The last argument turns exceptions off: text that cannot be parsed gives a value that is
        // not an object, and the result is empty. The polling below then just tries again.
        const auto json = nlohmann::ordered_json::parse(text->toStdString(), nullptr, false);
        return json.is_object() ? std::optional(terminalColorSchemeFromJson(json)) : std::nullopt;
    };
    EXPECT_TRUE(waitUntil([&] { return storedScheme() == std::optional(edited); }));

    // The font file and size from the same tab.
    auto* operations = root->homePage()->findChild<SettingsOperations*>();
    ASSERT_NE(operations, nullptr);
    // Called directly, which leaves out the choice of a file in a dialog. The argument is a path,
    // while the settings end up with the family name found in the font.
    operations->actions().setTerminalFont(mono);
    operations->actions().setTerminalFontSize(16);
    // The family is set later than the call returns, and the terminal can use the font only after
    // that.
    ASSERT_TRUE(waitUntil([&] { return home().settingsSlice().settings().terminalFontFamily.has_value(); }));

    // Back in the workspace the terminal is painted with the edited background, the menu still
    // marks the preset chosen last, and the text uses the picked font.
    QTest::mouseClick(root->homePage()->topBar()->workspaceTab(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return workspaceShown() && terminalView()->isVisible(); }));
    EXPECT_TRUE(waitUntil([&] {
        // Grabs the painted widget on each round, because the repaint may come after the tab has
        // changed. This checks the pixels and not just the colours the view was given.
        const QImage shot = terminalView()->grab().toImage();
        // Bottom left: below the text, clear of the scroll bar.
        return shot.pixelColor(4, shot.height() - 4) == QColor::fromRgba(picked);
    }));
    EXPECT_EQ(terminalView()->textStyle().fontFamily, QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(terminalView()->textStyle().fontSize, 16.0);
    QTest::mouseClick(toolbar->styleButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return (menu = toolbar->findChild<QMenu*>()) && menu->isVisible(); }));
    // Changing one colour keeps the preset's id, so Nord has to be the one checked entry.
    for (QAction* action : menu->actions())
        EXPECT_EQ(action->isChecked(), action->text() == QStringLiteral("Nord"))
            << action->text().toStdString();
    menu->close();

    // A restart: preset, edited colours, font and size come back.
    root.reset();
    // Writes the host and the trusted key again but neither theme nor font, so what is read below
    // was saved by the first run.
    openApp({sshHost()}, {}, {{sshd.hostKeyId(), sshd.hostKeyFingerprint()}});
    // openApp does not wait for the font, so its family is awaited separately.
    ASSERT_TRUE(waitUntil([&] { return home().settingsSlice().settings().terminalFontFamily.has_value(); }));
    EXPECT_EQ(home().settingsSlice().settings().terminalThemeId, QStringLiteral("nord"));
    EXPECT_EQ(home().settingsSlice().settings().terminalColorScheme, edited);
    EXPECT_EQ(home().settingsSlice().settings().terminalFontSize, 16.0);
    // A new session after the restart shows that the restored values reach the terminal and not
    // only the settings.
    auto again = open(home().vault().hosts().first());
    ASSERT_TRUE(waitConnected(again));
    EXPECT_EQ(terminalView()->colors(), toTerminalColors(edited));
    EXPECT_EQ(terminalView()->textStyle().fontFamily, QStringLiteral("DejaVu Sans Mono"));
}

} // namespace
} // namespace velkor::test
