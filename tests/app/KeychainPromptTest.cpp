/*
 * Runs the whole app window against a keychain that gives no answer, and checks how a master key
 * typed by the user takes its place. The tests save secrets or find stored ones, answer the key
 * dialog with simulated keys and clicks, then compare what is held in memory, what the preferences
 * file contains and what the log says. The fixture's open() has to come first, because the helpers
 * read through world and root. Calling close() and then open() plays a restart: the temporary
 * directory stays, so the second run finds what the first one wrote.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "app/HomePageState.h"
#include "app/RootApp.h"
#include "app/Sidebar.h"
#include "app/SidebarItem.h"
#include "core/GuardedRun.h"
#include "core/ManualClock.h"
#include "core/storage/HostStore.h"
#include "core/storage/SshKeyStore.h"
#include "core/storage/StorageKeys.h"
#include "core/storage/VaultCrypto.h"
#include "platform/JsonPreferencesStore.h"
#include "platform/KeychainSecureStore.h"
#include "sessions/AppWorld.h"
#include "settings/AdvancedSettingsTab.h"
#include "settings/MasterKeyDialog.h"
#include "settings/SettingsPage.h"
#include "support/ScreenShot.h"
#include "support/TestSupport.h"
#include "vault/HostEditorDialog.h"
#include "vault/HostsPage.h"
#include "vault/VaultTestSupport.h"
#include "widgets/SnackBar.h"

namespace velkor {
namespace {

using test::await;
using test::waitUntil;

// Members are destroyed in reverse order of declaration, and the order here counts: root goes
// before the world it was built from, and world before the clock, the keychain and the directory
// it was given.
class KeychainPromptTest : public testing::Test
{
protected:
    // May be called again after close() for a second run on the same directory.
    void open()
    {
        // The keychain does not answer: no session bus, so no Secret Service to ask.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        world = std::make_unique<test::AppWorld>(dir.path(), clock);
        // Set before dependencies() is called, so that the app is built with this keychain store
        // and not with the world's own secureStore.
        world->secureOverride = &keychain;
        root = std::make_unique<RootApp>(world->dependencies());
        root->resize(1280, 800);
        root->start();
        root->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
        // Settings, SSH keys and hosts load on their own after start(). Without this wait a test
        // could look at lists that are still empty, or change them before the stored ones arrive.
        ASSERT_TRUE(waitUntil([&] {
            return state().settingsSlice().restored() && state().vault().sshKeysState().loaded &&
                   state().vault().hostsState().loaded;
        }));
    }
    // As at the end of the run: the window goes, the preferences are written.
    void close()
    {
        // The window goes first because it works on the world's dependencies. The flush follows,
        // so that anything written while the window closed reaches the file too. Until the next
        // open(), state() and the other helpers have nothing to read from.
        root.reset();
        world->preferences.flushNow();
        world.reset();
    }
    // The reference belongs to root, so it must not be kept across close().
    HomePageState& state() const { return root->homeState(); }
    // Looks for visible dialogs only, since an answered dialog may still be a child of the window
    // while hidden. Null means that no question is open.
    MasterKeyDialog* shownDialog() const
    {
        for (MasterKeyDialog* d : root->findChildren<MasterKeyDialog*>()) {
            if (d->isVisible())
                return d;
        }
        return nullptr;
    }
    QByteArray fileBytes() const
    {
        // Pending changes are written first, so the bytes show the present state and not that of
        // the last write. A file that cannot be opened gives an empty array.
        world->preferences.flushNow();
        QFile f(dir.filePath(JsonPreferencesStore::fileName()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Gives the full messages that contain the part, so a test can count with size() how often
    // something was logged.
    QStringList logLines(const QString& part) const
    {
        QStringList out;
        for (const LogEntry& e : world->log.logs()) {
            if (e.message().contains(part))
                out.append(e.message());
        }
        return out;
    }
    // Starts a save of one new SSH key; the result lands in saved.
    void startKeySave(const QString& id, const QString& pem)
    {
        // Cleared first, so that a value in saved can only come from this save and not from the
        // one before.
        saved.reset();
        // The key joins the list in memory before the save runs, so the list already shows it
        // while the question is open.
        state().vault().setSshKeys(state().vault().sshKeys() +
                                   QList<SshKey>{SshKey({.id = id, .name = id, .privateKeyPem = pem})});
        // The state and the result slot are passed as parameters, not captured. A coroutine keeps
        // its parameters in its own frame, while captures would live in the lambda object, which
        // is gone at the end of this statement although the save may still be waiting.
        spawn([](HomePageState* s, std::optional<Result<void>>* out) -> QCoro::Task<void> {
            *out = co_await s->vault().saveSshKeys();
        }(&state(), &saved));
    }
    // Replaces the field's text by key events, as a user would. Selecting all and pressing
    // Backspace removes an earlier attempt, so "typed key" typed over "typed kye" does not become
    // a mix of both.
    static void typeInto(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    QTemporaryDir dir;
    // Only its address is given to world, so it is held here, where it outlives each world of the
    // test.
    KeychainSecureStore keychain;
    // Time stands still: the log is written only with the preferences at the end of a run.
    ManualClock clock;
    std::unique_ptr<test::AppWorld> world;
    std::unique_ptr<RootApp> root;
    // Empty while a save is still running; the coroutine from startKeySave() fills it with success
    // or the error.
    std::optional<Result<void>> saved;
};

// Covers two runs. In the first, a new key is chosen, mistyped once, accepted and then reused for
// a second secret. In the second, the same key has to open both secrets again after a wrong one
// was refused.
TEST_F(KeychainPromptTest, SaysSoOnceAsksForTheRunKeyAndOpensWithItAfterARestart)
{
    open();
    const SnackBar* notice = SnackBar::current(root.get());
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->message().contains(QStringLiteral("system keychain does not answer")));
    EXPECT_EQ(shownDialog(), nullptr) << "nothing is stored yet, so nothing is asked at start";

    startKeySave(QStringLiteral("k1"), QStringLiteral("PEM-SECRET-ONE"));
    ASSERT_TRUE(waitUntil([&] { return shownDialog() != nullptr; }));
    MasterKeyDialog* dialog = shownDialog();
    // The confirm field is there because nothing is sealed yet: a mistyped key could not be
    // noticed by trying it on stored data. After the restart the field is absent, as the stored
    // secrets themselves tell whether the key fits.
    ASSERT_NE(dialog->confirmField(), nullptr);
    typeInto(dialog->keyField(), QStringLiteral("typed key"));
    typeInto(dialog->confirmField(), QStringLiteral("typed kye"));
    QTest::mouseClick(dialog->acceptButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialog->errorLabel()->isVisible(); }));
    EXPECT_EQ(dialog->errorLabel()->text(), QStringLiteral("Master keys do not match."));
    EXPECT_FALSE(saved.has_value()) << "the save waits for the answer";
    typeInto(dialog->confirmField(), QStringLiteral("typed key"));
    QTest::keyClick(dialog->confirmField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }));
    ASSERT_TRUE(saved->ok()) << saved->error().message.toStdString();
    EXPECT_EQ(shownDialog(), nullptr);
    EXPECT_TRUE(state().settingsSlice().settings().hasMasterKey());

    // The next secret goes under the same key, with no question.
    startKeySave(QStringLiteral("k2"), QStringLiteral("PEM-SECRET-TWO"));
    // Ends on either outcome, so an unwanted second question fails at the next line instead of
    // running into the time limit.
    ASSERT_TRUE(waitUntil([&] { return saved.has_value() || shownDialog(); }));
    EXPECT_EQ(shownDialog(), nullptr);
    ASSERT_TRUE(saved.has_value() && saved->ok());

    const QByteArray bytes = fileBytes();
    EXPECT_FALSE(bytes.contains("PEM-SECRET")) << "sealed on disk";
    EXPECT_FALSE(bytes.contains("typed key"));
    // Gives the two checks above their weight: an empty or unwritten file would also lack the
    // secret and the key, but it would not hold this mark of a sealed value.
    EXPECT_TRUE(bytes.contains("velkor-enc-v1|"));
    // Two secrets were saved in this run, yet the notice is logged once.
    EXPECT_EQ(logLines(QStringLiteral("keychain does not answer")).size(), 1);
    EXPECT_FALSE(bytes.contains("crashes_v1")) << "a state of the machine, never a crash";
    close();

    // The next start: the stored secrets are sealed and no known key opens them, so it asks.
    open();
    ASSERT_TRUE(waitUntil([&] { return shownDialog() != nullptr; }));
    // Fetched anew, because the earlier pointer belonged to the window that close() destroyed.
    dialog = shownDialog();
    EXPECT_EQ(dialog->confirmField(), nullptr);
    EXPECT_EQ(dialog->cancelButton()->text(), QStringLiteral("Skip"));
    // Until a key is given, the list holds something other than the plain PEM text.
    EXPECT_NE(state().vault().sshKeys().value(0).privateKeyPem(), QStringLiteral("PEM-SECRET-ONE"));
    typeInto(dialog->keyField(), QStringLiteral("not the key"));
    QTest::keyClick(dialog->keyField(), Qt::Key_Return);
    // Also waits until the dialog is no longer busy, so the next attempt is typed into a dialog
    // that is ready for it. Trying a key gets a longer limit than the other waits.
    ASSERT_TRUE(waitUntil([&] { return dialog->errorLabel()->isVisible() && !dialog->isBusy(); }, 20000));
    EXPECT_TRUE(dialog->errorLabel()->text().startsWith(QStringLiteral("This master key does not open")));
    EXPECT_TRUE(dialog->isVisible()) << "a wrong key may be tried again";
    typeInto(dialog->keyField(), QStringLiteral("typed key"));
    QTest::keyClick(dialog->keyField(), Qt::Key_Return);
    // Waits for the second secret and then checks the first, which shows that one answer opens
    // both. value() gives a default key when the index is out of range, so polling is harmless
    // while the list is short.
    ASSERT_TRUE(waitUntil(
        [&] {
            return state().vault().sshKeys().value(1).privateKeyPem() == QStringLiteral("PEM-SECRET-TWO");
        },
        20000));
    EXPECT_EQ(state().vault().sshKeys().value(0).privateKeyPem(), QStringLiteral("PEM-SECRET-ONE"));
    EXPECT_EQ(shownDialog(), nullptr);
    EXPECT_EQ(logLines(QStringLiteral("keychain does not answer")).size(), 1);
}

// The real path: a new host with a password from the hosts page, and Cancel on the question.
TEST_F(KeychainPromptTest, CancelRefusesThatSaveSaysSoAndTheNextSaveAsksAgain)
{
    open();
    HostsPage* page = root->findChild<HostsPage*>();
    ASSERT_NE(page, nullptr);
    // Fills in the host editor and presses Save. Each host gets a password, so each save carries a
    // secret and needs a key; only the title differs, which lets the messages and the list tell
    // the hosts apart.
    auto newHost = [&](const QString& title) {
        test::click(test::control<QToolButton>(page, QStringLiteral("New host")));
        auto* editor = test::openDialog<HostEditorDialog>();
        ASSERT_NE(editor, nullptr);
        test::typeInto(test::control<QLineEdit>(editor, QStringLiteral("Connection name")), title);
        test::typeInto(test::control<QLineEdit>(editor, QStringLiteral("Address / Hostname")),
                       QStringLiteral("10.0.0.5"));
        test::typeInto(test::control<QLineEdit>(editor, QStringLiteral("Password (optional)")),
                       QStringLiteral("HOST-PW"));
        test::click(editor->saveButton());
    };

    newHost(QStringLiteral("Web"));
    ASSERT_TRUE(waitUntil([&] { return shownDialog() != nullptr; }));
    EXPECT_EQ(state().vault().hosts().size(), 1) << "the host is in the list while the question is open";
    QTest::mouseClick(shownDialog()->cancelButton(), Qt::LeftButton);
    SnackBar* told = nullptr;
    // Waits for a bar that is an error, because the snack bar shown at that moment may still be an
    // earlier notice. The pointer is fetched on each poll, as the bar can be replaced.
    ASSERT_TRUE(waitUntil([&] {
        told = SnackBar::current(root.get());
        return told && told->isError();
    }));
    EXPECT_TRUE(
        told->message().startsWith(QStringLiteral("Host \u201cWeb\u201d was not saved. The system keychain "
                                                  "does not answer and no master key was entered")))
        << told->message().toStdString();
    // The host was in the list while the question was open, so the refused save has to take it out
    // again.
    EXPECT_TRUE(state().vault().hosts().isEmpty()) << "not shown as saved";
    EXPECT_EQ(logLines(QStringLiteral("Host \u201cWeb\u201d was not saved.")).size(), 1);
    EXPECT_TRUE(world->crashReports.isEmpty()) << world->crashReports.join(QLatin1Char('\n')).toStdString();
    test::shot(QStringLiteral("refused-save"));
    // Cancel must not lead to the password being written in plain text instead.
    EXPECT_FALSE(fileBytes().contains("HOST-PW"));
    EXPECT_FALSE(fileBytes().contains("crashes_v1"));

    // The next save asks again; a key given seals it.
    newHost(QStringLiteral("Db"));
    // A refusal holds for one save only. No key was taken, so the dialog again asks for a new one
    // with its confirmation.
    ASSERT_TRUE(waitUntil([&] { return shownDialog() != nullptr; }));
    MasterKeyDialog* dialog = shownDialog();
    typeInto(dialog->keyField(), QStringLiteral("run key"));
    typeInto(dialog->confirmField(), QStringLiteral("run key"));
    QTest::keyClick(dialog->confirmField(), Qt::Key_Return);
    // Each poll flushes and reads the file again, so the wait ends as soon as a sealed value is on
    // disk.
    ASSERT_TRUE(waitUntil([&] { return fileBytes().contains("velkor-enc-v1|"); }, 20000));
    // One host and not two: the cancelled "Web" does not return with the next save.
    ASSERT_EQ(state().vault().hosts().size(), 1);
    EXPECT_EQ(state().vault().hosts().at(0).title(), QStringLiteral("Db"));
    EXPECT_FALSE(fileBytes().contains("HOST-PW"));
}

// After "Skip" at the start, Settings › Advanced says the secrets are locked and "Unlock" takes the
// key they were sealed with: they open for the run, and the card says so.
TEST_F(KeychainPromptTest, AfterSkipUnlockInSettingsOpensTheStoredSecretsForTheRun)
{
    // Sealed on a machine whose keychain answered, under the master key "old key".
    {
        // The block ends this world before open() builds another on the same directory. Its master
        // key goes into its own secureStore, which the later run does not consult, so that run
        // finds sealed secrets without their key.
        test::AppWorld before(dir.path(), clock);
        const SettingsStore settings(before.preferences, before.secureStore);
        // Has to come before the two saves, which take the key from these settings to seal the
        // password and the PEM text.
        ASSERT_TRUE(await(settings.writeMasterKey(QStringLiteral("old key"))).ok());
        ASSERT_TRUE(await(HostStore(before.preferences, settings)
                              .saveHosts({VaultHost({.id = QStringLiteral("h1"),
                                                     .title = QStringLiteral("Web"),
                                                     .host = QStringLiteral("10.0.0.5"),
                                                     .password = QStringLiteral("HOST-PW")})}))
                        .ok());
        ASSERT_TRUE(await(SshKeyStore(before.preferences, settings)
                              .saveKeys({SshKey({.id = QStringLiteral("k1"),
                                                 .name = QStringLiteral("Laptop"),
                                                 .privateKeyPem = QStringLiteral("PEM-SECRET")})}))
                        .ok());
        before.preferences.flushNow();
    }
    open();
    ASSERT_TRUE(waitUntil([&] { return shownDialog() != nullptr; }));
    QTest::mouseClick(shownDialog()->cancelButton(), Qt::LeftButton); // "Skip"
    ASSERT_TRUE(waitUntil([&] { return shownDialog() == nullptr; }));
    // Skip leaves the secrets locked and does not remove them; they are opened further down.
    EXPECT_NE(state().vault().sshKeys().value(0).privateKeyPem(), QStringLiteral("PEM-SECRET"));

    // To Settings › Advanced as a user goes there.
    Sidebar* sidebar = root->findChild<Sidebar*>();
    ASSERT_NE(sidebar, nullptr);
    test::click(sidebar->item(SidebarSection::Settings));
    SettingsPage* settingsPage = nullptr;
    // The page is looked up on each poll, so it does not matter whether it exists before the click
    // on the sidebar.
    ASSERT_TRUE(waitUntil([&] {
        settingsPage = root->findChild<SettingsPage*>();
        return settingsPage && settingsPage->isVisible();
    }));
    QTabBar* tabs = settingsPage->tabs()->tabBar();
    // The tab bar has no widget for a single tab, so the click goes to the middle of the fourth
    // tab's rectangle (index 3), the Advanced tab.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(3).center());
    AdvancedSettingsTab* advanced = settingsPage->advancedTab();
    ASSERT_TRUE(waitUntil([&] { return advanced->isVisible(); }));
    EXPECT_TRUE(
        advanced->securityText()->text().startsWith(QStringLiteral("The system keychain does not answer")))
        << advanced->securityText()->text().toStdString();
    EXPECT_FALSE(advanced->securityText()->text().contains(QStringLiteral("plaintext")));
    ASSERT_EQ(advanced->masterKeyButton()->text(), QStringLiteral("Unlock"));
    // Climbs from the button to the top window and lets each scroll area on the way bring the
    // security text into view, with margins of 50 and 200 pixels, so that the screenshot shows the
    // card.
    for (QWidget* w = advanced->masterKeyButton(); w; w = w->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(w))
            scroll->ensureWidgetVisible(advanced->securityText(), 50, 200);
    }
    test::shot(QStringLiteral("skip-locked"));

    test::click(advanced->masterKeyButton());
    ASSERT_TRUE(waitUntil([&] { return shownDialog() != nullptr; }));
    MasterKeyDialog* dialog = shownDialog();
    EXPECT_EQ(dialog->confirmField(), nullptr) << "the key of what is stored, typed once";
    typeInto(dialog->keyField(), QStringLiteral("not it"));
    QTest::keyClick(dialog->keyField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return dialog->errorLabel()->isVisible() && !dialog->isBusy(); }, 20000));
    // The whole refusal shows: the dialog grows to its text.
    QCoreApplication::processEvents();
    // heightForWidth() is the height the wrapped text needs at the label's present width; a lower
    // label would cut off its last lines.
    EXPECT_GE(dialog->errorLabel()->height(),
              dialog->errorLabel()->heightForWidth(dialog->errorLabel()->width()));
    test::shot(QStringLiteral("skip-wrong-key"));
    typeInto(dialog->keyField(), QStringLiteral("old key"));
    QTest::keyClick(dialog->keyField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil(
        [&] { return state().vault().sshKeys().value(0).privateKeyPem() == QStringLiteral("PEM-SECRET"); },
        20000));
    EXPECT_EQ(shownDialog(), nullptr);
    // The host's password opens for a session with the keys the run now has.
    const QStringList keys = await(state().settingsStore().readDecryptionKeys()).value();
    EXPECT_TRUE(keys.contains(QStringLiteral("old key")));
    // The password is taken as the list holds it and put through decryptSecrets() with the run's
    // keys. If nothing came back, value(0) would be an empty string and the comparison would fail
    // without reading out of range.
    const QString sealed = state().vault().hosts().value(0).password();
    EXPECT_EQ(await(VaultCrypto::decryptSecrets(keys, {sealed})).value(0), QStringLiteral("HOST-PW"));
    // The card's text may follow the unlocking a little later, so it is waited for. The button is
    // then hidden, as nothing is left to unlock.
    ASSERT_TRUE(waitUntil([&] {
        return advanced->securityText()->text().contains(QStringLiteral("master key entered for this run"));
    }));
    EXPECT_FALSE(advanced->masterKeyButton()->isVisible());
    EXPECT_EQ(logLines(QStringLiteral("stored secrets are open for this run")).size(), 1);
    test::shot(QStringLiteral("skip-unlocked"));
}

} // namespace
} // namespace velkor
