#include <gtest/gtest.h>

#include <memory>

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "VaultTestSupport.h"
#include "app/CommandPalette.h"
#include "app/CommandPaletteLauncher.h"
#include "app/HomePageState.h"
#include "app/TestHome.h"
#include "app/VaultOperations.h"
#include "app/VaultSectionPages.h"
#include "core/storage/VaultCrypto.h"
#include "vault/CardGrid.h"
#include "vault/DeleteGroupDialog.h"
#include "vault/GroupNameDialog.h"
#include "vault/HostCardContent.h"
#include "vault/HostEditorDialog.h"
#include "vault/HostsPage.h"
#include "vault/RevealableTextEdit.h"
#include "vault/RunEditorDialog.h"
#include "vault/SnippetsPage.h"
#include "vault/SshKeyEditorDialog.h"
#include "vault/SshKeysPage.h"
#include "vault/VaultEdits.h"
#include "widgets/AppCard.h"
#include "widgets/ConfirmDialog.h"
#include "widgets/IconButton.h"
#include "widgets/PlainText.h"
#include "widgets/SnackBar.h"

namespace velkor {
namespace {

using test::click;
using test::control;
using test::typeInto;

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// A run of the app's home state over stores that outlive it, so a second run reads what the first
// one saved.
struct HomeRun
{
    explicit HomeRun(test::TestHome& home) : state(std::make_unique<HomePageState>(home.dependencies()))
    {
        state->start();
        EXPECT_TRUE(test::waitUntil(
            [&] {
                return state->vault().hostsState().loaded && state->vault().sshKeysState().loaded &&
                       state->vault().snippetsState().loaded;
            },
            10000));
    }
    ~HomeRun()
    {
        delete section;
        state->dispose();
    }

