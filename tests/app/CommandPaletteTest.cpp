/*
 * Checks the command palette at two levels. The first two tests ask a PaletteIndex directly and
 * compare the entries it builds from a fixed set of hosts, snippets and keys; the later ones open
 * the real palette in a window, type and click in it. Both levels plug in the same recorder, whose
 * callbacks append a line to a log, so a test can tell what ran and in what order. In the window
 * tests a palette has to be closed and destroyed before the next is opened, since it is looked up
 * as the window's child.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include "app/CommandPalette.h"
#include "app/CommandPaletteLauncher.h"
#include "support/ModelCheck.h"
#include "support/TestSupport.h"
#include "widgets/theme/ApplyAppTheme.h"
#include "widgets/theme/BuildAppTheme.h"

namespace velkor {
namespace {

// Decodes as UTF-8 because expected subtitles hold a bullet sign, which a Latin-1 reading would
// turn into several characters.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// The titles collide with the queries below: "Opener" shares its start with the "open" verb,
// "Keystone" with "key" and "keys". Renaming or adding a host can change the expected lists and
// the row numbers clicked in the window tests.
const QList<VaultHost> kHosts{
    VaultHost({.id = s("h1"),
               .title = s("Web"),
               .subtitle = s("front"),
               .kind = ConnectionKind::Ssh,
               .os = HostOs::Ubuntu,
               .host = s("web.example"),
               .port = 22,
               .username = s("deploy")}),
    VaultHost({.id = s("h2"),
               .title = s("Keystone"),
               .kind = ConnectionKind::Rdp,
               .os = HostOs::Windows,
               .host = s("10.1.1.1"),
               .port = 3389,
               .username = s("admin")}),
    VaultHost(
        {.id = s("h3"), .title = s("Opener"), .kind = ConnectionKind::Ftp, .host = s("files"), .port = 21}),
};
// The padded trigger has to come out as "rs" in the subtitle. The second snippet has no trigger,
// so its subtitle is the bare "Snippet".
const QList<Snippet> kSnippets{
    Snippet({.id = s("s1"), .name = s("Restart"), .trigger = s(" rs "), .body = s("x")}),
    Snippet({.id = s("s2"), .name = s("Uptime key"), .body = s("uptime")})};
// A blank name makes the entry's title fall back to "SSH key". That key is still found by its
// public key text: "openme" answers "open" and "ssh-rsa" answers "rs".
const QList<SshKey> kKeys{
    SshKey({.id = s("k1"), .name = s("Laptop"), .publicKeyOpenSsh = s("ssh-ed25519 AAAA")}),
    SshKey({.id = s("k2"), .name = s("  "), .publicKeyOpenSsh = s("ssh-rsa openme")})};

struct Calls
{
    QStringList log;
    // The returned lambdas hold this object's address, so it must stay in place and outlive
    // whoever keeps the callbacks. The list is filled by position: two swapped lines of the same
    // signature would still compile and log the wrong name.
    CommandPaletteCallbacks callbacks()
    {
        const auto rec = [this](const char* name) { return [this, name] { log << s(name); }; };
        return {[this](const VaultHost& h) { log << s("openHost:") + h.id(); },
                [this](const Snippet& sn) { log << s("runSnippet:") + sn.id(); },
                rec("openHosts"),
                rec("openWorkspace"),
                rec("openKeychain"),
                rec("openSync"),
                rec("openSnippets"),
                rec("openLogs"),
                rec("openSettings"),
                rec("addGroup"),
                rec("addHost"),
                rec("addSshKey"),
                rec("addSnippet")};
    }
};

QStringList titles(const QList<PaletteItem>& items, std::optional<PaletteItem::Kind> kind = std::nullopt)
{
    QStringList out;
    for (const PaletteItem& item : items) {
        if (!kind || item.kind == *kind)
            out << item.title;
    }
    return out;
}

QStringList strings(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* t : texts)
        list << s(t);
    return list;
}

// Each case splits one result list by kind and compares the parts, then the whole list with the
// parts joined, so both choice and order are checked. Blank queries give nothing, and neither
// extra spaces between words nor letter case matter ("key" finds "Keystone"). A verb alone lists
// its whole group: "open" for commands, "add" or "+" for functions. A further word narrows it, as
// "new key" leaves "Add SSH key", but "+ host" finds nothing.
TEST(CommandPaletteResults, WordsPickCommandsFunctionsAndRecords)
{
    Calls calls;
    const PaletteIndex index(kHosts, kKeys, kSnippets, true, calls.callbacks());
    using K = PaletteItem::Kind;
    struct Case
    {
        const char* query;
        QStringList commands;
        QStringList functions;
        QStringList records; // hosts, snippets and keys in that order
    };
    // The query "key" finds neither stored SSH key, though their titles read "SSH key: Laptop" and
    // "SSH key": the prefix and the fallback title are not searched.
    const QList<Case> cases{
        {"", {}, {}, {}},
        {"   ", {}, {}, {}},
        {"open",
         strings({"Open Hosts", "Open Workspace", "Open Keychain", "Open Sync", "Open Snippets", "Open Logs",
                  "Open Settings"}),
         {},
         strings({"Opener", "SSH key"})},
        {"go  log", strings({"Open Logs"}), {}, {}},
        {"set", strings({"Open Settings"}), {}, {}},
        {"add", {}, strings({"Add group", "Add host", "Add SSH key", "Add snippet"}), {}},
        {"+", {}, strings({"Add group", "Add host", "Add SSH key", "Add snippet"}), {}},
        {"new key", {}, strings({"Add SSH key"}), {}},
        {"+ host", {}, {}, {}},
        {"key", strings({"Open Keychain"}), {}, strings({"Keystone", "Run: Uptime key"})},
        {"RDP", {}, {}, strings({"Keystone"})},
        {"deploy@web.example:22", {}, {}, strings({"Web"})},
        {"ssh-ed25519", {}, {}, strings({"SSH key: Laptop"})},
        {"rs", {}, {}, strings({"Run: Restart", "SSH key"})},
        {"zzz", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const QList<PaletteItem> items = index.buildPaletteResults(s(c.query));
        EXPECT_EQ(titles(items, K::Command), c.commands);
        EXPECT_EQ(titles(items, K::Function), c.functions);
        QStringList records;
        for (const PaletteItem& item : items) {
            if (item.kind != K::Command && item.kind != K::Function)
                records << item.title;
        }
        EXPECT_EQ(records, c.records);
        // Commands come first, then functions, then the records.
        EXPECT_EQ(titles(items), c.commands + c.functions + c.records);
    }
}

TEST(CommandPaletteResults, EntriesCarryTheirSubtitlesIconsAndActions)
{
    Calls calls;
    const PaletteIndex index(kHosts, kKeys, kSnippets, false, calls.callbacks());
    const QList<PaletteItem> web = index.buildPaletteResults(s("web"));
    ASSERT_EQ(web.size(), 1);
    EXPECT_EQ(web[0].subtitle, s("SSH • deploy@web.example:22"));
    EXPECT_EQ(web[0].icon, AppIcons::osLinuxIcon);
    web[0].action();
    const QList<PaletteItem> snippet = index.buildPaletteResults(s("restart"));
    ASSERT_EQ(snippet.size(), 1);
    EXPECT_EQ(snippet[0].subtitle, s("Snippet • rs"));
    EXPECT_FALSE(snippet[0].enabled) << "no SSH session to run it in";
    EXPECT_EQ(snippet[0].icon, AppIcons::runIcon);
    EXPECT_EQ(index.buildPaletteResults(s("uptime"))[0].subtitle, s("Snippet"));
    const QList<PaletteItem> key = index.buildPaletteResults(s("laptop"));
    ASSERT_EQ(key.size(), 1);
    EXPECT_EQ(key[0].subtitle, s("Keychain"));
    key[0].action();
    for (const PaletteItem& item : index.buildPaletteResults(s("open")))
        if (item.kind == PaletteItem::Kind::Command)
            item.action();
    // The first "openKeychain" comes from choosing the laptop key, the second from the "Open
    // Keychain" command: a key entry opens the keychain section and passes no id.
    EXPECT_EQ(calls.log, strings({"openHost:h1", "openKeychain", "openHosts", "openWorkspace", "openKeychain",
                                  "openSync", "openSnippets", "openLogs", "openSettings"}));
}

// The launcher is declared last and so destroyed first, while the window and the recorder its
// snapshot function refers to still exist. That function reads canRun each time it is called, so a
// test sets the flag before opening the palette.
struct PaletteWindow
{
    QWidget window;
    Calls calls;
    bool canRun = true;
    std::unique_ptr<CommandPaletteLauncher> launcher;

    PaletteWindow()
    {
        applyAppTheme(window, buildAppTheme(AppThemeStyle::DarkIndigo));
        window.resize(1200, 800);
        window.show();
        launcher = std::make_unique<CommandPaletteLauncher>(&window, [this] {
            return CommandPaletteSnapshot{canRun, kHosts, kKeys, kSnippets, calls.callbacks()};
        });
    }
    CommandPalette* palette() { return window.findChild<CommandPalette*>(); }
    // Sends K with the given modifiers and waits for a visible palette. Null comes back when none
    // appeared, which is the expected outcome for some modifiers, so the result of the wait is not
    // asserted here.
    CommandPalette* openByKeys(Qt::KeyboardModifiers modifiers = Qt::ControlModifier, int waitMs = 2000)
    {
        QTest::keyClick(&window, Qt::Key_K, modifiers);
        test::waitUntil([&] { return palette() && palette()->isVisible(); }, waitMs);
        if (palette())
            test::checkModel(palette()->list()->model());
        return palette();
    }
    void clickRow(CommandPalette* p, int row)
    {
        QListView* list = p->list();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(row, 0)).center());
    }
    // Waits for both the launcher's flag and the widget's destruction; a palette still waiting to
    // be deleted would otherwise be found by the next openByKeys.
    bool waitClosed()
    {
        return test::waitUntil([&] { return !launcher->isPaletteOpen() && palette() == nullptr; });
    }
};

TEST(CommandPalette, ControlOrMetaKOpensItOnceAndTypingFilters)
{
    struct Case
    {
        Qt::KeyboardModifiers modifiers;
        bool opens;
    };
    // A modifier set that must not open the palette gets 200 ms instead of 2000, as that wait runs
    // to its end when nothing opens.
    for (const Case c :
         {Case{Qt::ControlModifier, true}, Case{Qt::ControlModifier | Qt::ShiftModifier, true},
          Case{Qt::MetaModifier, true}, Case{Qt::NoModifier, false}, Case{Qt::AltModifier, false}}) {
        PaletteWindow w;
        CommandPalette* p = w.openByKeys(c.modifiers, c.opens ? 2000 : 200);
        EXPECT_EQ(p != nullptr, c.opens) << int(c.modifiers);
        EXPECT_EQ(w.launcher->isPaletteOpen(), c.opens);
    }

    PaletteWindow w;
    CommandPalette* p = w.openByKeys();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->statusLabel()->isVisible());
    EXPECT_EQ(p->statusLabel()->text(), s("Type to search"));
    EXPECT_FALSE(p->list()->isVisible());
    EXPECT_LE(p->panel()->width(), CommandPalette::maxPanelWidth);

    QTest::keyClick(p->searchField(), Qt::Key_K, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.window.findChildren<CommandPalette*>().size(), 1) << "a second Ctrl+K changes nothing";

    QTest::keyClicks(p->searchField(), s("zzz"));
    EXPECT_EQ(p->statusLabel()->text(), s("No results"));
    p->searchField()->clear();
    QTest::keyClicks(p->searchField(), s("open"));
    EXPECT_FALSE(p->statusLabel()->isVisible());
    // Seven commands plus "Opener" and the unnamed SSH key make 9 rows, enough to reach the height
    // limit checked next.
    EXPECT_EQ(p->list()->model()->rowCount(), 9);
    EXPECT_EQ(p->list()->height(), CommandPalette::maxListHeight) << "at most 320 high, scrolling beyond";

    QTest::keyClick(p->searchField(), Qt::Key_Escape);
    EXPECT_TRUE(w.waitClosed());
    EXPECT_TRUE(w.calls.log.isEmpty()) << "Escape runs nothing";
}

// The panel's top stays put while the number of results changes under the search field.
TEST(CommandPalette, ThePanelDoesNotJumpAsTheResultsChange)
{
    PaletteWindow w;
    CommandPalette* p = w.openByKeys();
    ASSERT_NE(p, nullptr);
    const int top = p->panel()->y();
    for (const char* typed : {"open", "keystone", "zzz", "o"}) {
        p->searchField()->setText(s(typed));
        QCoreApplication::processEvents();
        EXPECT_EQ(p->panel()->y(), top) << typed << " with " << p->list()->model()->rowCount() << " results";
    }
    QTest::keyClick(p->searchField(), Qt::Key_Escape);
    EXPECT_TRUE(w.waitClosed());
}

TEST(CommandPalette, ClickingAnEntryClosesThePaletteThenRunsIt)
{
    PaletteWindow w;
    CommandPalette* p = w.openByKeys();
    ASSERT_NE(p, nullptr);
    QTest::keyClicks(p->searchField(), s("keystone"));
    // "keystone" holds "keys", a target word of the keychain command.
    ASSERT_EQ(titles(p->results()), strings({"Open Keychain", "Keystone"}));
    // Row 1 is the host, below the command. The log is compared straight after the click with no
    // wait of its own, so the action must have run by the time the click returns.
    w.clickRow(p, 1);
    EXPECT_EQ(w.calls.log, strings({"openHost:h2"}));
    EXPECT_TRUE(w.waitClosed());

    p = w.openByKeys();
    ASSERT_NE(p, nullptr);
    QTest::keyClicks(p->searchField(), s("add host"));
    w.clickRow(p, 0);
    EXPECT_TRUE(w.waitClosed());
    EXPECT_EQ(w.calls.log.last(), s("addHost"));

    p = w.openByKeys();
    QTest::mouseClick(p, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(w.waitClosed()) << "a click outside the panel closes it";
    EXPECT_EQ(w.calls.log.size(), 2);
}

TEST(CommandPalette, SnippetEntriesRunOnlyWithAnSshSession)
{
    PaletteWindow w;
    w.canRun = false;
    CommandPalette* p = w.openByKeys();
    ASSERT_NE(p, nullptr);
    QTest::keyClicks(p->searchField(), s("restart"));
    ASSERT_EQ(p->results().size(), 1);
    EXPECT_FALSE(p->results()[0].enabled);
    w.clickRow(p, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.calls.log.isEmpty());
    EXPECT_TRUE(p->isVisible()) << "a disabled entry does not close the palette";
    QTest::keyClick(p->searchField(), Qt::Key_Escape);
    ASSERT_TRUE(w.waitClosed());

    w.canRun = true; // fixed when the palette opens: the next one can run it
    p = w.openByKeys();
    QTest::keyClicks(p->searchField(), s("restart"));
    w.clickRow(p, 0);
    EXPECT_TRUE(w.waitClosed());
    EXPECT_EQ(w.calls.log, strings({"runSnippet:s1"}));
}

} // namespace
} // namespace velkor
