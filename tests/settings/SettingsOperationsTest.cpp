/*
 * Runs the settings end to end: values are changed through SettingsActions and then read from the
 * live state, from the stores beneath it and from exported files. SettingsRun builds the state and
 * page over a TestHome. The home outlives the run, so a second SettingsRun on the same home acts
 * as a restart that knows only what was stored. File dialogs take their answers from a queue,
 * which a test has to fill before the call that opens one. Many setters return before their save
 * is done, so tests wait with letSavesFinish or waitUntil before ending a run or reading a store.
 */
#include <gtest/gtest.h>

#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "OutOfRangeImportFiles.h"
#include "ScriptedFileDialogs.h"
#include "app/HomePageState.h"
#include "app/HomeSettingsPages.h"
#include "app/RootAppState.h"
#include "app/SettingsOperations.h"
#include "app/TestHome.h"
#include "core/logs/CrashStore.h"
#include "core/storage/DiagnosticsReport.h"
#include "core/storage/StorageKeys.h"
#include "core/storage/VaultCrypto.h"
#include "core/theme/TerminalColorScheme.h"
#include "core/theme/TerminalThemePreset.h"
#include "platform/KeychainSecureStore.h"
#include "settings/AdvancedSettingsTab.h"
#include "settings/AppearanceSettingsTab.h"
#include "settings/SettingsPage.h"
#include "settings/TerminalSettingsTab.h"
#include "support/TestSupport.h"
#include "vault/VaultTestSupport.h"
#include "widgets/ConfirmDialog.h"
#include "widgets/CustomFonts.h"
#include "widgets/SnackBar.h"

namespace velkor {
namespace {

using test::await;
using test::waitUntil;

// Decodes UTF-8, not Latin-1, which matters for the arrow character in the keychain test.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// One run of the app's settings over stores that outlive it: the root's theme state, the home
// state and the settings section page bound to them, with scripted file dialogs.
struct SettingsRun
{
    // `secure` stands in for the home's secure store (the real keychain, say).
    SettingsRun(test::TestHome& home, test::ScriptedFileDialogs& dialogs, QWidget* window,
                SecureStore* secure = nullptr)
        : root(SettingsStore(home.preferences, secure ? *secure : home.secureStore), home.log),
          state(std::make_unique<HomePageState>(dependencies(home, secure)))
    {
        state->setRootState(&root);
        // The theme is restored to the end before the home state starts, so the page built below
        // does not begin with a theme that is still loading.
        await(root.restoreAppTheme());
        state->start();
        // The page and the tests read these lists as soon as the constructor returns, so it waits
        // up to 10 seconds for all four to load. It is EXPECT and not ASSERT because GoogleTest's
        // ASSERT macros return from the function, which a constructor does not allow.
        EXPECT_TRUE(waitUntil(
            [&] {
                return state->settingsSlice().restored() && state->vault().hostsState().loaded &&
                       state->vault().sshKeysState().loaded && state->vault().snippetsState().loaded;
            },
            10000));
        page = buildSettingsSectionPage(*state, window, &dialogs);
        page->setGeometry(0, 0, 1280, 900);
        page->show();
        // The operations object is found among the page's children, so the pointer is good only as
        // long as the page lives.
        operations = page->findChild<SettingsOperations*>();
    }
    ~SettingsRun()
    {
        // The page is bound to the state, so it goes first; the state is disposed after it and
        // freed only when the members are destroyed.
        delete page;
        state->dispose();
    }

    // Copies the home's dependencies field by field so that the secure store can be swapped; with
    // a null `secure` the home's own is used. A field added to Dependencies has to be listed here
    // too, or the run will not get the home's value for it.
    static HomePageState::Dependencies dependencies(test::TestHome& home, SecureStore* secure)
    {
        const HomePageState::Dependencies d = home.dependencies();
        return {.preferences = d.preferences,
                .secureStore = secure ? *secure : d.secureStore,
                .clock = d.clock,
                .ids = d.ids,
                .log = d.log,
                .appTunnel = d.appTunnel,
                .account = d.account,
                .native = d.native};
    }

    // Asks the operations object anew on each call, so a test sees the values of that moment. A
    // copy kept from an earlier call does not follow later changes.
    SettingsValues values() const { return operations->values(); }
    SettingsActions actions() const { return operations->actions(); }