    std::unique_ptr<HomePageState> state;
    QWidget* section = nullptr;
};

QStringList vaultLog(const HomePageState& state)
{
    QStringList lines;
    for (const LogEntry& entry : state.logs()) {
        if (entry.kind() == LogKind::VaultMutation || entry.kind() == LogKind::SearchFunction)
            lines << entry.message();
    }
    return lines;
}

void chooseFromMenu(QWidget* card, const QString& tooltip, const QString& label)
{
    for (IconButton* b : card->findChildren<IconButton*>()) {
        if (b->toolTip() != tooltip)
            continue;
        for (QAction* action : b->menu()->actions()) {
            if (action->text() == label)
                return action->trigger();
        }
    }
    ADD_FAILURE() << "no entry " << label.toStdString() << " under " << tooltip.toStdString();
}

// The saves are awaited by the operations; wait until the store holds what the state holds.
template<typename Pred> void settle(Pred done)
{
    EXPECT_TRUE(test::waitUntil(done, 10000));
    QCoreApplication::processEvents();
}

QWidget* showSection(test::TestWindow& window, QWidget* section)
{
    section->setParent(&window.window);
    section->setGeometry(0, 0, 1280, 900);
    section->show();
    QCoreApplication::processEvents();
    return section;
}

HostsPage* hostsPageIn(QWidget* section)
{
    return section->findChild<HostsPage*>();
}

QWidget* hostCard(HostsPage* page, qsizetype shownIndex)
{
    QCoreApplication::processEvents();
    return page->hostGrid()->cardFor(shownIndex);
}

TEST(VaultOperations, HostAndGroupChangesThroughThePageAreLoggedSavedAndSurviveARestart)
{
    test::TestHome home;
    test::TestWindow window;
    QString groupId;
    {
        HomeRun run(home);
        HomePageState& state = *run.state;
        run.section = showSection(window, buildHostsSection(state, {}, &window.window));
        HostsPage* page = hostsPageIn(run.section);
        ASSERT_NE(page, nullptr);

        click(control<QToolButton>(page, s("New group")));
        auto* groupDialog = test::openDialog<GroupNameDialog>();
        ASSERT_NE(groupDialog, nullptr);
        typeInto(groupDialog->nameField(), s("  Production "));
        click(groupDialog->saveButton());
        settle([&] { return state.vault().groups().size() == 1; });
        groupId = state.vault().groups().at(0).id();
        EXPECT_EQ(state.vault().groups().at(0).name(), s("Production"));
        EXPECT_EQ(state.vault().selectedGroupId(), groupId) << "the new group is shown";

        // A new host starts in the group the page shows.
        click(control<QToolButton>(page, s("New host")));
        auto* editor = test::openDialog<HostEditorDialog>();
        ASSERT_NE(editor, nullptr);
        typeInto(control<QLineEdit>(editor, s("Connection name")), s("Web"));
        typeInto(control<QLineEdit>(editor, s("Address / Hostname")), s("10.0.0.5"));
        typeInto(control<QLineEdit>(editor, s("User")), s("ops"));
        typeInto(control<QLineEdit>(editor, s("Port")), s("2222"));
        typeInto(control<QLineEdit>(editor, s("Password (optional)")), s("pw"));
        click(editor->saveButton());
        settle([&] { return state.vault().hosts().size() == 1; });
        const VaultHost web = state.vault().hosts().at(0);
        EXPECT_EQ(web.groupId(), groupId);
        EXPECT_EQ(web.port(), 2222);
        EXPECT_EQ(web.popularity(), 0);

        ASSERT_NE(hostCard(page, 0), nullptr);
        chooseFromMenu(hostCard(page, 0), s("Host actions"), s("Duplicate"));
        settle([&] { return state.vault().hosts().size() == 2; });
        EXPECT_EQ(state.vault().hosts().at(1).title(), s("Web (1)"));
        EXPECT_EQ(state.vault().hosts().at(1).groupId(), groupId);

        // Edit keeps the id, the place and the popularity.
        chooseFromMenu(hostCard(page, 0), s("Host actions"), s("Edit"));
        editor = test::openDialog<HostEditorDialog>();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(control<QLineEdit>(editor, s("Password (optional)"))->text(), s("pw"));
        typeInto(control<QLineEdit>(editor, s("Connection name")), s("Web front"));
        click(editor->saveButton());
        settle([&] { return state.vault().hosts().at(0).title() == s("Web front"); });
        EXPECT_EQ(state.vault().hosts().at(0).id(), web.id());

        // Deleting the duplicate asks; only "Delete" deletes.
        const QString copyId = state.vault().hosts().at(1).id();
        qsizetype copyRow = -1;
        for (qsizetype i = 0; i < page->shownHosts().size(); ++i) {
            if (page->shownHosts().at(i).id() == copyId)
                copyRow = i;
        }
        ASSERT_GE(copyRow, 0);
        chooseFromMenu(hostCard(page, copyRow), s("Host actions"), s("Delete"));
        auto* confirm = test::openDialog<ConfirmDialog>();
        ASSERT_NE(confirm, nullptr);
        EXPECT_EQ(confirm->windowTitle(), s("Delete host?"));
        click(confirm->cancelButton());
        QCoreApplication::processEvents();
        EXPECT_EQ(state.vault().hosts().size(), 2);
        chooseFromMenu(hostCard(page, copyRow), s("Host actions"), s("Delete"));
        confirm = test::openDialog<ConfirmDialog>();
        ASSERT_NE(confirm, nullptr);
        click(confirm->actionButton());
        settle([&] { return state.vault().hosts().size() == 1; });

        // Rename the group through its card.
        QCoreApplication::processEvents();
        chooseFromMenu(page->groupGrid()->cardFor(0), s("Group actions"), s("Edit"));
        groupDialog = test::openDialog<GroupNameDialog>();
        ASSERT_NE(groupDialog, nullptr);
        EXPECT_EQ(groupDialog->nameField()->text(), s("Production"));
        typeInto(groupDialog->nameField(), s("Prod"));
        click(groupDialog->saveButton());
        settle([&] { return state.vault().groups().at(0).name() == s("Prod"); });

        EXPECT_EQ(
            vaultLog(state),
            (QStringList{s("Created group: Production."), s("Created host: Web (SSH ops@10.0.0.5:2222)."),
                         s("Duplicated host: Web -> Web (1)."), s("Edited host: Web."),
                         s("Deleted host: Web (1)."), s("Edited group: Production \u2192 Prod.")}));
        QCoreApplication::processEvents();
        // Saves seal new passwords first (a key derivation each): let the last one reach the store.
        EXPECT_TRUE(test::waitUntil(
            [&] {
                const QString hosts = home.preferences.text(s("vault_hosts_v1"));
                return home.preferences.text(s("vault_groups_v1")).contains(s("Prod")) &&
                       hosts.contains(s("Web front")) && !hosts.contains(s("Web (1)"));
            },
            30000));
    }

    HomeRun second(home);
    ASSERT_FALSE(second.state->vault().hostsState().error.has_value())
        << second.state->vault().hostsState().error->toStdString();
    ASSERT_EQ(second.state->vault().groups().size(), 1);
    EXPECT_EQ(second.state->vault().groups().at(0).name(), s("Prod"));
    ASSERT_EQ(second.state->vault().hosts().size(), 1);
    const VaultHost stored = second.state->vault().hosts().at(0);
    EXPECT_EQ(stored.title(), s("Web front"));
    EXPECT_EQ(stored.groupId(), groupId);
    EXPECT_EQ(stored.username(), s("ops"));
    EXPECT_EQ(stored.port(), 2222);
    // Sealed at rest under the vault key (no master key is set), and opened to what was typed.
    EXPECT_TRUE(VaultCrypto::isEncryptedSecret(stored.password()));
    const QStringList keys = test::await(second.state->settingsStore().readDecryptionKeys()).value();
    EXPECT_EQ(test::await(VaultCrypto::decryptSecrets(keys, {stored.password()})).value(0), s("pw"));
}

TEST(VaultOperations, DeletingAGroupKeepsOrDeletesItsHostsAsChosen)
{
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "keep hosts" : "delete hosts");
        test::TestHome home;
        test::TestWindow window;
        {
            HomeRun run(home);
            HomePageState& state = *run.state;
            state.vault().setHostsAndGroups(
                {HostGroup({.id = s("g1"), .name = s("Lab")}),
                 HostGroup({.id = s("g2"), .name = s("Other")})},
                {VaultHost({.id = s("h1"), .groupId = s("g1"), .title = s("a"), .host = s("a")}),
                 VaultHost({.id = s("h2"), .groupId = s("g1"), .title = s("b"), .host = s("b")}),
                 VaultHost({.id = s("h3"), .groupId = s("g2"), .title = s("c"), .host = s("c")})});
            state.vault().selectGroup(s("g1"));
            run.section = showSection(window, buildHostsSection(state, {}, &window.window));
            HostsPage* page = hostsPageIn(run.section);
            chooseFromMenu(page->groupGrid()->cardFor(0), s("Group actions"), s("Delete"));
            auto* dialog = test::openDialog<DeleteGroupDialog>();
            ASSERT_NE(dialog, nullptr);
            EXPECT_NE(dialog->keepButton(), nullptr) << "the group holds hosts";
            click(keep ? dialog->keepButton() : dialog->deleteButton());
            settle([&] { return state.vault().groups().size() == 1; });
            EXPECT_EQ(state.vault().selectedGroupId(), std::nullopt) << "all hosts show again";
            EXPECT_EQ(vaultLog(state), QStringList{s("Deleted group: Lab.")});
        }
        HomeRun second(home);
        QStringList hosts;
        for (const VaultHost& h : second.state->vault().hosts())
            hosts << h.id() + QLatin1Char(':') + h.groupId().value_or(s("-"));
        EXPECT_EQ(hosts, keep ? (QStringList{s("h1:-"), s("h2:-"), s("h3:g2")}) : QStringList{s("h3:g2")});
    }
}

