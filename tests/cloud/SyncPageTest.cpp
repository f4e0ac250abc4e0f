// The Sync page over the home state and the real backend engine.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "ScriptedHttpServer.h"
#include "app/HomePageState.h"
#include "app/TestHome.h"
#include "cloud/BackendAccountService.h"
#include "cloud/SyncPage.h"
#include "peers/BackendPeer.h"
#include "support/TestSupport.h"

namespace velkor {
namespace {

using test::await;
using test::waitUntil;

// UTF-8 matters here: the button text "Syncing…" ends in a character outside ASCII.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// The account exists before a test begins, so a run can start at once. The page is not opened in
// SetUp: a test first puts its hosts in place and then calls openPage().
class SyncPageRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const QString why = peer.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        const auto opened = home.native.init();
        ASSERT_TRUE(opened) << opened.error().message.toStdString();
        state = std::make_unique<HomePageState>(home.dependencies(service));
        state->start();
        // The lists have to be loaded before a test sets its own, or a load that finishes later
        // could replace them.
        ASSERT_TRUE(waitUntil(
            [&] { return state->vault().hostsState().loaded && state->vault().sshKeysState().loaded; }));
        await(state->settingsSlice().setBackendEndpoint(peer.url().toString()));
        // Signs up through the service's own backend object, with no dialog involved; the runs
        // started later find the account this leaves behind.
        const AccountBackend account = service.backend();
        ASSERT_TRUE(
            await(account.signUp(
                      BackendClient(peer.url(), s("account")),
                      SignUpFields{s("page@velkor.test"), s("page password"), s("P"), s("G"), {s("1")}}, 30))
                .ok());
    }
    void TearDown() override
    {
        // The page goes before the state, because its hooks call into the state.
        page.reset();
        state.reset();
        EXPECT_TRUE(home.crashReports.isEmpty()) << home.crashReports.join(u'\n').toStdString();
    }
    void openPage()
    {
        // The hooks are the page's way to the rest of the program. A run goes through the home
        // state, so what it pulls reaches the vault's lists, and log lines are collected as level
        // and message, for example "info Sync started.".
        SyncPage::Hooks hooks;
        hooks.run = [this](SyncApproval approve) { return state->runSync(std::move(approve)); };
        // The page does not exist yet when this is set up; page.get() is read when the hook is
        // called.
        hooks.onSessionExpired = [this] { return state->handleSessionExpired(page.get()); };
        hooks.onLog = [this](LogLevel level, QString message) {
            logged.append(enumName(level) + QLatin1Char(' ') + message);
        };
        page = std::make_unique<SyncPage>(std::move(hooks), SyncStatusStore(home.preferences));
        // Hands over the lists as they are at this moment, so hosts meant to show at once have to
        // be in the vault before.
        page->setItems(state->vault().hosts(), state->vault().sshKeys());
        page->show();
    }

    test::BackendPeer peer;
    test::TestHome home;
    BackendAccountService service{home.preferences, home.secureStore, home.native};
    std::unique_ptr<HomePageState> state;
    std::unique_ptr<SyncPage> page;
    QStringList logged;
};

TEST_F(SyncPageRun, OnePressOneRunThenTheTimesShow)
{
    VaultHost::Fields f;
    f.id = s("h1");
    f.title = s("web");
    f.host = s("10.0.0.9");
    f.username = s("ops");
    state->vault().setHostsAndGroups({}, {VaultHost(f)});
    ASSERT_TRUE(await(state->vault().saveHostsAndGroups()).ok());
    openPage();
    ASSERT_TRUE(waitUntil([&] { return page->lastSyncLine()->text() == s("Last sync: Never"); }));
    // No port was set, so the row shows 22. The last text stands for the empty list of keys.
    EXPECT_EQ(page->rowTexts(),
              (QStringList{s("web"), s("ops@10.0.0.9:22\nNot synced"), s("Nothing here yet.")}));

    QTest::mouseClick(page->syncButton(), Qt::LeftButton);
    // Checked straight after the click without waiting: the page has to turn busy within the press
    // itself, or a quick second press could get through.
    EXPECT_EQ(page->syncButton()->text(), s("Syncing…"));
    EXPECT_FALSE(page->syncButton()->isEnabled());
    QTest::mouseClick(page->syncButton(), Qt::LeftButton);
    // A second press and a direct call both fall into the running sync. That neither starts
    // another run shows in the log below, which has one start and one completion.
    spawn(page->syncNow());
    ASSERT_TRUE(waitUntil([&] { return !page->syncing(); }, 20000));
    EXPECT_EQ(logged,
              (QStringList{s("info Sync started."),
                           s("info Sync completed (pushed: 1 hosts, 0 keys; pulled: 0 hosts, 0 keys).")}));
    // The time line is refreshed separately from the end of the run, so it gets a wait of its own.
    ASSERT_TRUE(waitUntil([&] { return page->lastSyncLine()->text() != s("Last sync: Never"); }));
    EXPECT_EQ(page->syncButton()->text(), s("Sync now"));
    // An assertion and not an expectation, since at(1) below needs the row to be there.
    ASSERT_EQ(page->rowTexts().size(), 3);
    EXPECT_TRUE(page->rowTexts().at(1).contains(s("\nSynced: "))) << page->rowTexts().at(1).toStdString();
    EXPECT_TRUE(page->errorLine()->isHidden());
}