    // Declared before the state, which is given a pointer to it: members are destroyed in reverse
    // order, so the root outlives the state.
    RootAppState root;
    std::unique_ptr<HomePageState> state;
    QWidget* page = nullptr;
    SettingsOperations* operations = nullptr;
};

// The spawned saves of the memory stores finish within a few turns of the event loop.
void letSavesFinish()
{
    // qWait keeps the event loop running while it waits. A plain sleep would hold up the very
    // saves it is meant to let through.
    QTest::qWait(200);
}

// The message of the snack bar shown after `before` (none: any).
QString snackText(QWidget* window, const QPointer<SnackBar>& before = {})
{
    SnackBar* bar = nullptr;
    // If no new bar turns up within 5 seconds the result is an empty string, which makes the
    // caller's comparison fail. When the old bar has been deleted meanwhile, `before` reads as
    // null and whichever bar is current counts as new.
    waitUntil([&] { return (bar = SnackBar::current(window)) != nullptr && bar != before.data(); }, 5000);
    return bar && bar != before.data() ? bar->message() : QString();
}

// Answers the next confirmation with its action or its cancel button, as a person would.
QString answerConfirm(bool accept)
{
    auto* dialog = test::openDialog<ConfirmDialog>();
    // With no dialog the title comes back empty, so the caller's check of the title fails and
    // nothing is dereferenced.
    if (!dialog)
        return {};
    // The title is read before the click, since the click may close the dialog and end its life.
    const QString title = dialog->windowTitle();
    QTest::mouseClick(accept ? dialog->actionButton() : dialog->cancelButton(), Qt::LeftButton);
    return title;
}

// The host name is derived from the id, so "h1" becomes "h1.example"; the keychain test's known
// host entry relies on that form. Without a group the host stands at the top level.
VaultHost host(const char* id, const char* title, const char* password, std::optional<QString> group = {})
{
    return VaultHost({.id = s(id),
                      .groupId = std::move(group),
                      .title = s(title),
                      .host = s(id) + s(".example"),
                      .username = s("ops"),
                      .password = s(password)});
}

TEST(SettingsOperations, EverySettingIsSavedAndSurvivesARestart)
{
    test::TestHome home;
    test::TestWindow window;
    test::ScriptedFileDialogs dialogs;
    CustomAppTheme dark;
    dark.seedColorArgb = 0xFF3F51B5;
    dark.cornerRadius = 16;
    CustomAppTheme light;
    light.accentColorArgb = 0xFFE91E63;
    // One colour is moved away from the preset, so that a stored scheme can be told from one
    // merely rebuilt from the preset's id.
    TerminalColorScheme scheme = terminalThemePresetById(s("nord")).scheme;
    scheme.background = 0xFF101010;

    // The same list is checked on the live run and after the restart, so a setting that changes
    // only in memory, or is stored differently from how it is shown, fails one of the two.
    const auto expectChanged = [&](const SettingsValues& v) {
        EXPECT_EQ(v.backendEndpoint, s("https://sync.example.test"));
        EXPECT_EQ(v.sessionLengthDays, 7);
        EXPECT_TRUE(v.sidebarCollapsed);
        EXPECT_EQ(v.externalEditorPath, s("/usr/bin/vim"));
        EXPECT_EQ(v.appThemeStyle, AppThemeStyle::LightIndigo);
        EXPECT_EQ(v.customDarkTheme, dark);
        EXPECT_EQ(v.customLightTheme, light);
        EXPECT_EQ(v.appFontPath, s("/fonts/app.ttf"));
        EXPECT_EQ(v.appFontSize, 18.0);
        EXPECT_EQ(v.terminalThemeId, s("nord"));
        EXPECT_EQ(v.terminalColorScheme, scheme);
        EXPECT_EQ(v.terminalFontPath, s("/fonts/mono.ttf"));
        EXPECT_EQ(v.terminalFontSize, 24.0) << "clamped to the largest size";
        EXPECT_FALSE(v.smartTerminalEnabled);
        EXPECT_EQ(v.autocompleteDelayMs, 350);
        EXPECT_EQ(v.autocompleteAcceptKey, s("Tab"));
        EXPECT_EQ(v.logVerbosity, s("verbose"));
        EXPECT_EQ(v.transferConcurrency, 8);
        EXPECT_TRUE(v.hasMasterKey);
        EXPECT_EQ(v.knownHosts, (QMap<QString, QString>{{s("10.0.0.1:22"), s("SHA256:abc")}}));
    };

    {
        // The block ends this run before the second one starts, so the second can learn the values
        // only from the stores.
        SettingsRun run(home, dialogs, &window.window);
        // The host and the key are saved before a master key exists, so that setMasterKey has
        // secrets already in the vault to seal again.
        run.state->vault().setHostsAndGroups({}, {host("h1", "web", "pw-1")});
        ASSERT_TRUE(await(run.state->vault().saveHostsAndGroups()).ok());
        run.state->vault().setSshKeys({SshKey({.id = s("k1"),
                                               .name = s("Laptop"),
                                               .privateKeyPem = s("PRIVATE KEY"),
                                               .passphrase = s("key phrase")})});
        ASSERT_TRUE(await(run.state->vault().saveSshKeys()).ok());
        SettingsActions a = run.actions();
        // The spaces around the address here and around the editor path below are given on
        // purpose: expectChanged wants both without them.
        a.setBackendEndpoint(s("  https://sync.example.test "));
        a.setSessionLengthDays(7);
        a.setSidebarCollapsed(true);
        a.setExternalEditorPath(s(" /usr/bin/vim "));
        a.setAppThemeStyle(AppThemeStyle::LightIndigo);
        a.setCustomDarkTheme(dark);
        a.setCustomLightTheme(light);
        a.setAppFont(s("/fonts/app.ttf"));
        a.setAppFontSize(18);
        a.selectTerminalThemePreset(s("nord"));
        // Lets the preset's own writes finish, so that the edited scheme below is simply a later
        // write. The case where the two overlap has its own test further down.
        letSavesFinish();
        a.setTerminalColorScheme(scheme);
        a.setTerminalFont(s("/fonts/mono.ttf"));
        // Above the largest size: 30 goes in and 24 is what expectChanged looks for.
        a.setTerminalFontSize(30);
        a.setSmartTerminalEnabled(false);
        a.setSmartAutocompleteDelay(350);
        a.setSmartAutocompleteAcceptKey(s("Tab"));
        a.setLogVerbosity(s("verbose"));
        a.setTransferConcurrency(8);
        a.saveKnownHosts({{s("10.0.0.1:22"), s("SHA256:abc")}});
        // Awaited, unlike the setters above, because the checks below read host passwords that
        // must be sealed under this key by then.
        await(a.setMasterKey(s("correct horse")));
        letSavesFinish();
        expectChanged(run.values());
        EXPECT_EQ(run.state->settingsSlice().settings().masterKey, s("correct horse"));
        ASSERT_EQ(run.state->vault().hosts().size(), 1);
        // Being sealed is not enough on its own, so the next check opens the password with the new
        // key and compares it with the original text.
        EXPECT_TRUE(VaultCrypto::isEncryptedSecret(run.state->vault().hosts().at(0).password()))
            << "the stored password is sealed under the new key";
        EXPECT_EQ(await(VaultCrypto::decryptSecret(s("correct horse"),
                                                   run.state->vault().hosts().at(0).password())),
                  std::optional<QString>(s("pw-1")));
        ASSERT_EQ(run.state->vault().sshKeys().size(), 1);
        EXPECT_EQ(run.state->vault().sshKeys().at(0).privateKeyPem(), s("PRIVATE KEY"))
            << "the keychain is held opened, as the loader holds it, not in its sealed form";
        EXPECT_EQ(run.state->vault().sshKeys().at(0).passphrase(), s("key phrase"));
        // Saves that run in the background have no caller to report to, so the crash reports are
        // checked too; the list is printed if it is not empty.
        EXPECT_TRUE(home.crashReports.isEmpty()) << home.crashReports.join(s("\n")).toStdString();
    }

    SettingsRun second(home, dialogs, &window.window);
    expectChanged(second.values());
    // The values shown to the page say only whether there is a master key, so the key itself is
    // compared through the state's settings.
    EXPECT_EQ(second.state->settingsSlice().settings().masterKey, s("correct horse"));
}

// The setter keeps what it is given; only the page's own control offers 50 to 1000 ms.
TEST(SettingsOperations, TheSuggestionDelayIsStoredAsGiven)
{
    test::TestHome home;
    test::TestWindow window;
    test::ScriptedFileDialogs dialogs;
    // One value below the control's range and one above it. Both rounds share a home, so in the
    // second round 5000 also has to replace the stored 20.
    for (int ms : {20, 5000}) {
        SCOPED_TRACE(ms);
        {
            SettingsRun run(home, dialogs, &window.window);
            run.actions().setSmartAutocompleteDelay(ms);
            letSavesFinish();
            EXPECT_EQ(run.values().autocompleteDelayMs, ms);
        }
        SettingsRun second(home, dialogs, &window.window);
        EXPECT_EQ(second.values().autocompleteDelayMs, ms);
    }
}

// A colour edited while the chosen preset's id is still being written is newer than the preset:
// the preset's colours written after it must not put back what the user just changed.
TEST(SettingsOperations, AColourEditedWhileAPresetIsSavedIsTheOneStored)
{
    test::TestHome home;
    test::TestWindow window;
    test::ScriptedFileDialogs dialogs;
    // The first key holds the preset's id and the second the colours as text. Choosing a preset
    // writes the id and then the colours, and this test acts in the gap between the two.
    const QString idKey = s("terminal_theme_v1");
    const QString schemeKey = s("terminal_theme_v2");
    TerminalColorScheme edited = terminalThemePresetById(s("dracula")).scheme;
    // A single colour differs from the preset, enough to tell the user's edit from the preset's
    // own colours in every check below.
    edited.brightRed = 0xFF123456;
    {
        SettingsRun run(home, dialogs, &window.window);
        SettingsActions a = run.actions();
        // Starting the run may already have written the colours, so later counts are taken
        // relative to this one.
        const int schemeWrites = home.preferences.writeCount(schemeKey);
        // The hold has to be in place before the preset is chosen, or the id's write could be over
        // before the edit is made.
        home.preferences.holdWritesOf(idKey);
        a.selectTerminalThemePreset(s("dracula"));
        // The one write in flight is the held id, so the preset's colours have not been written
        // yet.
        ASSERT_TRUE(waitUntil([&] { return home.preferences.writesInFlight() == 1; }));
        // The edit's save lands while the preset's id is still on its way.
        a.setTerminalColorScheme(edited);
        // The first write after the baseline is the edit's own save, which does not wait for the
        // held id.
        ASSERT_TRUE(waitUntil([&] { return home.preferences.writeCount(schemeKey) == schemeWrites + 1; }));
        EXPECT_EQ(home.preferences.text(schemeKey), terminalColorSchemeText(edited));
        home.preferences.releaseWritesOf(idKey);
        // Once the id is through, the preset's second step still writes the colours. The test
        // waits for that write, because only then can it show that the write carried the edited
        // colours.
        ASSERT_TRUE(waitUntil([&] { return home.preferences.writeCount(schemeKey) == schemeWrites + 2; }));
        EXPECT_EQ(home.preferences.text(idKey), s("dracula"));
        EXPECT_EQ(home.preferences.text(schemeKey), terminalColorSchemeText(edited));
        EXPECT_EQ(run.values().terminalColorScheme, edited);
    }
    // The restart shows that both stored keys agree with what the user last saw: the preset's id
    // together with the edited colours.
    SettingsRun second(home, dialogs, &window.window);
    EXPECT_EQ(second.values().terminalThemeId, s("dracula"));
    EXPECT_EQ(second.values().terminalColorScheme, edited);
}

TEST(SettingsOperations, SettingsExportAndImportRoundTripAndTrustedKeysMergeOnlyWhenConfirmed)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(s("backup.json"));
    test::TestWindow window;
    test::ScriptedFileDialogs dialogs;