TEST(VaultOperations, KeyChangesSaveWithoutALogLineAndHostsLoseADeletedKey)
{
    test::TestHome home;
    test::TestWindow window;
    {
        HomeRun run(home);
        HomePageState& state = *run.state;
        state.vault().setHostsAndGroups(
            {}, {VaultHost({.id = s("h1"),
                            .title = s("a"),
                            .host = s("a"),
                            .port = 2200,
                            .popularity = 4,
                            .sshKeyId = s("old")}),
                 VaultHost({.id = s("h2"), .title = s("b"), .host = s("b"), .sshKeyId = s("other")})});
        run.section = showSection(window, buildKeychainSection(state, &window.window));
        auto* page = run.section->findChild<SshKeysPage*>();
        ASSERT_NE(page, nullptr);

        click(control<QToolButton>(page, s("New SSH key")));
        auto* editor = test::openDialog<SshKeyEditorDialog>();
        ASSERT_NE(editor, nullptr);
        typeInto(editor->nameField(), s(" Laptop "));
        typeInto(editor->privateKeyField()->editor(),
                 s("-----BEGIN OPENSSH PRIVATE KEY-----\nabc\n-----END OPENSSH PRIVATE KEY-----"));
        typeInto(editor->passphraseField(), s(" pass "));
        click(editor->saveButton());
        settle([&] { return state.vault().sshKeys().size() == 1; });
        const SshKey laptop = state.vault().sshKeys().at(0);
        EXPECT_EQ(laptop.name(), s("Laptop"));
        EXPECT_EQ(laptop.passphrase(), s(" pass "));

        // Point the first host at the new key, then delete the key: the host loses it, the other stays.
        state.vault().setHostsAndGroups({}, {VaultHost({.id = s("h1"),
                                                        .title = s("a"),
                                                        .host = s("a"),
                                                        .port = 2200,
                                                        .popularity = 4,
                                                        .sshKeyId = laptop.id()}),
                                             state.vault().hosts().at(1)});
        ASSERT_TRUE(test::await(state.vault().saveHostsAndGroups()).ok());
        QCoreApplication::processEvents();
        chooseFromMenu(page->grid()->cardFor(0), s("Key actions"), s("Edit"));
        editor = test::openDialog<SshKeyEditorDialog>();
        ASSERT_NE(editor, nullptr);
        typeInto(editor->nameField(), s("Laptop 2"));
        click(editor->saveButton());
        settle([&] { return state.vault().sshKeys().at(0).name() == s("Laptop 2"); });
        EXPECT_EQ(state.vault().sshKeys().at(0).id(), laptop.id());
        QCoreApplication::processEvents();
        EXPECT_TRUE(vaultLog(state).isEmpty()) << "keychain changes write no log line";
        // Saves seal new secrets first (a key derivation each): let the last one reach the store.
        EXPECT_TRUE(test::waitUntil(
            [&] { return home.preferences.text(s("keychain_ssh_keys_v1")).contains(s("Laptop 2")); }, 30000));
    }
    {
        HomeRun second(home);
        HomePageState& state = *second.state;
        ASSERT_EQ(state.vault().sshKeys().size(), 1);
        EXPECT_EQ(state.vault().sshKeys().at(0).name(), s("Laptop 2"));
        EXPECT_EQ(state.vault().sshKeys().at(0).passphrase(), s(" pass "));
        EXPECT_EQ(state.vault().hosts().at(0).sshKeyId(), state.vault().sshKeys().at(0).id());
        second.section = showSection(window, buildKeychainSection(state, &window.window));
        auto* page = second.section->findChild<SshKeysPage*>();
        chooseFromMenu(page->grid()->cardFor(0), s("Key actions"), s("Delete"));
        auto* confirm = test::openDialog<ConfirmDialog>();
        ASSERT_NE(confirm, nullptr);
        EXPECT_EQ(confirm->windowTitle(), s("Delete SSH key?"));
        click(confirm->actionButton());
        settle([&] { return state.vault().sshKeys().isEmpty(); });
        EXPECT_EQ(state.vault().hosts().at(0).sshKeyId(), std::nullopt);
        EXPECT_EQ(state.vault().hosts().at(1).sshKeyId(), s("other"));
        QCoreApplication::processEvents();
    }
    HomeRun third(home);
    EXPECT_TRUE(third.state->vault().sshKeys().isEmpty());
    ASSERT_EQ(third.state->vault().hosts().size(), 2);
    EXPECT_EQ(third.state->vault().hosts().at(0).sshKeyId(), std::nullopt);
    EXPECT_EQ(third.state->vault().hosts().at(0).port(), 2200);
    EXPECT_EQ(third.state->vault().hosts().at(0).popularity(), 4);
    EXPECT_EQ(third.state->vault().hosts().at(1).sshKeyId(), s("other"));
}