TEST_F(SyncPageRun, PulledItemsJoinTheHomeListsAndASaveKeepsThem)
{
    // Another installation of the account put a host there.
    test::MemoryPreferencesStore otherPrefs;
    // The other installation has its own preferences, secure store and clock. The two share the
    // backend account, so a host that turns up here has come through the server.
    MemorySecureStore otherSecure;
    ManualClock otherClock;
    SettingsStore otherSettings(otherPrefs, otherSecure);
    ASSERT_TRUE(await(otherSettings.saveBackendEndpoint(peer.url().toString())).ok());
    const AccountBackend other(AccountStore(otherPrefs, otherSecure),
                               SharingKeyStore(otherSecure, home.native));
    ASSERT_TRUE(await(other.signIn(BackendClient(peer.url(), s("account")), s("page@velkor.test"),
                                   s("page password"), 30))
                    .ok());
    VaultHost::Fields f;
    f.id = s("remote-1");
    f.title = s("from elsewhere");
    // The sync service is given stores and a clock but no list, so the host has to be saved before
    // the run.
    ASSERT_TRUE(await(HostStore(otherPrefs, otherSettings).saveHosts({VaultHost(f)})).ok());
    ASSERT_TRUE(await(SyncService(otherPrefs, otherSecure, home.native, otherClock).run()).ok());

    const Result<SyncCounts> counts = await(state->runSync());
    ASSERT_TRUE(counts.ok()) << counts.error().message.toStdString();
    // The run itself brings the pulled host into the home list; nothing is reloaded here.
    ASSERT_EQ(state->vault().hosts().size(), 1);
    EXPECT_EQ(state->vault().hosts().at(0).title(), s("from elsewhere"));
    // A vault change afterwards writes the list with the pulled host in it.
    f.id = s("local-1");
    f.title = s("added here");
    // Setting the hosts replaces the whole list, so the new one is appended to a copy of the
    // current one. Starting from a list without the pulled host would drop it on the next save.
    QList<VaultHost> hosts = state->vault().hosts();
    hosts.append(VaultHost(f));
    state->vault().setHostsAndGroups(state->vault().groups(), hosts);
    ASSERT_TRUE(await(state->vault().saveHostsAndGroups()).ok());
    // Reads back what was stored, not what is in memory: remote-1 and local-1 make 2.
    EXPECT_EQ(await(state->vault().hostStore().loadHostsRaw()).value().size(), 2);
}

