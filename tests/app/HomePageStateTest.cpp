/*
 * Drives HomePageState and checks what it loads, shows, logs and saves. A typical test seeds the
 * stores of a test home, calls start, waits until a loaded or restored flag turns true and then
 * reads the settings, account, vault or workspace slice. Loading is asynchronous, so stores must
 * be seeded and signals connected before start, and results read after a wait. Tests that need
 * several starts build a new state for each round of a loop. Two rules run through the set: a
 * failed read leaves the rest working, and a list that could not be read is not saved over.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "TestHome.h"
#include "app/HomePageState.h"
#include "app/SectionPages.h"
#include "core/storage/StorageKeys.h"
#include "core/storage/VaultCrypto.h"
#include "platform/JsonPreferencesStore.h"
#include "platform/KeychainSecureStore.h"
#include "sessions/WorkspaceState.h"
#include "support/TestSupport.h"
#include "widgets/IconButton.h"
#include "widgets/SnackBar.h"

namespace velkor {
namespace {

using test::await;
using test::waitUntil;

// home is declared before state because state is built from its dependencies; members are
// destroyed in reverse, so the state goes first. The state is built but not started, which lets a
// test seed the stores beforehand.
class HomePageStateTest : public testing::Test
{
protected:
    // Starts the loaders and returns without waiting for them, so callers wait for the part they
    // read.
    HomePageState& started()
    {
        state.start();
        return state;
    }
    // Puts level and kind in front of each text, as in "info/snippetRun Ran snippet: ...", so one
    // string comparison covers all three.
    QStringList logMessages() const
    {
        QStringList messages;
        for (const LogEntry& e : home.log.logs())
            messages.append(enumName(e.level()) + QLatin1Char('/') + enumName(e.kind()) + QLatin1Char(' ') +
                            e.message());
        return messages;
    }

    test::TestHome home;
    HomePageState state{home.dependencies()};
};

// An id is the clock's microseconds, a dash and a counter that goes on when the time changes.
// After two direct calls the log entry, written 3 microseconds later, takes the third id:
// 1700000000000045-2. The counter keeps ids apart even when they are made in the same microsecond,
// as the first two are here.
TEST_F(HomePageStateTest, IdsCountUpFromZeroAfterTheMicroseconds)
{
    home.clock.setNowUs(1'700'000'000'000'042);
    const QString first = state.nextId();
    const QString second = state.nextId();
    EXPECT_EQ(first, QStringLiteral("1700000000000042-0"));
    EXPECT_EQ(second, QStringLiteral("1700000000000042-1"));
    home.clock.advanceUs(3);
    state.logInfo(LogKind::VaultMutation, QStringLiteral("x"));
    const QRegularExpression form(QStringLiteral("^[1-9][0-9]*-[0-9]+$"));
    ASSERT_EQ(home.log.logs().size(), 1);
    EXPECT_TRUE(form.match(home.log.logs()[0].id()).hasMatch());
    EXPECT_EQ(home.log.logs()[0].id(), QStringLiteral("1700000000000045-2"));
}

TEST_F(HomePageStateTest, WithoutAnAccountSideSigningInSaysSoOverThePageAndStaysSignedOut)
{
    OfflineAccountService offline;
    HomePageState offlineState(home.dependencies(offline));
    offlineState.start();
    // Without a page nothing is shown and nothing breaks.
    await(offlineState.signIn(nullptr));
    QWidget page;
    page.show();
    await(offlineState.signIn(&page));
    const SnackBar* bar = SnackBar::current(&page);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->message(), QStringLiteral("Accounts are not available in this build yet."));
    EXPECT_FALSE(offlineState.accountSlice().state().signedIn);
    EXPECT_TRUE(home.crashReports.isEmpty()) << home.crashReports.join(QLatin1Char('\n')).toStdString();
}

TEST_F(HomePageStateTest, OneUpdateEmitsEachConcernItTouchedOnce)
{
    QSignalSpy shell(&state, &HomePageState::shellChanged);
    QSignalSpy hosts(&state, &HomePageState::hostsChanged);
    QSignalSpy account(&state, &HomePageState::accountChanged);
    // Signals wait until the outermost update ends. Both navigation calls inside change something,
    // yet shellChanged fires once, after the body, so a listener does not see the new section with
    // the old tab. hostsChanged fires as well, Hosts being named in the call though the body makes
    // only navigation calls.
    state.update(HomePageState::Concern::Shell | HomePageState::Concern::Hosts, [&] {
        state.navigation().selectSection(SidebarSection::Logs); // an update inside joins this one
        state.navigation().selectTab(HomeTab::Workspace);
        EXPECT_EQ(shell.count(), 0);
    });
    EXPECT_EQ(shell.count(), 1);
    EXPECT_EQ(hosts.count(), 1);
    EXPECT_EQ(account.count(), 0);
    EXPECT_EQ(state.navigation().selectedSection(), SidebarSection::Logs);
    EXPECT_EQ(state.navigation().currentTab(), HomeTab::Workspace);
}

TEST_F(HomePageStateTest, ChoosingASectionFromTheWorkspaceShowsTheHostsTab)
{
    state.navigation().selectTab(HomeTab::Workspace);
    ASSERT_EQ(state.navigation().currentTab(), HomeTab::Workspace);
    // Choosing a section has to leave the Workspace tab; otherwise the section would be selected
    // without coming into view.
    state.navigation().selectSection(SidebarSection::Snippets);
    EXPECT_EQ(state.navigation().currentTab(), HomeTab::Hosts);
    EXPECT_EQ(state.navigation().selectedSection(), SidebarSection::Snippets);
}

TEST_F(HomePageStateTest, SyncIsOfferedOnlyWhileSignedIn)
{
    EXPECT_FALSE(state.sidebarSections().contains(SidebarSection::Sync));
    // Sync takes index 3 and not the end of the list, so a row number kept from the signed-out
    // list of seven can point at another section after signing in.
    EXPECT_EQ(state.sidebarSections().size(), 7);
    AccountSession session;
    session.email = QStringLiteral("a@b.c");
    home.account.stored = std::optional(session);
    started();
    ASSERT_TRUE(waitUntil([&] { return state.accountSlice().state().signedIn; }));
    EXPECT_EQ(state.sidebarSections(), allSidebarSections());
    EXPECT_EQ(state.sidebarSections().indexOf(SidebarSection::Sync), 3);
}

TEST_F(HomePageStateTest, AnUnreadableStoredSignInStartsSignedOutWithALogLineNotACrash)
{
    // The stored sign-in is a result that may carry an error. The error's text goes into the log
    // line in brackets, at Info level, and the app goes on signed out.
    home.account.stored = makeError(ErrorKind::Io, QStringLiteral("The secure store is not available."));
    started();
    const auto said = [&] {
        for (const LogEntry& e : home.log.logs()) {
            if (e.level() == LogLevel::Info &&
                e.message() == QStringLiteral("The account was not restored: the stored sign-in could not be "
                                              "read (The secure store is not available.). Signed out."))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(waitUntil(said));
    EXPECT_FALSE(state.accountSlice().state().signedIn);
    EXPECT_TRUE(home.crashReports.isEmpty()) << home.crashReports.join(QLatin1Char('\n')).toStdString();
}

TEST_F(HomePageStateTest, AccountAndServerLabels)
{
    struct Case
    {
        const char* name;
        std::optional<AccountSession> session;
        std::optional<QString> email;
        QString endpoint;
        QString accountLabel;
        QString serverLabel;
    };
    AccountSession named;
    named.firstName = QStringLiteral("  Grace ");
    named.lastName = QStringLiteral(" Hopper ");
    named.email = QStringLiteral("grace@example.org");
    AccountSession blank = named;
    blank.firstName = QStringLiteral("  ");
    blank.lastName.clear();
    const Case cases[] = {
        {"display name", named, named.email, QString(), QStringLiteral("Grace Hopper"),
         QStringLiteral("Default server")},
        {"blank name shows the e-mail", blank, blank.email, QStringLiteral("   "),
         QStringLiteral("grace@example.org"), QStringLiteral("Default server")},
        {"nobody", std::nullopt, std::nullopt, QStringLiteral("backend.example.org:8443"), QString(),
         QStringLiteral("https://backend.example.org:8443")},
        {"scheme kept", std::nullopt, std::nullopt, QStringLiteral(" https://db.example.org "), QString(),
         QStringLiteral("https://db.example.org")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AccountState account;
        account.accountSession = c.session;
        account.accountEmail = c.email;
        account.signedIn = c.session.has_value();
        account.backendEndpoint = c.endpoint;
        EXPECT_EQ(account.accountLabel(), c.accountLabel);
        EXPECT_EQ(account.serverLabel(), c.serverLabel);
    }
    AccountState admin;
    EXPECT_FALSE(admin.isAdmin());
    admin.accountSession = named;
    admin.accountSession->role = QStringLiteral("admin");
    EXPECT_TRUE(admin.isAdmin());
}

// Each step publishes a status and names the line it should add. A line is written when the state
// changes or the same state comes with another tunnel: the repeated Connecting for t1 adds
// nothing, while Connected for t2 right after Connected for t1 does. The name is appended when
// there is one, and a drop reason turns the usual Disconnected entry into an error that quotes it.
TEST_F(HomePageStateTest, AppTunnelChangesAreLoggedByTheirNewState)
{
    started();
    struct Step
    {
        VpnRuntimeState state;
        const char* id;
        const char* name;
        const char* message;
        const char* logged; // nullptr: nothing
        const char* dropReason = "";
    };
    const Step steps[] = {
        {VpnRuntimeState::Disconnected, "", "", "Disconnected", nullptr},
        {VpnRuntimeState::Connecting, "t1", "office", "",
         "info/systemMaintenance App Tunnel connecting: office…"},
        {VpnRuntimeState::Connecting, "t1", "office", "still", nullptr},
        {VpnRuntimeState::Connected, "t1", "office", "",
         "info/appTunnelConnected App Tunnel connected: office"},
        {VpnRuntimeState::Connected, "t2", "", "", "info/appTunnelConnected App Tunnel connected"},
        {VpnRuntimeState::Disconnecting, "t2", "", "", "info/systemMaintenance App Tunnel disconnecting…"},
        {VpnRuntimeState::Error, "t2", "", "handshake timed out",
         "error/appTunnelError App Tunnel error: handshake timed out"},
        {VpnRuntimeState::Disconnected, "", "", "Disconnected",
         "info/appTunnelDisconnected App Tunnel disconnected"},
        {VpnRuntimeState::Connecting, "t3", "", "", "info/systemMaintenance App Tunnel connecting…"},
        {VpnRuntimeState::Disconnected, "t3", "office", "Disconnected",
         "error/appTunnelDisconnected App Tunnel disconnected: office. The peer at 192.0.2.1:51820 stopped "
         "answering.",
         "The peer at 192.0.2.1:51820 stopped answering."},
    };
    QStringList expected;
    for (const Step& s : steps) {
        AppTunnelStatus status;
        status.state = s.state;
        status.tunnelId = QString::fromUtf8(s.id);
        status.tunnelName = QString::fromUtf8(s.name);
        status.message = QString::fromUtf8(s.message);
        status.dropReason = QString::fromUtf8(s.dropReason);
        home.appTunnel.publishStatus(status);
        if (s.logged)
            expected.append(QString::fromUtf8(s.logged));
        EXPECT_EQ(state.tunnelStatus().last(), status);
    }
    // The filter drops other startup lines; comparing the whole list also catches an extra line or
    // a wrong order.
    EXPECT_EQ(logMessages().filter(QStringLiteral(" App Tunnel ")), expected);
}

TEST_F(HomePageStateTest, SixLoadersStartInOrderWithoutAwaitingOneAnother)
{
    // Holding the reads stops every loader at its first question, so the recorded keys show the
    // order in which they were started. If start awaited the first loader before going on, only
    // that loader's key would be listed.
    home.preferences.holdReads();
    started();
    // Every loader has issued its first read, and none has had an answer yet; the host loader reads
    // its two lists at once, before an interrupted master key change has been looked for.
    EXPECT_EQ(home.preferences.readKeys(),
              (QStringList{QStringLiteral("terminal_theme_v1"), QStringLiteral("backend_endpoint_v1"),
                           QStringLiteral("vault_groups_v1"), QStringLiteral("vault_hosts_v1"),
                           QStringLiteral("keychain_ssh_keys_v1"), QStringLiteral("snippets_v1"),
                           QStringLiteral("macros_v1")}));
    // Six loaders make seven reads because groups and hosts belong to one loader. The log is not
    // among them: its key, logs_v1, is read later.
    EXPECT_EQ(home.preferences.readsInFlight(), 7);
    EXPECT_TRUE(state.vault().hostsState().loading);
    home.preferences.releaseReads();
    ASSERT_TRUE(waitUntil([&] {
        return state.vault().hostsState().loaded && state.vault().sshKeysState().loaded &&
               state.vault().snippetsState().loaded && state.vault().macrosState().loaded &&
               home.log.isLoaded();
    }));
    EXPECT_FALSE(state.vault().hostsState().loading);
    EXPECT_TRUE(home.crashReports.isEmpty()) << home.crashReports.join(QLatin1Char('\n')).toStdString();
}

// The host lists read ahead of the master key check are the ones used when they are under the
// current keys; lists under an older version's keys still load the long way and are copied.
TEST(HomePageStateStartup, HostListsLoadFromTheCurrentOrAnOlderKey)
{
    const QString hostsJson = QStringLiteral("[{\"id\":\"h1\",\"title\":\"web\",\"host\":\"10.0.0.1\"}]");
    const QString groupsJson = QStringLiteral("[{\"id\":\"g1\",\"name\":\"prod\"}]");
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "older keys" : "current keys");
        test::TestHome home;
        home.preferences.setText(legacy ? QStringLiteral("vault_hosts") : QStringLiteral("vault_hosts_v1"),
                                 hostsJson);
        home.preferences.setText(legacy ? QStringLiteral("vault_groups") : QStringLiteral("vault_groups_v1"),
                                 groupsJson);
        HomePageState state(home.dependencies());
        state.start();
        ASSERT_TRUE(waitUntil([&] { return state.vault().hostsState().loaded; }));
        ASSERT_EQ(state.vault().hosts().size(), 1);
        EXPECT_EQ(state.vault().hosts()[0].title(), QStringLiteral("web"));
        ASSERT_EQ(state.vault().groups().size(), 1);
        EXPECT_EQ(state.vault().groups()[0].name(), QStringLiteral("prod"));
        // Both rounds end with the stored text under the current keys, character for character; in
        // the legacy round this shows that the copy was made without rewriting the JSON.
        EXPECT_EQ(home.preferences.text(QStringLiteral("vault_hosts_v1")), hostsJson);
        EXPECT_EQ(home.preferences.text(QStringLiteral("vault_groups_v1")), groupsJson);
        state.dispose();
    }
}

TEST_F(HomePageStateTest, NothingStoredGivesTheDefaults)
{
    started();
    // The loaded log serves as the sign that startup is through. Settings and vault lists are read
    // right after it with no wait of their own, so a loader that finished later than the log would
    // make this test unreliable.
    ASSERT_TRUE(waitUntil([&] { return home.log.isLoaded(); }));
    const HomeSettings& s = state.settingsSlice().settings();
    EXPECT_EQ(s.terminalThemeId, QStringLiteral("default"));
    EXPECT_EQ(s.terminalColorScheme, HomeSettings::defaultTerminalColorScheme());
    EXPECT_EQ(s.appFontSize, 14.0);
    EXPECT_EQ(s.terminalFontSize, 14.0);
    EXPECT_EQ(s.transferConcurrency, 4);
    EXPECT_TRUE(s.smartTerminalEnabled);
    EXPECT_EQ(s.autocompleteDelayMs, 200);
    EXPECT_EQ(s.autocompleteAcceptKey, QStringLiteral("ArrowRight"));
    EXPECT_FALSE(s.hasMasterKey());
    EXPECT_FALSE(s.appFontFamily);
    EXPECT_EQ(state.accountSlice().state().sessionLengthDays, 30);
    EXPECT_EQ(state.logVerbosity(), LogVerbosity::Minimal);
    EXPECT_FALSE(state.navigation().sidebarCollapsed());
    EXPECT_TRUE(state.vault().hosts().isEmpty());
    EXPECT_TRUE(state.vault().groups().isEmpty());
    EXPECT_TRUE(state.vault().sshKeys().isEmpty());
    EXPECT_TRUE(state.vault().snippets().isEmpty());
    EXPECT_TRUE(state.vault().macros().isEmpty());
    // The maintenance line is written even when nothing was removed, so a first start does not
    // leave the log empty.
    ASSERT_FALSE(state.logs().isEmpty());
    EXPECT_EQ(state.logs().last().message(),
              QStringLiteral("Log maintenance on startup: removed 0 old entries (retention 30d)."));
}

TEST_F(HomePageStateTest, StoredSettingsArriveTogetherInOneUpdate)
{
    auto& prefs = home.preferences.values();
    // An unknown preset name, and a second value that is not valid JSON: neither may break the
    // restore, and together they lead to the default theme and colours.
    prefs.insert(QStringLiteral("terminal_theme_v1"), QStringLiteral("nosuchpreset"));
    prefs.insert(QStringLiteral("terminal_theme_v2"), QStringLiteral("{broken"));
    prefs.insert(QStringLiteral("log_verbosity_v1"), QStringLiteral("errorsOnly"));
    prefs.insert(QStringLiteral("sidebar_collapsed_v1"), true);
    prefs.insert(QStringLiteral("jwt_session_days_v1"), qint64(90));
    // The path here and the master key below are stored with spaces around them and must arrive
    // trimmed.
    prefs.insert(QStringLiteral("external_editor_path_v1"), QStringLiteral("  /usr/bin/vim "));
    prefs.insert(QStringLiteral("transfer_concurrency_v1"), qint64(9));
    prefs.insert(QStringLiteral("font_size_v1"), 18.0);
    prefs.insert(QStringLiteral("terminal_font_size_v1"), 16.0);
    prefs.insert(QStringLiteral("smart_terminal_enabled_v1"), false);
    prefs.insert(QStringLiteral("smart_autocomplete_delay_ms_v1"), qint64(350));
    prefs.insert(QStringLiteral("smart_autocomplete_accept_key_v1"), QStringLiteral("Tab"));
    prefs.insert(QStringLiteral("known_hosts_v1"), QStringLiteral(R"({"h:22":"SHA256:abc"})"));
    home.secureStore.values().insert(QStringLiteral("velkor.master_key_v1"), QStringLiteral("  secret "));

    // What the first settings signal shows is the whole stored set, not a part of it.
    std::optional<HomeSettings> firstSeen;
    bool collapsedSeen = false;
    // Connected before start, and only the first signal is copied. If settings were applied piece
    // by piece, the first copy would miss some values and the checks would fail, even if later
    // signals completed them. The sidebar flag is read at the same moment because it must arrive
    // in the same update.
    QObject::connect(&state, &HomePageState::settingsChanged, [&] {
        if (!firstSeen) {
            firstSeen = state.settingsSlice().settings();
            collapsedSeen = state.navigation().sidebarCollapsed();
        }
    });
    QSignalSpy shell(&state, &HomePageState::shellChanged);
    started();
    ASSERT_TRUE(waitUntil([&] { return home.log.isLoaded(); }));
    ASSERT_TRUE(firstSeen);
    EXPECT_EQ(firstSeen->terminalThemeId, QStringLiteral("default"));
    EXPECT_EQ(firstSeen->terminalColorScheme, HomeSettings::defaultTerminalColorScheme());
    EXPECT_EQ(firstSeen->externalEditorPath, QStringLiteral("/usr/bin/vim"));
    EXPECT_EQ(firstSeen->transferConcurrency, 9);
    EXPECT_EQ(firstSeen->appFontSize, 18.0);
    EXPECT_EQ(firstSeen->terminalFontSize, 16.0);
    EXPECT_FALSE(firstSeen->smartTerminalEnabled);
    EXPECT_EQ(firstSeen->autocompleteDelayMs, 350);
    EXPECT_EQ(firstSeen->autocompleteAcceptKey, QStringLiteral("Tab"));
    EXPECT_EQ(firstSeen->masterKey, QStringLiteral("secret"));
    EXPECT_TRUE(firstSeen->hasMasterKey());
    EXPECT_EQ(firstSeen->knownHosts.value(QStringLiteral("h:22")), QStringLiteral("SHA256:abc"));
    EXPECT_TRUE(collapsedSeen);
    EXPECT_EQ(shell.count(), 1);
    EXPECT_EQ(state.accountSlice().state().sessionLengthDays, 90);
    EXPECT_EQ(state.logVerbosity(), LogVerbosity::ErrorsOnly);
    // Errors only: the maintenance entry was filtered out.
    EXPECT_TRUE(state.logs().isEmpty());
}

TEST_F(HomePageStateTest, KeychainThatCannotAnswerLeavesTheOtherSettingsApplied)
{
    home.preferences.values().insert(QStringLiteral("transfer_concurrency_v1"), qint64(7));
    // Treated as opaque: with no readable key it is passed through, and a check below compares it
    // unchanged.
    const QString sealed = QStringLiteral("velkor-enc-v1|c2FsdA|bm9uY2U|Y2lwaGVy|dGFn");
    home.preferences.setText(
        QStringLiteral("keychain_ssh_keys_v1"),
        QStringLiteral("[{\"id\":\"k1\",\"name\":\"deploy\",\"privateKeyPem\":\"%1\"}]").arg(sealed));
    // Every operation on the secure store fails from here on, for each key, while the preferences
    // go on answering.
    home.secureStore.setFailurePolicy([](auto, const QString&) { return true; });
    started();
    ASSERT_TRUE(waitUntil([&] {
        return home.log.isLoaded() && state.settingsSlice().restored() &&
               state.vault().sshKeysState().loaded && state.vault().hostsState().loaded;
    }));
    EXPECT_EQ(state.settingsSlice().settings().transferConcurrency, 7);
    EXPECT_FALSE(state.settingsSlice().settings().hasMasterKey());
    // One line that says what it means; no crash record and so no stack trace.
    const QStringList lines = logMessages().filter(QStringLiteral("aster key"));
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(
        lines[0].contains(QStringLiteral("Master key could not be read, so the app runs as without one")));
    EXPECT_TRUE(home.crashReports.isEmpty()) << home.crashReports.join(QLatin1Char('|')).toStdString();
    // As without a key: the keys load with their secrets as stored.
    ASSERT_EQ(state.vault().sshKeys().size(), 1);
    EXPECT_EQ(state.vault().sshKeys()[0].privateKeyPem(), sealed);
    // A save still reads the key itself and refuses rather than write a secret in plain text.
    EXPECT_FALSE(await(state.vault().saveSshKeys()).ok());
}

TEST_F(HomePageStateTest, DamagedTrustedHostKeysAreLoggedReadAsEmptyAndTheRestoreGoesOn)
{
    // A number where JSON text belongs, so the value fails by its type. The two settings after it
    // must still arrive, which shows that one bad value does not stop the restore.
    home.preferences.values().insert(QStringLiteral("known_hosts_v1"), qint64(3));
    home.preferences.values().insert(QStringLiteral("transfer_concurrency_v1"), qint64(7));
    home.preferences.values().insert(QStringLiteral("smart_autocomplete_accept_key_v1"),
                                     QStringLiteral("Tab"));
    started();
    ASSERT_TRUE(waitUntil([&] { return home.log.isLoaded() && state.settingsSlice().restored(); }));
    EXPECT_TRUE(state.settingsSlice().settings().knownHosts.isEmpty());
    EXPECT_EQ(state.settingsSlice().settings().transferConcurrency, 7);
    EXPECT_EQ(state.settingsSlice().settings().autocompleteAcceptKey, QStringLiteral("Tab"));
    const QStringList lines = logMessages().filter(QStringLiteral("trusted host keys"));
    ASSERT_EQ(lines.size(), 1) << logMessages().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].startsWith(
        QStringLiteral("error/systemMaintenance Settings that could not be read are at their defaults")))
        << lines[0].toStdString();
    EXPECT_TRUE(home.crashReports.isEmpty()) << home.crashReports.join(QLatin1Char('|')).toStdString();
}

// The real keychain with no session bus, as on a desktop without a Secret Service.
TEST(HomePageStateKeychain, StartWithoutASecretServiceWritesNoCrashRecord)
{
    // Without this address the keychain library cannot reach a Secret Service over D-Bus. The
    // change holds for the whole process, not just for this test.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    test::TestHome home;
    KeychainSecureStore keychain;
    HomePageState::Dependencies deps = home.dependencies();
    // The same dependencies as the test home's, with the real keychain in place of its secure
    // store.
    HomePageState state({.preferences = deps.preferences,
                         .secureStore = keychain,
                         .clock = deps.clock,
                         .ids = deps.ids,
                         .log = deps.log,
                         .appTunnel = deps.appTunnel,
                         .account = deps.account,
                         .native = deps.native});
    state.start();
    ASSERT_TRUE(waitUntil(
        [&] {
            return home.log.isLoaded() && state.settingsSlice().restored() &&
                   state.vault().sshKeysState().loaded && state.vault().hostsState().loaded &&
                   state.vault().snippetsState().loaded && state.vault().macrosState().loaded;
        },
        20000));
    EXPECT_TRUE(home.crashReports.isEmpty()) << home.crashReports.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(home.preferences.text(QStringLiteral("crashes_v1")).isEmpty());
    QStringList errors;
    for (const LogEntry& e : home.log.logs()) {
        if (e.level() == LogLevel::Error)
            errors.append(e.message());
    }
    // The unreadable key may be reported as an error only once in the whole start.
    ASSERT_EQ(errors.size(), 1) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(
        errors[0].startsWith(QStringLiteral("Master key could not be read, so the app runs as without one")));
}

// Each stored list is cut off in the middle of an object and read by a state of its own. The load
// must end with an error, neither loaded nor loading, and a save must then be refused with
// ErrorKind::State. Without that refusal the list in memory, which never received the stored
// entries, would replace data that might still be recovered.
TEST_F(HomePageStateTest, ListThatFailedToLoadShowsItsErrorAndIsNeverSavedOver)
{
    struct Case
    {
        const char* name;
        const char* key;
        // The lambdas for this field spell out their reference return type. Left to deduction they
        // would return a copy, and the std::function would hand out a reference to a temporary.
        std::function<const VaultListState&(const HomePageState&)> listState;
        std::function<QCoro::Task<Result<void>>(HomePageState&)> save;
        const char* logged; // how the log names the list's failure
    };
    // Hosts and groups share one state and one save, so damage in either list blocks both from
    // being written.
    const Case cases[] = {
        {"hosts", "vault_hosts_v1",
         [](const HomePageState& s) -> const VaultListState& { return s.vault().hostsState(); },
         [](HomePageState& s) { return s.vault().saveHostsAndGroups(); }, "Failed to load hosts/groups: "},
        {"groups", "vault_groups_v1",
         [](const HomePageState& s) -> const VaultListState& { return s.vault().hostsState(); },
         [](HomePageState& s) { return s.vault().saveHostsAndGroups(); }, "Failed to load hosts/groups: "},
        {"ssh keys", "keychain_ssh_keys_v1",
         [](const HomePageState& s) -> const VaultListState& { return s.vault().sshKeysState(); },
         [](HomePageState& s) { return s.vault().saveSshKeys(); }, "Failed to load SSH keys: "},
        {"snippets", "snippets_v1",
         [](const HomePageState& s) -> const VaultListState& { return s.vault().snippetsState(); },
         [](HomePageState& s) { return s.vault().saveSnippets(); }, "Failed to load snippets: "},
        {"macros", "macros_v1",
         [](const HomePageState& s) -> const VaultListState& { return s.vault().macrosState(); },
         [](HomePageState& s) { return s.vault().persistMacros(); }, "Failed to load macros: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In this loop world is the test home and home is the state, hiding the fixture's member
        // of that name; the fixture's own state is not started in this test.
        test::TestHome world;
        const QString key = QString::fromLatin1(c.key);
        const QString broken = QStringLiteral("[{\"id\":\"x\",\"name\":");
        world.preferences.setText(key, broken);
        HomePageState home(world.dependencies());
        home.start();
        ASSERT_TRUE(waitUntil([&] { return c.listState(home).error.has_value() && world.log.isLoaded(); }));
        EXPECT_FALSE(c.listState(home).loaded);
        EXPECT_FALSE(c.listState(home).loading);
        // Damaged stored data is told and logged, never a crash record.
        const QString error = *c.listState(home).error;
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.logged))) << error.toStdString();
        // The entry must carry the same text as the list state, so what a page can show and what
        // the log keeps agree.
        const bool logged = std::any_of(home.logs().cbegin(), home.logs().cend(), [&](const LogEntry& e) {
            return e.level() == LogLevel::Error && e.message() == error;
        });
        EXPECT_TRUE(logged);
        EXPECT_TRUE(world.crashReports.isEmpty()) << world.crashReports.join(QLatin1Char('|')).toStdString();
        const Result<void> saved = await(c.save(home));
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error().kind, ErrorKind::State);
        EXPECT_EQ(world.preferences.text(key), broken);
        // The unchanged text alone would also fit a rewrite of the same value; the write count
        // rules that out.
        EXPECT_EQ(world.preferences.writeCount(key), 0);
    }
}

TEST_F(HomePageStateTest, SelectedGroupSurvivesOnlyIfItStillExists)
{
    home.preferences.setText(QStringLiteral("vault_groups_v1"),
                             QStringLiteral(R"([{"id":"g1","name":"Prod"}])"));
    for (const char* selected : {"g1", "gone"}) {
        SCOPED_TRACE(selected);
        HomePageState home2(home.dependencies());
        // Chosen before the load, when the groups are not known yet, so the check whether it
        // exists has to come once they are read: "g1" stays, "gone" is cleared.
        home2.vault().selectGroup(QString::fromLatin1(selected));
        home2.start();
        ASSERT_TRUE(waitUntil([&] { return home2.vault().hostsState().loaded; }));
        EXPECT_EQ(home2.vault().selectedGroupId().has_value(), QByteArray(selected) == "g1");
        home2.dispose();
    }
}

TEST_F(HomePageStateTest, SavesWriteTheWholeListsOnceLoaded)
{
    started();
    ASSERT_TRUE(
        waitUntil([&] { return state.vault().hostsState().loaded && state.vault().snippetsState().loaded; }));
    // Groups come first in the call, then hosts. The host points to its group by id, so both are
    // set and saved together.
    state.vault().setHostsAndGroups({HostGroup({.id = QStringLiteral("g"), .name = QStringLiteral("Lab")})},
                                    {VaultHost({.id = QStringLiteral("h"),
                                                .groupId = QStringLiteral("g"),
                                                .title = QStringLiteral("box"),
                                                .host = QStringLiteral("10.0.0.1")})});
    ASSERT_TRUE(await(state.vault().saveHostsAndGroups()).ok());
    EXPECT_TRUE(home.preferences.text(QStringLiteral("vault_hosts_v1"))
                    .contains(QStringLiteral("\"title\":\"box\"")));
    EXPECT_TRUE(home.preferences.text(QStringLiteral("vault_groups_v1"))
                    .contains(QStringLiteral("\"name\":\"Lab\"")));
    ASSERT_TRUE(
        await(state.settingsSlice().saveKnownHosts({{QStringLiteral("h:22"), QStringLiteral("SHA256:x")}}))
            .ok());
    // The saved host key has to be in the settings held in memory as well as in the store, without
    // a new load.
    EXPECT_EQ(state.settingsSlice().settings().knownHosts.value(QStringLiteral("h:22")),
              QStringLiteral("SHA256:x"));
    EXPECT_TRUE(home.preferences.text(QStringLiteral("known_hosts_v1")).contains(QStringLiteral("SHA256:x")));
}

// The host looked up by id (what every file of a transfer asks for) is always the list's own: after
// the load, an edit, a raised popularity and a removal, and the first of two with one id.
TEST_F(HomePageStateTest, AHostLookedUpByIdFollowsEveryChangeOfTheList)
{
    started();
    ASSERT_TRUE(waitUntil([&] { return state.vault().hostsState().loaded; }));
    const auto at = [&](const QString& id) {
        const std::optional<VaultHost> h = state.vault().host(id);
        return h ? h->host() + QLatin1Char('/') + QString::number(h->popularity()) : QStringLiteral("none");
    };
    const auto host = [](const char* id, const char* address) {
        return VaultHost({.id = QString::fromLatin1(id),
                          .title = QStringLiteral("t"),
                          .host = QString::fromLatin1(address)});
    };
    EXPECT_EQ(at(QStringLiteral("a")), QStringLiteral("none"));
    state.vault().setHostsAndGroups({},
                                    {host("a", "10.0.0.1"), host("b", "10.0.0.2"), host("a", "10.0.0.9")});
    EXPECT_EQ(at(QStringLiteral("a")), QStringLiteral("10.0.0.1/0"));
    EXPECT_EQ(at(QStringLiteral("b")), QStringLiteral("10.0.0.2/0"));
    // Host b moves from second to first place and gets a new address. A lookup that remembered
    // positions or copies from the previous list would answer with the wrong host or the old
    // address.
    state.vault().setHostsAndGroups({}, {host("b", "10.0.0.3"), host("a", "10.0.0.1")});
    EXPECT_EQ(at(QStringLiteral("b")), QStringLiteral("10.0.0.3/0"));
    // Here a single host changes with no new list being set, which a lookup refreshed only by
    // setHostsAndGroups would miss.
    state.vault().raisePopularity(QStringLiteral("a"));
    EXPECT_EQ(at(QStringLiteral("a")), QStringLiteral("10.0.0.1/1"));
    state.vault().setHostsAndGroups({}, {host("a", "10.0.0.1")});
    EXPECT_EQ(at(QStringLiteral("b")), QStringLiteral("none"));
    state.vault().setHostsAndGroups({}, {});
    EXPECT_EQ(at(QStringLiteral("a")), QStringLiteral("none"));
}

TEST_F(HomePageStateTest, LoaderFinishingAfterDisposeAppliesNothing)
{
    AccountSession session;
    session.email = QStringLiteral("late@example.org");
    home.account.stored = std::optional(session);
    // Holding the reads leaves the loaders waiting in the middle of their work when dispose runs.
    // Once released they can resume, and must notice the disposal before writing to the state, or
    // the stored session would sign it in.
    home.preferences.holdReads();
    started();
    state.dispose();
    home.preferences.releaseReads();
    // The condition is never true, so this is a plain wait of 50 ms that gives the released
    // loaders time to resume.
    test::waitUntil([] { return false; }, 50);
    EXPECT_FALSE(state.accountSlice().state().signedIn);
}

TEST_F(HomePageStateTest, DisposeStartsAPendingLogSaveAtOnce)
{
    started();
    // Awaiting the maintenance first gets its work out of the way, so the write count taken next
    // is a steady base.
    ASSERT_TRUE(await(home.log.runLogMaintenance()).ok());
    const int before = home.preferences.writeCount(QStringLiteral("logs_v1"));
    state.logInfo(LogKind::SshDisconnected, QStringLiteral("closing"));
    state.dispose();
    // Checked with no wait after dispose: the save must have been started within the call and not
    // left to its schedule, which may not come round again before the app ends.
    EXPECT_EQ(home.preferences.writeCount(QStringLiteral("logs_v1")), before + 1);
    EXPECT_FALSE(home.log.isSaveScheduled());
}

// A master key change cut off after the new key was written and before the lists were: the
// stores in a folder on disk still hold every secret under the old key, which is kept as the
// previous key. At start the change is completed before the vault is loaded, so the lists in the
// state hold secrets under the current key; a change that cannot be finished is logged and the
// vault still loads, every secret opening with one of the two keys.
TEST(HomePageStateStartup, InterruptedMasterKeyChangeIsFinishedBeforeTheVaultLoads)
{
    struct Case
    {
        const char* name;
        bool newKeyWritten; // else the cut came before the new key, and the keychain refuses writes
        QString logLine;
        bool finished;
        QString masterKey;
    };
    // In the first case both the new and the previous key are there, so the change can be
    // completed. In the second only the previous key is, and the keychain takes no writes, so the
    // state ends up without a current master key and the previous one must stay.
    const Case cases[] = {
        {"finished", true,
         QStringLiteral("info/systemMaintenance Master key updated: stored secrets were re-encrypted."), true,
         QStringLiteral("new")},
        {"keychain refuses", false,
         QStringLiteral("error/systemMaintenance Failed to finish the master key change: "), false,
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        test::TestHome home;
        home.secureStore.values().insert(keys::masterKeySecure(), QStringLiteral("old"));
        {
            // This inner block plays the earlier run: its lists are encrypted under "old", and the
            // store object is gone before a new one opens the same folder, so what is loaded later
            // comes from disk.
            JsonPreferencesStore prefs(folder.path());
            const SettingsStore settings(prefs, home.secureStore);
            ASSERT_TRUE(await(HostStore(prefs, settings)
                                  .saveHosts({VaultHost({.id = QStringLiteral("h1"),
                                                         .title = QStringLiteral("web"),
                                                         .host = QStringLiteral("10.0.0.1"),
                                                         .password = QStringLiteral("pw1")})}))
                            .ok());
            ASSERT_TRUE(await(SshKeyStore(prefs, settings)
                                  .saveKeys({SshKey({.id = QStringLiteral("k1"),
                                                     .name = QStringLiteral("deploy"),
                                                     .privateKeyPem = QStringLiteral("PEM")})}))
                            .ok());
        }
        // Until they are re-encrypted, the lists on disk open with this key alone.
        home.secureStore.values().insert(keys::previousMasterKeySecure(), QStringLiteral("old"));
        if (c.newKeyWritten) {
            home.secureStore.values().insert(keys::masterKeySecure(), QStringLiteral("new"));
        } else {
            home.secureStore.values().remove(keys::masterKeySecure());
            home.secureStore.setFailurePolicy([](MemorySecureStore::Operation op, const QString&) {
                return op == MemorySecureStore::Operation::Write;
            });
        }

        JsonPreferencesStore prefs(folder.path());
        HomePageState::Dependencies deps = home.dependencies();
        HomePageState state({.preferences = prefs,
                             .secureStore = deps.secureStore,
                             .clock = deps.clock,
                             .ids = deps.ids,
                             .log = deps.log,
                             .appTunnel = deps.appTunnel,
                             .account = deps.account,
                             .native = deps.native});
        state.start();
        ASSERT_TRUE(waitUntil(
            [&] {
                return state.vault().hostsState().loaded && state.vault().sshKeysState().loaded &&
                       state.settingsSlice().restored();
            },
            20000));

        QStringList lines;
        for (const LogEntry& e : home.log.logs()) {
            if (e.message().contains(QStringLiteral("master key"), Qt::CaseInsensitive))
                lines.append(enumName(e.level()) + QLatin1Char('/') + enumName(e.kind()) + QLatin1Char(' ') +
                             e.message());
        }
        ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(lines[0].startsWith(c.logLine)) << lines[0].toStdString();
        // The previous key may be removed only after the lists are under the new one; while the
        // change is unfinished it is the sole way to the secrets.
        EXPECT_EQ(home.secureStore.values().contains(keys::previousMasterKeySecure()), !c.finished);
        EXPECT_TRUE(home.crashReports.isEmpty()) << home.crashReports.join(QLatin1Char('\n')).toStdString();

        // The host in the state keeps its password encrypted; it opens with the current key once
        // the change is finished, and with one of the two keys either way.
        ASSERT_EQ(state.vault().hosts().size(), 1);
        const QString stored = state.vault().hosts()[0].password();
        EXPECT_TRUE(VaultCrypto::isEncryptedSecret(stored));
        EXPECT_EQ(await(VaultCrypto::decryptSecret(QStringLiteral("new"), stored)).has_value(), c.finished);
        EXPECT_EQ(VaultCrypto::decryptWithAny({QStringLiteral("new"), QStringLiteral("old")}, stored),
                  QStringLiteral("pw1"));
        // Unlike the host's password, the private key is in plain form in the state once loaded,
        // in both cases.
        ASSERT_EQ(state.vault().sshKeys().size(), 1);
        EXPECT_EQ(state.vault().sshKeys()[0].privateKeyPem(), QStringLiteral("PEM"));
        EXPECT_EQ(state.settingsSlice().settings().masterKey, c.masterKey);
        state.dispose();
    }
}

// The run button depends on the kind of the active session, not merely on there being one: no
// session and a Telnet session leave it off, SSH turns it on, and closing the SSH session's group
// turns it off again. The test builds the page once, so the page has to follow these changes
// itself.
TEST_F(HomePageStateTest, TheSnippetsPageRunsOnlyWhileAnSshSessionIsActive)
{
    started();
    state.vault().setSnippets({Snippet(
        {.id = QStringLiteral("n1"), .name = QStringLiteral("Uptime"), .body = QStringLiteral("uptime")})});
    QWidget window;
    QWidget* page = buildSectionPage(SidebarSection::Snippets, state, &window);
    window.resize(800, 500);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Finds the button by either tooltip, since the text changes with the session, and searches
    // again at each call, so no pointer is held to a button the page may have replaced.
    const auto runButton = [&]() -> IconButton* {
        for (IconButton* b : page->findChildren<IconButton*>()) {
            if (b->toolTip() == QStringLiteral("Run in active session") ||
                b->toolTip() == QStringLiteral("Open a session to run"))
                return b;
        }
        return nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return runButton() != nullptr; }));
    EXPECT_FALSE(runButton()->isEnabled());
    EXPECT_EQ(runButton()->toolTip(), QStringLiteral("Open a session to run"));

    VaultHost::Fields f;
    f.id = QStringLiteral("h");
    f.title = QStringLiteral("Box");
    f.host = QStringLiteral("127.0.0.1");
    f.port = 1;
    f.username = QStringLiteral("me");
    f.kind = ConnectionKind::Telnet;
    await(state.workspaceSlice().workspace().connectNewSession(VaultHost(f)));
    EXPECT_FALSE(runButton()->isEnabled()) << "a Telnet session takes no snippets";

    f.kind = ConnectionKind::Ssh;
    // The same address again with just the kind changed, so the kind is what makes the difference.
    // The checks follow directly after the await, with no extra wait for the page.
    await(state.workspaceSlice().workspace().connectNewSession(VaultHost(f)));
    ASSERT_TRUE(runButton()->isEnabled());
    EXPECT_EQ(runButton()->toolTip(), QStringLiteral("Run in active session"));
    QTest::mouseClick(runButton(), Qt::LeftButton);
    EXPECT_TRUE(logMessages().contains(
        QStringLiteral("info/snippetRun Ran snippet: Uptime on Box (me@127.0.0.1:1).")))
        << logMessages().join(u'\n').toStdString();

    state.workspaceSlice().workspace().closeActiveSplitGroup();
    EXPECT_FALSE(runButton()->isEnabled());
}

} // namespace
} // namespace velkor