    test::TestHome source;
    {
        SettingsRun run(source, dialogs, &window.window);
        // One host inside the group and one outside it, so that the import has to bring back both
        // the group and the link to it.
        run.state->vault().setHostsAndGroups({HostGroup({.id = s("g1"), .name = s("Prod")})},
                                             {host("h1", "web", "pw-1", s("g1")), host("h2", "db", "pw-2")});
        run.state->vault().setSshKeys({SshKey({.id = s("k1"),
                                               .name = s("Laptop"),
                                               .privateKeyPem = s("PRIVATE"),
                                               .passphrase = s("phrase-secret")})});
        run.state->vault().setSnippets(
            {Snippet({.id = s("s1"), .name = s("Uptime"), .trigger = s("up"), .body = s("uptime")})});
        ASSERT_TRUE(await(run.state->vault().saveHostsAndGroups()).ok());
        ASSERT_TRUE(await(run.state->vault().saveSshKeys()).ok());
        ASSERT_TRUE(await(run.state->vault().saveSnippets()).ok());
        SettingsActions a = run.actions();
        // The key is set after the saves, and the exported passwords are sealed under it; the
        // import is checked against this same key at the end.
        await(a.setMasterKey(s("backup key")));
        a.saveKnownHosts({{s("10.0.0.1:22"), s("SHA256:trusted")}});
        a.selectTerminalThemePreset(s("dracula"));
        a.setTransferConcurrency(6);
        letSavesFinish();
        // The queue is filled before the export is awaited. With an empty queue the dialog would
        // count as cancelled and no file would be written.
        dialogs.answers = {file};
        await(a.exportSettings(&window.window, true));
        ASSERT_EQ(dialogs.asked.size(), 1);
        EXPECT_EQ(dialogs.asked.at(0).suggestedName, s("velkor-settings.json"));
        EXPECT_EQ(snackText(&window.window), s("Exported settings to ") + file);
        // The mask picks out the read bits of group and others, and 0 means that neither is set.
        EXPECT_EQ(QFileInfo(file).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0)
            << "the file holds the master key: owner only";
        const QByteArray bytes = [&] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        EXPECT_FALSE(bytes.contains("pw-1")) << "passwords travel sealed";
        EXPECT_FALSE(bytes.contains("phrase-secret"));
    }