// The order of runs makes the case. This side pushes both hosts, the other pulls them, changes
// them and pushes, and then this side edits its copy before it has seen any of that.
TEST_F(SyncPageRun, AConflictIsSaidOnThePageAndAnotherMachinesDeletionReachesTheHomeList)
{
    VaultHost::Fields mine;
    mine.id = s("shared");
    mine.title = s("mine");
    VaultHost::Fields gone;
    gone.id = s("gone");
    gone.title = s("deleted elsewhere");
    state->vault().setHostsAndGroups({}, {VaultHost(mine), VaultHost(gone)});
    ASSERT_TRUE(await(state->vault().saveHostsAndGroups()).ok());
    openPage();
    // The first run gives both sides a common starting point, which a later change can be compared
    // with.
    await(page->syncNow());
    ASSERT_TRUE(page->conflictLines()->isHidden());

    // Another installation of the account deletes one host and edits the other; this one edits
    // it too before it syncs again.
    test::MemoryPreferencesStore otherPrefs;
    MemorySecureStore otherSecure;
    ManualClock otherClock;
    SettingsStore otherSettings(otherPrefs, otherSecure);
    ASSERT_TRUE(await(otherSettings.saveBackendEndpoint(peer.url().toString())).ok());
    const AccountBackend other(AccountStore(otherPrefs, otherSecure),
                               SharingKeyStore(otherSecure, home.native));
    ASSERT_TRUE(await(other.signIn(BackendClient(peer.url(), s("account")), s("page@velkor.test"),
                                   s("page password"), 30))
                    .ok());
    const HostStore otherHosts(otherPrefs, otherSettings);
    // The other side has to pull both hosts first. Its next saved list then lacks one it once had,
    // which counts as a deletion, not as a host it never knew.
    ASSERT_TRUE(await(SyncService(otherPrefs, otherSecure, home.native, otherClock).run()).ok());
    VaultHost::Fields theirs = mine;
    theirs.title = s("theirs");
    ASSERT_TRUE(await(otherHosts.saveHosts({VaultHost(theirs)})).ok());
    ASSERT_TRUE(await(SyncService(otherPrefs, otherSecure, home.native, otherClock).run()).ok());
    // Starts from "mine", not from "theirs": the same id now has a different change on each side
    // since the last common state.
    VaultHost::Fields edited = mine;
    edited.title = s("mine, edited");
    // The host deleted elsewhere is still in this list, unchanged since the last run, so the
    // deletion may take it away.
    state->vault().setHostsAndGroups({}, {VaultHost(edited), VaultHost(gone)});
    ASSERT_TRUE(await(state->vault().saveHostsAndGroups()).ok());

    // Leaves the log with the lines of the next run alone.
    logged.clear();
    await(page->syncNow());
    // The local edit keeps its id and title, and the other side's version is added as a second
    // host with the suffix, so neither change is lost.
    const QString notice =
        s("Host \"mine, edited\" was changed here and on another device; both were kept, the "
          "other one as \"theirs (conflict copy)\".");
    ASSERT_TRUE(waitUntil([&] { return !page->conflictLines()->isHidden(); }));
    EXPECT_EQ(page->conflictLines()->text(), notice);
    EXPECT_TRUE(logged.contains(s("info ") + notice));
    QStringList titles;
    for (const VaultHost& h : state->vault().hosts())
        titles.append(h.title());
    EXPECT_EQ(titles, (QStringList{s("mine, edited"), s("theirs (conflict copy)")}))
        << "the host deleted elsewhere left the home list too";

    // The next quiet run has nothing to say.
    await(page->syncNow());
    // The notice belongs to the latest run: one without a conflict hides it again.
    ASSERT_TRUE(waitUntil([&] { return page->conflictLines()->isHidden(); }));
}

TEST_F(SyncPageRun, AFailedRunIsLoggedAndShownUntilTheNextSuccess)
{
    // Every request gets this 500, and both its status and its body end up in the message: 500 and
    // "boom" give "Surreal HTTP failed (500): boom". The log puts "Sync failed: " in front, the
    // page shows the bare message.
    test::ScriptedHttpServer broken(500, "text/plain", "boom");
    await(state->settingsSlice().setBackendEndpoint(
        QStringLiteral("http://127.0.0.1:%1").arg(broken.listenPort())));
    openPage();
    await(page->syncNow());
    EXPECT_EQ(logged.last(), s("error Sync failed: Surreal HTTP failed (500): boom"));
    ASSERT_TRUE(waitUntil([&] { return !page->errorLine()->isHidden(); }));
    EXPECT_EQ(page->errorLine()->text(), s("Surreal HTTP failed (500): boom"));

    // The same page stays open with a working endpoint, so it is the successful run that takes the
    // error away.
    await(state->settingsSlice().setBackendEndpoint(peer.url().toString()));
    await(page->syncNow());
    ASSERT_TRUE(waitUntil([&] { return page->errorLine()->isHidden(); }));
}

} // namespace
} // namespace velkor