TEST(VaultOperations, SnippetChangesAreLoggedSavedAndSurviveARestart)
{
    test::TestHome home;
    test::TestWindow window;
    {
        HomeRun run(home);
        HomePageState& state = *run.state;
        run.section = showSection(window, buildSnippetsSection(state, {}, &window.window));
        auto* page = run.section->findChild<SnippetsPage*>();
        ASSERT_NE(page, nullptr);
        for (const char* name : {"Restart", "Tail"}) {
            click(control<QToolButton>(page, s("New snippet")));
            auto* editor = test::openDialog<RunEditorDialog>();
            ASSERT_NE(editor, nullptr);
            typeInto(editor->nameField(), s(name));
            typeInto(editor->triggerField(), s(" rs "));
            typeInto(editor->bodyField(), s("  sudo systemctl restart x\nuptime"));
            click(editor->saveButton());
            settle([&] {
                return !state.vault().snippets().isEmpty() &&
                       state.vault().snippets().last().name() == s(name);
            });
        }
        QCoreApplication::processEvents();
        chooseFromMenu(page->grid()->cardFor(0), s("Snippet actions"), s("Edit"));
        auto* editor = test::openDialog<RunEditorDialog>();
        ASSERT_NE(editor, nullptr);
        typeInto(editor->nameField(), s("Restart web"));
        click(editor->saveButton());
        settle([&] { return state.vault().snippets().at(0).name() == s("Restart web"); });
        chooseFromMenu(page->grid()->cardFor(1), s("Snippet actions"), s("Delete"));
        auto* confirm = test::openDialog<ConfirmDialog>();
        ASSERT_NE(confirm, nullptr);
        EXPECT_EQ(confirm->windowTitle(), s("Delete snippet?"));
        click(confirm->actionButton());
        settle([&] { return state.vault().snippets().size() == 1; });
        EXPECT_EQ(vaultLog(state), (QStringList{s("Created snippet: Restart."), s("Created snippet: Tail."),
                                                s("Edited snippet: Restart."), s("Deleted snippet: Tail.")}));
        QCoreApplication::processEvents();
    }
    HomeRun second(home);
    ASSERT_EQ(second.state->vault().snippets().size(), 1);
    const Snippet stored = second.state->vault().snippets().at(0);
    EXPECT_EQ(stored.name(), s("Restart web"));
    EXPECT_EQ(stored.trigger(), s("rs"));
    EXPECT_EQ(stored.body(), s("  sudo systemctl restart x\nuptime"));
}