    // Each round imports the same file into a fresh home that already has a known host of its own,
    // and only the answer to the second question differs.
    for (const bool merge : {false, true}) {
        SCOPED_TRACE(merge ? "merge the trusted keys" : "keep the trusted keys");
        test::TestHome target;
        dialogs.asked.clear();
        {
            SettingsRun run(target, dialogs, &window.window);
            run.actions().saveKnownHosts({{s("10.0.0.9:22"), s("SHA256:mine")}});
            letSavesFinish();
            dialogs.answers = {file};
            QPointer<SettingsOperations> ops(run.operations);
            bool done = false;
            // The import halts at two questions, so awaiting it here would leave nobody to answer
            // them. It is spawned instead, and `done` tells when it is over. The lambda and the
            // flag are captured by reference, so both have to live until then.
            auto importing = [&]() -> QCoro::Task<void> {
                co_await ops->importSettings(&window.window);
                done = true;
            };
            spawn(importing());
            EXPECT_EQ(answerConfirm(true), s("Import master key?"));
            // In the first round this presses cancel. That turns down only the known host keys:
            // the checks after the restart expect all the rest of the file to be imported in both
            // rounds.
            EXPECT_EQ(answerConfirm(merge), s("Merge trusted host keys?"));
            // The run must not end while the import is still going, since the coroutine works on
            // the run's state.
            ASSERT_TRUE(waitUntil([&] { return done; }));
            EXPECT_EQ(snackText(&window.window), s("Imported settings from ") + file);
        }
        // Read through a restart, so the checks see what the import stored and not only what it
        // put in memory.
        SettingsRun after(target, dialogs, &window.window);
        const SettingsValues v = after.values();
        EXPECT_EQ(v.terminalThemeId, s("dracula"));
        EXPECT_EQ(v.transferConcurrency, 6);
        EXPECT_TRUE(v.hasMasterKey);
        // The target's own entry has to be there in both rounds: a merge adds to the list and does
        // not replace it.
        QMap<QString, QString> known{{s("10.0.0.9:22"), s("SHA256:mine")}};
        if (merge)
            known.insert(s("10.0.0.1:22"), s("SHA256:trusted"));
        EXPECT_EQ(v.knownHosts, known);
        ASSERT_EQ(after.state->vault().hosts().size(), 2);
        EXPECT_EQ(after.state->vault().groups().size(), 1);
        EXPECT_EQ(after.state->vault().hosts().at(0).groupId(), std::optional<QString>(s("g1")));
        // The key is taken from the restarted state and not written out here, so this shows that
        // the stored key and the stored passwords belong together.
        EXPECT_EQ(await(VaultCrypto::decryptSecret(after.state->settingsSlice().settings().masterKey,
                                                   after.state->vault().hosts().at(1).password())),
                  std::optional<QString>(s("pw-2")))
            << "the imported key opens the imported passwords";
        ASSERT_EQ(after.state->vault().sshKeys().size(), 1);
        EXPECT_EQ(after.state->vault().sshKeys().at(0).name(), s("Laptop"));
        ASSERT_EQ(after.state->vault().snippets().size(), 1);
        EXPECT_EQ(after.state->vault().snippets().at(0).body(), s("uptime"));
    }
}

TEST(SettingsOperations, AMalformedOrTruncatedImportFileChangesNothingAndSaysWhy)
{
    QTemporaryDir folder;
    test::TestWindow window;
    test::ScriptedFileDialogs dialogs;
    test::TestHome home;
    SettingsRun run(home, dialogs, &window.window);
    run.state->vault().setHostsAndGroups({}, {host("h1", "web", "pw-1")});
    ASSERT_TRUE(await(run.state->vault().saveHostsAndGroups()).ok());
    // A value set on purpose before the imports, so that the restart at the end can tell kept
    // settings from defaults.
    run.actions().setTransferConcurrency(9);
    letSavesFinish();

    // A real export, then pieces of it.
    const QString good = folder.filePath(s("good.json"));
    dialogs.answers = {good};
    await(run.actions().exportSettings(&window.window, false));
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray full = goodFile.readAll();
    // Writes a hosts export through the same scripted dialogs and gives its bytes back, or nothing
    // if the file cannot be opened.
    const QByteArray hostsFull = [&] {
        const QString path = folder.filePath(s("hosts.json"));
        dialogs.answers = {path};
        await(run.actions().exportHostsPlaintext(&window.window));
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(hostsFull.isEmpty());

    using Case = test::ImportFileCase;
    // Some cases fail as text (no JSON, cut in half, empty, bytes that UTF-8 never uses) and
    // others parse well but have the wrong shape (a list at the top, a text or number where an
    // object or list belongs).
    QList<Case> cases = {
        {"not JSON", "this is not json"},
        {"truncated", full.left(full.size() / 2)},
        {"empty", ""},
        {"a JSON list", "[1, 2, 3]"},
        {"wrong types", R"({"version": "x", "settings": 5, "hosts": "none"})"},
        {"not UTF-8", "{\"a\": \"\xff\xfe\"}"},
    };
    cases += test::outOfRangeImportFiles();
    const SettingsValues before = run.values();
    // Each host is turned into its JSON text, so a change to any field that is written out shows
    // up in the comparison, not only a change in the number of hosts.
    const auto vaultText = [&] {
        QStringList rows;
        for (const VaultHost& h : run.state->vault().hosts())
            rows << QString::fromStdString(h.toJson().dump());
        return rows;
    };
    const QStringList hostsBefore = vaultText();
    // Every file goes through both imports, the hosts import in the second round. State is not
    // reset in between, so a change slipped in by one case would also show in the cases after it.
    for (const bool hostsImport : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (hostsImport ? " (hosts import)" : " (settings import)"));
            const QString path = folder.filePath(QString::fromLatin1(c.name) + s(".json"));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.bytes);
            // Closed before the import, so that the bytes are out of the buffer and on disk when
            // the file is read.
            f.close();
            // The bar of the case before may still be showing, and its text starts the same way.
            // Keeping a pointer to it makes snackText wait for a different bar, so an old message
            // cannot pass for this case's.
            const QPointer<SnackBar> old = SnackBar::current(&window.window);
            dialogs.answers = {path};
            if (hostsImport)
                await(run.actions().importHosts(&window.window));
            else
                await(run.actions().importSettings(&window.window));
            const QString message = snackText(&window.window, old);
            EXPECT_TRUE(message.startsWith(s("Import failed: "))) << message.toStdString();
            EXPECT_TRUE(run.values() == before);
            EXPECT_EQ(vaultText(), hostsBefore);
        }
    }
    const QPointer<SnackBar> old = SnackBar::current(&window.window);
    // This path was never written, so the import fails on reading the file and not on its content,
    // with a message of its own.
    dialogs.answers = {folder.filePath(s("missing.json"))};
    await(run.actions().importSettings(&window.window));
    EXPECT_TRUE(snackText(&window.window, old).startsWith(s("Import failed: Cannot read ")));
    // The checks in the loop looked at the live state; this run reads the stores again.
    SettingsRun after(home, dialogs, &window.window);
    EXPECT_EQ(after.values().transferConcurrency, 9) << "nothing stored changed either";
    EXPECT_EQ(after.state->vault().hosts().size(), 1);
}

TEST(SettingsOperations, HostsExportWritesPlainPasswordsOwnerOnlyAndSaysWhichCouldNotBeOpened)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(s("hosts.json"));
    test::TestWindow window;
    test::ScriptedFileDialogs dialogs;
    test::TestHome source;
    {
        SettingsRun run(source, dialogs, &window.window);
        // Awaited before the hosts are saved, so that h1's password is sealed under this key and
        // the export has to open it.
        await(run.actions().setMasterKey(s("key one")));
        // A password sealed under a key this vault does not have.
        const QString foreign = await(VaultCrypto::encryptSecret(s("other key"), s("lost"))).value();
        // h2 is saved with an empty password first; the text that cannot be opened is put in
        // below, after the save.
        run.state->vault().setHostsAndGroups({HostGroup({.id = s("g1"), .name = s("Lab")})},
                                             {host("h1", "web", "pw-1", s("g1")), host("h2", "db", "")});
        ASSERT_TRUE(await(run.state->vault().saveHostsAndGroups()).ok());
        QList<VaultHost> hosts = run.state->vault().hosts();
        // A host is changed by copying its fields, altering the copy and building a new host from
        // it. The list is set again but not saved, so the foreign password is in the vault in
        // memory only, where the export meets it.
        VaultHost::Fields lost = hosts.at(1).fields();
        lost.password = foreign;
        hosts[1] = VaultHost(lost);
        run.state->vault().setHostsAndGroups(run.state->vault().groups(), hosts);

        dialogs.answers = {file};
        await(run.actions().exportHostsPlaintext(&window.window));
        EXPECT_EQ(dialogs.asked.last().suggestedName, s("velkor-hosts-plaintext.json"));
        // The count is 1: h1's password opens with the vault's key, and h2's is the one sealed
        // under the other key.
        EXPECT_EQ(snackText(&window.window),
                  s("Exported hosts to ") + file +
                      s(", but 1 password could not be decrypted and was left empty."));
        EXPECT_EQ(QFileInfo(file).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0)
            << "plain passwords: owner only";
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // The quotes belong to the search, so the password has to be a whole JSON string and not a
        // part of some longer text.
        EXPECT_TRUE(bytes.contains("\"pw-1\""));
        // The mark that sealed text carries must not be in the file at all, so h2's password was
        // emptied and not passed on sealed.
        EXPECT_FALSE(bytes.contains("velkor-enc-v1|"));
    }

    test::TestHome target;
    {
        SettingsRun run(target, dialogs, &window.window);
        // The target has a host of its own, which must still be there after the import: importing
        // adds hosts and does not replace the list.
        run.state->vault().setHostsAndGroups({}, {host("h9", "mine", "x")});
        ASSERT_TRUE(await(run.state->vault().saveHostsAndGroups()).ok());
        dialogs.answers = {file};
        await(run.actions().importHosts(&window.window));
        letSavesFinish();
    }
    SettingsRun after(target, dialogs, &window.window);
    // Sealed at rest under the target's own vault key (it has no master key), opened here.
    const QStringList keys = await(after.state->settingsStore().readDecryptionKeys()).value();
    QStringList titles;
    for (const VaultHost& h : after.state->vault().hosts()) {
        // An empty password is left as it is, as for h2; all others have to be sealed.
        EXPECT_TRUE(h.password().isEmpty() || VaultCrypto::isEncryptedSecret(h.password()))
            << h.title().toStdString();
        // A password that none of the keys opens turns into "?", which matches none of the
        // expected rows and so fails the comparison with the host's title beside it.
        const QString opened =
            await(VaultCrypto::decryptSecrets(keys, {h.password()})).value(0).value_or(s("?"));
        titles << h.title() + s("=") + opened;
    }
    // Sorted, so the test does not depend on where the import puts new hosts among the old ones.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{s("db="), s("mine=x"), s("web=pw-1")}));
    EXPECT_EQ(after.state->vault().groups().size(), 1);
}