TEST(VaultOperations, PaletteFunctionsAreLoggedAndOpenTheirEditor)
{
    test::TestHome home;
    test::TestWindow window;
    HomeRun run(home);
    HomePageState& state = *run.state;
    VaultOperations operations(state, &window.window, {});
    CommandPaletteLauncher launcher(&window.window,
                                    [&] { return commandPaletteSnapshot(state, operations, {}); });
    QTest::keyClick(&window.window, Qt::Key_K, Qt::ControlModifier);
    CommandPalette* palette = nullptr;
    test::waitUntil(
        [&] { return (palette = window.window.findChild<CommandPalette*>()) && palette->isVisible(); });
    ASSERT_NE(palette, nullptr);
    QTest::keyClicks(palette->searchField(), s("add host"));
    int row = -1;
    for (int i = 0; i < palette->results().size(); ++i) {
        if (palette->results().at(i).title == s("Add host"))
            row = i;
    }
    ASSERT_GE(row, 0);
    palette->activate(row);
    auto* editor = test::openDialog<HostEditorDialog>();
    ASSERT_NE(editor, nullptr);
    typeInto(control<QLineEdit>(editor, s("Connection name")), s("From palette"));
    typeInto(control<QLineEdit>(editor, s("Address / Hostname")), s("p.example"));
    click(editor->saveButton());
    settle([&] { return state.vault().hosts().size() == 1; });
    EXPECT_EQ(vaultLog(state), (QStringList{s("Search function: Add host"),
                                            s("Created host: From palette (SSH @p.example:22).")}));
    QCoreApplication::processEvents();
}

// A list that failed to load is never saved over: a change made to it is told over the window and
// in the log, taken back in the list (nothing looks saved that is not), and never a crash record.
TEST(VaultOperations, AChangeToAListThatFailedToLoadIsToldAndTakenBack)
{
    struct Case
    {
        const char* name;
        const char* key;
        std::function<QWidget*(HomePageState&, QWidget*)> section;
        std::function<void(QWidget* section)> change;
        std::function<qsizetype(const HomePageState&)> count;
        const char* told;
    };
    const Case cases[] = {
        {"hosts", "vault_hosts_v1",
         [](HomePageState& state, QWidget* parent) { return buildHostsSection(state, {}, parent); },
         [](QWidget* section) {
             click(control<QToolButton>(section, s("New host")));
             auto* editor = test::openDialog<HostEditorDialog>();
             ASSERT_NE(editor, nullptr);
             typeInto(control<QLineEdit>(editor, s("Connection name")), s("Web"));
             typeInto(control<QLineEdit>(editor, s("Address / Hostname")), s("10.0.0.5"));
             click(editor->saveButton());
         },
         [](const HomePageState& state) { return state.vault().hosts().size(); },
         "Host \u201cWeb\u201d was not saved. Hosts and groups are not loaded (Failed to load "
         "hosts/groups: "},
        {"ssh keys", "keychain_ssh_keys_v1",
         [](HomePageState& state, QWidget* parent) { return buildKeychainSection(state, parent); },
         [](QWidget* section) {
             click(control<QToolButton>(section, s("New SSH key")));
             auto* editor = test::openDialog<SshKeyEditorDialog>();
             ASSERT_NE(editor, nullptr);
             typeInto(editor->nameField(), s("Laptop"));
             typeInto(editor->privateKeyField()->editor(),
                      s("-----BEGIN OPENSSH PRIVATE KEY-----\nabc\n-----END OPENSSH PRIVATE KEY-----"));
             click(editor->saveButton());
         },
         [](const HomePageState& state) { return state.vault().sshKeys().size(); },
         "SSH key \u201cLaptop\u201d was not saved. SSH keys are not loaded (Failed to load SSH keys: "},
        {"snippets", "snippets_v1",
         [](HomePageState& state, QWidget* parent) { return buildSnippetsSection(state, {}, parent); },
         [](QWidget* section) {
             click(control<QToolButton>(section, s("New snippet")));
             auto* editor = test::openDialog<RunEditorDialog>();
             ASSERT_NE(editor, nullptr);
             typeInto(editor->nameField(), s("Restart"));
             typeInto(editor->bodyField(), s("sudo systemctl restart x"));
             click(editor->saveButton());
         },
         [](const HomePageState& state) { return state.vault().snippets().size(); },
         "Snippet \u201cRestart\u201d was not saved. Snippets are not loaded (Failed to load snippets: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestHome home;
        test::TestWindow window;
        const QString broken = s("[{\"id\":\"x\",\"name\":");
        home.preferences.setText(s(c.key), broken);
        auto state = std::make_unique<HomePageState>(home.dependencies());
        state->start();
        ASSERT_TRUE(test::waitUntil([&] { return home.log.isLoaded() && c.count(*state) == 0; }));
        ASSERT_TRUE(test::waitUntil([&] {
            return state->vault().hostsState().error || state->vault().sshKeysState().error ||
                   state->vault().snippetsState().error;
        }));
        QWidget* section = showSection(window, c.section(*state, &window.window));
        c.change(section);
        SnackBar* told = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            told = SnackBar::current(&window.window);
            return told && told->isError();
        }));
        EXPECT_TRUE(told->message().startsWith(s(c.told))) << told->message().toStdString();
        EXPECT_TRUE(told->message().endsWith(s("The list shows what is saved.")))
            << told->message().toStdString();
        EXPECT_GT(told->durationMs(), SnackBar::standardDurationMs)
            << "a long reason stays long enough to read";
        EXPECT_EQ(c.count(*state), 0) << "the change is taken back";
        const bool logged = std::any_of(state->logs().cbegin(), state->logs().cend(), [&](const LogEntry& e) {
            return e.level() == LogLevel::Error && e.message() == told->message();
        });
        EXPECT_TRUE(logged);
        EXPECT_TRUE(home.crashReports.isEmpty()) << home.crashReports.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(home.preferences.text(s(c.key)), broken) << "the stored list stays as it was";
        delete section;
        state->dispose();
    }
}

// Taking back a change leaves what changed since alone and puts removed items back in their place.
TEST(VaultEdits, UndoneTakesBackOnlyWhatTheChangeMadeAndStillHolds)
{
    const auto snippet = [](const char* id, const char* name) {
        return Snippet({.id = s(id), .name = s(name), .trigger = QString(), .body = s("b")});
    };
    const auto names = [](const QList<Snippet>& list) {
        QStringList out;
        for (const Snippet& item : list)
            out << item.id() + QLatin1Char('=') + item.name();
        return out;
    };
    const QList<Snippet> before = {snippet("a", "A"), snippet("b", "B"), snippet("c", "C")};
    // The change renamed a, removed b and added d; since then c was renamed by something else and e added.
    const QList<Snippet> after = {snippet("a", "A2"), snippet("c", "C"), snippet("d", "D")};
    const QList<Snippet> now = {snippet("a", "A2"), snippet("c", "C3"), snippet("d", "D"), snippet("e", "E")};
    EXPECT_EQ(names(vaultEdits::undone(now, before, after)),
              (QStringList{s("a=A"), s("b=B"), s("c=C3"), s("e=E")}));
    // An item the change made that was changed again since is not the change's to take back.
    const QList<Snippet> edited = {snippet("a", "A9"), snippet("c", "C"), snippet("d", "D")};
    EXPECT_EQ(names(vaultEdits::undone(edited, before, after)), (QStringList{s("a=A9"), s("b=B"), s("c=C")}));
}

} // namespace
} // namespace velkor