// The real keychain with no session bus: the key reads fail, and both exports go on as without a
// key and say what that means, with no crash record.
TEST(SettingsOperations, ExportsWithoutAKeychainGoOnAsWithoutAKeyAndSaySo)
{
    // Without this address the keychain cannot be reached over the session bus. It is unset before
    // the keychain object is made and holds for the whole process.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    KeychainSecureStore keychain;
    QTemporaryDir folder;
    test::TestWindow window;
    test::ScriptedFileDialogs dialogs;
    test::TestHome home;
    // Sealed under a key that the run has no way to read, so the password can only be kept in this
    // form or reported as not opened.
    const QString sealed = await(VaultCrypto::encryptSecret(s("a key in a keychain"), s("pw-1"))).value();
    VaultHost web = host("h1", "web", "");
    VaultHost::Fields fields = web.fields();
    fields.password = sealed;
    // Written straight into the preferences before the run starts, so the vault loads a host whose
    // password is already sealed and no save has to ask the keychain for a key first.
    home.preferences.setText(keys::vaultHosts(),
                             s("[") + QString::fromStdString(VaultHost(fields).toJson().dump()) + s("]"));
    home.preferences.setText(keys::knownHosts(), s(R"({"h1.example:22":"SHA256:abc"})"));
    SettingsRun run(home, dialogs, &window.window, &keychain);
    ASSERT_EQ(run.state->vault().hosts().size(), 1);
    // Collects the error entries of the log whose message begins with the given text. The count of
    // exactly one below then means the problem was logged, and logged once.
    const auto errors = [&](const char* start) {
        QStringList found;
        for (const LogEntry& e : home.log.logs()) {
            if (e.level() == LogLevel::Error && e.message().startsWith(s(start)))
                found.append(e.message());
        }
        return found;
    };

    const QString settingsFile = folder.filePath(s("settings.json"));
    dialogs.answers = {settingsFile};
    await(run.actions().exportSettings(&window.window, true));
    const QString told = snackText(&window.window);
    // Only the start of the message is compared, as its wording goes on after this part.
    EXPECT_TRUE(told.startsWith(s("Exported settings to ") + settingsFile +
                                s(", but the system keychain did not answer")))
        << told.toStdString();
    QFile written(settingsFile);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    // The settings export can go on without a key, because a sealed password keeps its worth in
    // the file: whoever has the key can still open it after an import.
    EXPECT_TRUE(bytes.contains(sealed.toUtf8())) << "what no key opens stays sealed";
    EXPECT_TRUE(bytes.contains("SHA256:abc"));
    EXPECT_EQ(errors("Exported settings to ").size(), 1);

    const QString hostsFile = folder.filePath(s("hosts.json"));
    // The first export's bar may still be up, so it is remembered and the refusal has to come in a
    // new one.
    const QPointer<SnackBar> old = SnackBar::current(&window.window);
    dialogs.answers = {hostsFile};
    await(run.actions().exportHostsPlaintext(&window.window));
    const QString refused = snackText(&window.window, old);
    // The hosts export stops here and writes no file. Its passwords are meant to be plain, and
    // with no key they could only be left empty.
    EXPECT_TRUE(refused.contains(s("The system keychain does not answer"))) << refused.toStdString();
    EXPECT_TRUE(refused.contains(s("Settings \u203a Advanced"))) << refused.toStdString();
    EXPECT_FALSE(QFileInfo::exists(hostsFile)) << "no plain file with passwords left empty";
    EXPECT_EQ(errors("Hosts export: the keys of the stored passwords could not be read").size(), 1);
    EXPECT_TRUE(home.crashReports.isEmpty()) << home.crashReports.join(QLatin1Char('|')).toStdString();
}

TEST(SettingsOperations, DiagnosticsReportHoldsLogsCrashesAndNativeLogsButNoSecret)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(s("report.json"));
    test::TestWindow window;
    test::ScriptedFileDialogs dialogs;
    test::TestHome home;
    // These paths come from DiagnosticsReport and not from the temporary folder, so the two files
    // are not cleaned up with it and are removed at the end of the test.
    const QString panicPath = DiagnosticsReport::nativeLogPath(DiagnosticsReport::panicLogName());
    const QString vpnPath = DiagnosticsReport::nativeLogPath(DiagnosticsReport::vpnLogName());
    for (const auto& [path, text] :
         {std::pair{panicPath, "native panic line"}, std::pair{vpnPath, "tunnel up line"}}) {
        // The file object ends with each turn of the loop, which closes it and so writes the line
        // out before the report is made.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // The crash is put into the store before the run starts, over the same preferences, as if an
    // earlier run had left it.
    ASSERT_TRUE(
        await(CrashStore(home.preferences)
                  .recordCrash(CrashRecord({.timestampMs = 5, .kind = s("ui"), .message = s("boom")})))
            .ok());
    SettingsRun run(home, dialogs, &window.window);
    // This and the next two steps put four different secrets into the live state, and each is
    // searched for in the report below. The vault is not saved, so the host and key secrets stay
    // in memory in plain form.
    await(run.actions().setMasterKey(s("master secret")));
    run.state->vault().setHostsAndGroups({}, {host("h1", "web", "host password")});
    run.state->vault().setSshKeys({SshKey({.id = s("k"),
                                           .name = s("K"),
                                           .privateKeyPem = s("PRIVATE KEY BODY"),
                                           .passphrase = s("key phrase")})});
    run.state->logInfo(LogKind::SystemMaintenance, s("a line for the report"));
    dialogs.answers = {file};
    await(run.actions().exportDiagnosticsReport(&window.window));
    EXPECT_EQ(dialogs.asked.last().suggestedName, s("velkor-report.json"));
    EXPECT_EQ(snackText(&window.window), s("Exported diagnostics report to ") + file);
    // The mask covers read and write for owner, group and others, and the result must be exactly
    // owner read and write. This is stricter than the masks in the export tests, which look only
    // at the read bits of group and others.
    EXPECT_EQ(QFileInfo(file).permissions() &
                  (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                   QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        << "owner only, like the other exports";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray report = f.readAll();
    // One text from each source: the run's own log, the crash store, and the two native log files.
    for (const char* expected : {"a line for the report", "boom", "native panic line", "tunnel up line"})
        EXPECT_TRUE(report.contains(expected)) << expected;
    for (const char* secret : {"master secret", "host password", "PRIVATE KEY BODY", "key phrase"})
        EXPECT_FALSE(report.contains(secret)) << secret;
    QFile::remove(panicPath);
    QFile::remove(vpnPath);
}

// A proportional font picked for the terminal is refused with its reason; the terminals keep the
// default monospace font and the same file still serves as the app font.
TEST(SettingsOperations, AProportionalTerminalFontIsRefusedWithItsReason)
{
    const QString sans = s("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (!QFileInfo::exists(sans))
        GTEST_SKIP() << "fonts-dejavu-core is not installed (scripts/setup.sh)";
    test::TestHome home;
    test::TestWindow window;
    test::ScriptedFileDialogs dialogs;
    SettingsRun run(home, dialogs, &window.window);
    auto* page = run.page->findChild<SettingsPage*>();
    ASSERT_NE(page, nullptr);
    TerminalSettingsTab* tab = page->terminalTab();
    dialogs.answers = {sans};
    // Goes through the real button, so the tab, the dialog and the font check are all part of the
    // path.
    QTest::mouseClick(tab->chooseFontButton(), Qt::LeftButton);
    // isVisibleTo asks whether the line would show if its tab did. isVisible would also be false
    // when another tab is in front.
    ASSERT_TRUE(waitUntil([&] { return tab->fontProblemLine()->isVisibleTo(tab); }));
    EXPECT_FALSE(run.state->settingsSlice().settings().terminalFontFamily.has_value());
    // The line names what is in use: the refused file is named with its reason instead.
    EXPECT_EQ(tab->fontLine()->text(), s("Using system default font."));
    EXPECT_TRUE(
        tab->fontProblemLine()->text().startsWith(s("Not used: ") + sans + s(". This font is proportional")))
        << tab->fontProblemLine()->text().toStdString();
    // The first dialog took the only answer off the queue, so the same path has to be queued
    // again.
    dialogs.answers = {sans};
    QTest::mouseClick(page->appearanceTab()->chooseFontButton(), Qt::LeftButton);
    // The very file refused for the terminal is accepted here, so the refusal depends on the use
    // and not on the file.
    EXPECT_TRUE(waitUntil([&] { return run.state->settingsSlice().settings().appFontFamily.has_value(); }));
    letSavesFinish();
}

TEST(SettingsOperations, PickedFontFilesApplyAndARefusedOneSaysWhyAfterARestartToo)
{
    const QString mono = s("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
    const QString sans = s("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (!QFileInfo::exists(mono) || !QFileInfo::exists(sans))
        GTEST_SKIP() << "fonts-dejavu-core is not installed (scripts/setup.sh)";
    QTemporaryDir folder;
    // The name ends in .ttf but the content is plain text, so the extension alone cannot decide
    // whether the file is a font.
    const QString notes = folder.filePath(s("notes.ttf"));
    {
        QFile f(notes);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a font at all\n");
    }
    test::TestHome home;
    test::TestWindow window;
    test::ScriptedFileDialogs dialogs;
    // Kept in one place because the same line must appear right after the pick and again after the
    // restart.
    const QString refusedLine =
        s("Not used: ") + notes +
        s(". This file is not a TrueType or OpenType font. The system default font is "
          "used instead.");
    {
        SettingsRun run(home, dialogs, &window.window);
        auto* page = run.page->findChild<SettingsPage*>();
        ASSERT_NE(page, nullptr);
        TerminalSettingsTab* tab = page->terminalTab();
        EXPECT_FALSE(tab->fontProblemLine()->isVisibleTo(tab));

        dialogs.answers = {mono};
        QTest::mouseClick(tab->chooseFontButton(), Qt::LeftButton);
        // The click only starts the work; the family being set is the sign that the font was
        // loaded and taken.
        ASSERT_TRUE(
            waitUntil([&] { return run.state->settingsSlice().settings().terminalFontFamily.has_value(); }));
        ASSERT_EQ(dialogs.asked.size(), 1);
        EXPECT_EQ(dialogs.asked.at(0).title, s("Select terminal font file"));
        EXPECT_EQ(dialogs.asked.at(0).extensions, (QStringList{s("ttf"), s("otf")}));
        // The stored family is a name made by the app with its own prefix, and toolkitFamily turns
        // it into the name that the font file itself gives.
        const QString family = *run.state->settingsSlice().settings().terminalFontFamily;
        EXPECT_TRUE(family.startsWith(s("VelkorTerminalFont_"))) << family.toStdString();
        EXPECT_EQ(CustomFonts::toolkitFamily(family), s("DejaVu Sans Mono"));
        EXPECT_EQ(tab->fontLine()->text(), s("Using: ") + mono);
        EXPECT_FALSE(tab->fontProblemLine()->isVisibleTo(tab));

        // The app font takes the same path through its own tab.
        dialogs.answers = {sans};
        QTest::mouseClick(page->appearanceTab()->chooseFontButton(), Qt::LeftButton);
        ASSERT_TRUE(
            waitUntil([&] { return run.state->settingsSlice().settings().appFontFamily.has_value(); }));
        EXPECT_TRUE(run.state->settingsSlice().settings().appFontFamily->startsWith(s("VelkorAppFont_")));
        EXPECT_EQ(CustomFonts::toolkitFamily(*run.state->settingsSlice().settings().appFontFamily),
                  s("DejaVu Sans"));

        // The monospace font is still in use when the bad file is picked, so an emptied family
        // shows that a refusal falls back to the system default and not to the font used before.
        dialogs.answers = {notes};
        QTest::mouseClick(tab->chooseFontButton(), Qt::LeftButton);
        ASSERT_TRUE(
            waitUntil([&] { return !run.state->settingsSlice().settings().terminalFontFamily.has_value(); }));
        EXPECT_EQ(run.values().terminalFontPath, notes)
            << "the path stays saved; the next start tries it again";
        EXPECT_TRUE(tab->fontProblemLine()->isVisibleTo(tab));
        EXPECT_EQ(tab->fontProblemLine()->text(), refusedLine);
        EXPECT_EQ(tab->fontLine()->text(), s("Using system default font."));
        // The line contains a file path, and plain text keeps markup in a file name from being
        // drawn as markup.
        EXPECT_EQ(tab->fontProblemLine()->textFormat(), Qt::PlainText);
        letSavesFinish();
    }
    // Read after the run has ended, which works because the log belongs to the home.
    bool logged = false;
    for (const LogEntry& e : home.log.logs())
        logged = logged || (e.level() == LogLevel::Error &&
                            e.message() == s("Font file not used (") + notes +
                                               s("): This file is not a TrueType or OpenType font."));
    EXPECT_TRUE(logged);

    // The restart finds the refused path still saved, tries the file again and arrives at the same
    // problem, while the good app font comes back.
    SettingsRun second(home, dialogs, &window.window);
    EXPECT_FALSE(second.state->settingsSlice().settings().terminalFontFamily);
    EXPECT_EQ(second.values().terminalFontProblem, s("This file is not a TrueType or OpenType font."));
    ASSERT_TRUE(second.state->settingsSlice().settings().appFontFamily)
        << "the app font is registered again at start-up";
    EXPECT_EQ(CustomFonts::toolkitFamily(*second.state->settingsSlice().settings().appFontFamily),
              s("DejaVu Sans"));
    TerminalSettingsTab* tab = second.page->findChild<SettingsPage*>()->terminalTab();
    EXPECT_EQ(tab->fontProblemLine()->text(), refusedLine);
    // "Use system default" clears the file and its problem.
    QTest::mouseClick(tab->defaultFontButton(), Qt::LeftButton);
    // The path and the problem are waited for one after the other, since nothing here says that
    // both are cleared in the same step.
    ASSERT_TRUE(waitUntil([&] { return second.values().terminalFontPath.isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return second.values().terminalFontProblem.isEmpty(); }));
    EXPECT_FALSE(tab->fontProblemLine()->isVisibleTo(tab));
    EXPECT_EQ(tab->fontLine()->text(), s("Using system default font."));
    EXPECT_TRUE(home.crashReports.isEmpty()) << home.crashReports.join(s("\n")).toStdString();
}

} // namespace
} // namespace velkor
