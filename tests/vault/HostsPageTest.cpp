/*
 * Feeds a shown hosts page lists of groups and hosts and checks what it then displays: status
 * cards, titles, order, card texts, hover shading and the number of cards built. Data goes in
 * through setData; what the user does comes back out as callbacks, which the fixture logs as short
 * strings so that a test can compare the whole sequence at once. Layout, scrolling and card
 * building may finish in the event loop, so tests process events or wait before reading results.
 * The last two tests leave the page out and examine the tag strip and the look of a single host
 * card.
 */
#include <gtest/gtest.h>

#include <QCursor>
#include <QEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolButton>

#include "VaultTestSupport.h"
#include "vault/CardGrid.h"
#include "vault/GroupCardContent.h"
#include "vault/HostCardContent.h"
#include "vault/HostTagStrip.h"
#include "vault/HostsPage.h"
#include "widgets/AppCard.h"
#include "widgets/ElidedLabel.h"
#include "widgets/GlyphIcon.h"
#include "widgets/IconButton.h"
#include "widgets/theme/AppTheme.h"

namespace velkor {
namespace {

using test::click;
using test::control;

// Converts at run time, so it accepts a const char* parameter, which the QStringLiteral macro
// cannot.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Lets an expected order or call log be written as a row of plain literals; the order is kept, so
// comparing the lists also compares the sequence.
QStringList strings(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* text : texts)
        list << s(text);
    return list;
}

// Fields not named here, such as the port and the tags, keep their defaults. The designated names
// must stay in the order in which the fields are declared.
VaultHost host(const QString& id, const QString& title, std::optional<QString> groupId = std::nullopt,
               const QString& address = QStringLiteral("h"), qint64 popularity = 0)
{
    return VaultHost(
        {.id = id, .groupId = std::move(groupId), .title = title, .host = address, .popularity = popularity});
}

// Literals match this overload exactly and so come here. s() then turns both into QString, which
// makes the inner call pick the overload above instead of this one again.
VaultHost host(const char* id, const char* title, std::optional<QString> groupId = std::nullopt,
               const QString& address = QStringLiteral("h"), qint64 popularity = 0)
{
    return host(s(id), s(title), std::move(groupId), address, popularity);
}

HostGroup group(const char* id, const char* name)
{
    return HostGroup({.id = s(id), .name = s(name)});
}

// A shown page whose callbacks record what they were called with.
struct Page
{
    // The page is built inside this window, so the window is declared first: members are
    // constructed in order of declaration.
    test::TestWindow window;
    // One entry per callback, in the order they arrived, each an operation name, with a colon and
    // an id where the callback passes one.
    QStringList calls;
    HostsPage* page = nullptr;

    // The callbacks capture this, so a Page has to stay where it was constructed; the tests keep
    // it as a local variable.
    Page()
    {
        // The callbacks are matched by position. Several share a signature, such as edit, delete
        // and duplicate, so swapping two of them would still compile and would show up only as
        // wrong entries in the log.
        HostsPageActions actions{
            [this](const std::optional<QString>& id) {
                // No group is logged as "select:-", which keeps clearing the filter apart from
                // choosing a group, for example "select:g1".
                calls << QStringLiteral("select:") + id.value_or(QStringLiteral("-"));
            },
            [this](const VaultHost& h) { calls << QStringLiteral("open:") + h.id(); },
            [this] { calls << QStringLiteral("createGroup"); },
            [this](const HostGroup& g) { calls << QStringLiteral("renameGroup:") + g.id(); },
            [this](const HostGroup& g) { calls << QStringLiteral("deleteGroup:") + g.id(); },
            [this] { calls << QStringLiteral("createHost"); },
            [this](const VaultHost& h) { calls << QStringLiteral("edit:") + h.id(); },
            [this](const VaultHost& h) { calls << QStringLiteral("delete:") + h.id(); },
            [this](const VaultHost& h) { calls << QStringLiteral("duplicate:") + h.id(); },
        };
        page = new HostsPage(std::move(actions), &window.window);
        // A fixed size gives the tests the same columns and the same number of cards in view on
        // each run.
        page->setGeometry(0, 0, 1280, 900);
        page->show();
        // Lets pending show and layout events run, so that a test starts from a page that is
        // already laid out.
        QCoreApplication::processEvents();
    }

    // The index counts hosts as shown, after filtering and sorting, not as passed to setData. The
    // result is null when the grid has no card for that index, as for a host scrolled out of view.
    // The casts are unchecked and rely on this grid holding host cards.
    HostCardContent* hostCard(qsizetype shownIndex)
    {
        auto* card = static_cast<AppCard*>(page->hostGrid()->cardFor(shownIndex));
        return card ? static_cast<HostCardContent*>(card->child()) : nullptr;
    }
    // Groups keep the order in which they were passed in, unlike hosts: "Prod" stays ahead of
    // "Empty" in the filter test below. Null when there is no card for the index.
    GroupCardContent* groupCard(qsizetype index)
    {
        auto* card = static_cast<AppCard*>(page->groupGrid()->cardFor(index));
        return card ? static_cast<GroupCardContent*>(card->child()) : nullptr;
    }
    // Reads the page's list and not its cards, so it also covers hosts out of view and tests
    // filtering and sorting apart from card binding.
    QStringList shownTitles()
    {
        QStringList titles;
        for (const VaultHost& h : page->shownHosts())
            titles << h.title();
        return titles;
    }
    // Triggers the entry without opening the menu, so no popup has to be handled. The first entry
    // with the label wins. A missing label is a non-fatal failure: the test goes on, and its call
    // log will lack the entry too.
    void chooseFromMenu(IconButton* button, const QString& label)
    {
        for (QAction* action : button->menu()->actions()) {
            if (action->text() == label) {
                action->trigger();
                return;
            }
        }
        ADD_FAILURE() << "no menu entry " << label.toStdString();
    }
};

// All rows run on one page, one after the other, so each also checks that the cards of the row
// before are hidden again.
TEST(HostsPage, StatusCardsFollowLoadingErrorsAndEmptiness)
{
    struct Case
    {
        const char* name;
        // Filled by position: groups, hosts, whether they are loading, the load error, and the id
        // of the group to filter by.
        HostsPageData data;
        // Which of the four status cards should be visible. They can overlap: an error on an empty
        // vault shows both the error and the empty vault card.
        bool error, loading, emptyVault, filterEmpty;
    };
    // An error of blanks and line breaks counts as no error. Loading suppresses both the empty
    // vault and the filter card. In the filter rows the one host is in "g" while the filter asks
    // for "other", so the vault has a host but none is shown.
    const QList<Case> cases{
        {"empty vault", {}, false, false, true, false},
        {"loading with empty lists", {{}, {}, true, {}, {}}, false, true, false, false},
        {"blank error", {{}, {}, false, QStringLiteral(" \n "), {}}, false, false, true, false},
        {"error",
         {{}, {}, false, QStringLiteral("Failed to load hosts/groups: bad"), {}},
         true,
         false,
         true,
         false},
        {"hosts but filter empty",
         {{}, {host("1", "a", QStringLiteral("g"))}, false, {}, QStringLiteral("other")},
         false,
         false,
         false,
         true},
        {"loading hides filter empty",
         {{}, {host("1", "a", QStringLiteral("g"))}, true, {}, QStringLiteral("other")},
         false,
         true,
         false,
         false},
    };
    Page p;
    for (const Case& c : cases) {
        // Adds the row's name to a failure, which would otherwise point at the same line for each
        // row.
        SCOPED_TRACE(c.name);
        p.page->setData(c.data);
        EXPECT_EQ(p.page->errorCard()->isVisible(), c.error);
        EXPECT_EQ(p.page->loadingCard()->isVisible(), c.loading);
        EXPECT_EQ(p.page->emptyVaultCard()->isVisible(), c.emptyVault);
        EXPECT_EQ(p.page->filterEmptyCard()->isVisible(), c.filterEmpty);
        EXPECT_TRUE(p.page->groupGrid()->isVisible()) << "the headers and grids are always there";
        EXPECT_TRUE(p.page->hostGrid()->isVisible());
        // The error is an optional and is dereferenced only for a row that expects the error card,
        // where it holds a text.
        if (c.error) {
            EXPECT_EQ(p.page->errorText()->text(), *c.data.hostsLoadError);
        }
    }
}

// Covers three kinds of filter id: a group that exists, an id that only a host still refers to,
// and an id that nothing refers to.
TEST(HostsPage, GroupFilterTitleChipAndFilterEmptyCard)
{
    Page p;
    const QList<HostGroup> groups{group("g1", "Prod"), group("g2", "Empty")};
    const QList<VaultHost> hosts{host("1", "web", QStringLiteral("g1")), host("2", "db"),
                                 host("3", "ghost", QStringLiteral("deleted"))};

    // "g2" exists but no host is in it, so the title takes the group's name and the filter card
    // says the group is empty.
    p.page->setData({groups, hosts, false, {}, QStringLiteral("g2")});
    EXPECT_EQ(p.page->hostsTitle()->text(), QStringLiteral("Hosts • Empty"));
    EXPECT_TRUE(p.page->allHostsChip()->isVisible());
    EXPECT_TRUE(p.page->filterEmptyCard()->isVisible());
    EXPECT_EQ(p.page->filterEmptyText()->text(), QStringLiteral("No hosts in this group yet."));
    click(p.page->showAllButton());
    click(p.page->allHostsChip());
    // Both controls ask for no group. The callbacks just record the request; the test itself
    // supplies the next filter through setData. The extra parentheses keep the comma inside the
    // braces from splitting the macro's arguments.
    EXPECT_EQ(p.calls, (QStringList{QStringLiteral("select:-"), QStringLiteral("select:-")}));

    // An id that no group has still filters, without a chip or "Show all".
    p.page->setData({groups, hosts, false, {}, QStringLiteral("deleted")});
    EXPECT_EQ(p.page->hostsTitle()->text(), QStringLiteral("Hosts"));
    EXPECT_FALSE(p.page->allHostsChip()->isVisible());
    EXPECT_EQ(p.shownTitles(), QStringList{QStringLiteral("ghost")});
    // Neither a group nor a host has this id, so the card falls back to the general text, as there
    // is no group to speak of.
    p.page->setData({groups, hosts, false, {}, QStringLiteral("missing")});
    EXPECT_EQ(p.page->filterEmptyText()->text(), QStringLiteral("No hosts match the current filter."));
    EXPECT_FALSE(p.page->showAllButton()->isVisible());

    // Without a filter the host of the deleted group is listed as well, which makes three.
    p.page->setData({groups, hosts, false, {}, {}});
    EXPECT_EQ(p.shownTitles().size(), 3);
    EXPECT_EQ(p.groupCard(0)->countLabel()->text(), QStringLiteral("1 Hosts")) << "no singular form";
    EXPECT_EQ(p.groupCard(1)->countLabel()->text(), QStringLiteral("0 Hosts"));
    EXPECT_FALSE(p.groupCard(0)->isSelected());

    p.page->setData({groups, hosts, false, {}, QStringLiteral("g1")});
    EXPECT_TRUE(p.groupCard(0)->isSelected());
    // Selection shows in the icon's colour: the theme's primary colour for the chosen group, the
    // ordinary icon colour for the other.
    EXPECT_EQ(p.groupCard(0)->icon()->currentColor(), AppTheme::of(p.page).colors.primary);
    EXPECT_EQ(p.groupCard(1)->icon()->currentColor(), AppTheme::of(p.page).iconColor());
    EXPECT_EQ(p.groupCard(1)->countLabel()->text(), QStringLiteral("0 Hosts")) << "counts ignore the filter";
}

TEST(HostsPage, SortsByNameAddressAndPopularityBothWays)
{
    Page p;
    // The addresses tell a case-blind order from a plain one: by character code "B.example" would
    // come before "a.example", while ignoring case puts "a.example" first. The popularities 5, 1,
    // 9 and 3 give an order different from both names and addresses.
    const QList<VaultHost> hosts{host("1", "beta", {}, QStringLiteral("B.example"), 5),
                                 host("2", "Alpha", {}, QStringLiteral("c.example"), 1),
                                 host("3", "gamma", {}, QStringLiteral("b.example"), 9),
                                 host("4", "delta", {}, QStringLiteral("a.example"), 3)};
    p.page->setData({{}, hosts, false, {}, {}});
    EXPECT_EQ(p.shownTitles(), (strings({"Alpha", "beta", "delta", "gamma"})));
    EXPECT_EQ(p.page->sortButton()->text(), QStringLiteral("Name"));
    EXPECT_EQ(p.page->directionButton()->toolTip(), QStringLiteral("Ascending"));

    QMenu* menu = p.page->sortButton()->menu();
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions().at(0)->text(), QStringLiteral("Name"));
    menu->actions().at(1)->trigger();
    EXPECT_EQ(p.page->sortButton()->text(), QStringLiteral("Address"));
    // beta and gamma have the same address apart from case, so their order is left open; the test
    // pins the two ends and checks that these two are neighbours.
    const QStringList byAddress = p.shownTitles();
    EXPECT_EQ(byAddress.front(), QStringLiteral("delta"));
    EXPECT_EQ(byAddress.back(), QStringLiteral("Alpha"));
    EXPECT_EQ(
        std::abs(byAddress.indexOf(QStringLiteral("beta")) - byAddress.indexOf(QStringLiteral("gamma"))), 1)
        << "addresses differing in case only sit together";

    // Ascending popularity is 1, 3, 5, 9, hence Alpha, delta, beta, gamma; the direction button
    // then turns exactly this list around.
    menu->actions().at(2)->trigger();
    EXPECT_EQ(p.shownTitles(), (strings({"Alpha", "delta", "beta", "gamma"}))) << "least opened first";
    click(p.page->directionButton());
    EXPECT_EQ(p.page->directionButton()->toolTip(), QStringLiteral("Descending"));
    EXPECT_EQ(p.shownTitles(), (strings({"gamma", "beta", "delta", "Alpha"})));
    EXPECT_EQ(p.hostCard(0)->titleLabel()->text(), QStringLiteral("gamma")) << "the cards follow the order";

    // The sort option and direction belong to the page and not to the data, so passing the same
    // hosts again must not reset them.
    p.page->setData({{}, hosts, false, {}, {}});
    EXPECT_EQ(p.page->sortOption(), HostSortOption::Popularity) << "the choice survives new data";
    EXPECT_FALSE(p.page->ascending());
}

TEST(HostsPage, CardsShowTheHostAndCallTheOperations)
{
    Page p;
    // A title with markup and a subtitle of blanks: the first must not be rendered as rich text,
    // the second must not leave a dangling separator after the address.
    VaultHost web({.id = QStringLiteral("w"),
                   .groupId = QStringLiteral("g1"),
                   .title = QStringLiteral("<b>web</b>"),
                   .subtitle = QStringLiteral("   "),
                   .os = HostOs::Windows,
                   .host = QStringLiteral("10.0.0.1"),
                   .port = 2222});
    VaultHost db({.id = QStringLiteral("d"),
                  .title = QStringLiteral("db"),
                  .subtitle = QStringLiteral(" main "),
                  .host = QStringLiteral("db.local"),
                  .port = 5432,
                  .tags = {HostTag(QStringLiteral("prod"), 0xFFF44336)}});
    VaultHost v6({.id = QStringLiteral("v"),
                  .title = QStringLiteral("v6"),
                  .host = QStringLiteral("::1"),
                  .port = 59585});
    // By name the title starting with "<" comes first, then db, then v6, so the card indexes match
    // the order of this list.
    p.page->setData({{group("g1", "Prod")}, {web, db, v6}, false, {}, {}});
    HostCardContent* webCard = p.hostCard(0);
    ASSERT_NE(webCard, nullptr);
    EXPECT_EQ(webCard->titleLabel()->text(), QStringLiteral("<b>web</b>")) << "plain text";
    // Qt can render a tooltip as rich text, so the title has to be escaped there. Parsing the
    // tooltip as HTML gives back what the user reads; an unescaped title would come out as just
    // "web".
    QTextDocument tip;
    tip.setHtml(webCard->titleLabel()->toolTip());
    EXPECT_EQ(tip.toPlainText(), QStringLiteral("<b>web</b>")) << "the tooltip shows the markup as text";
    EXPECT_EQ(webCard->addressLabel()->text(), QStringLiteral("10.0.0.1:2222"))
        << "a blank subtitle adds nothing";
    EXPECT_EQ(webCard->osIcon()->icon(), AppIcons::osWindowsIcon);
    EXPECT_FALSE(webCard->tagStrip()->isVisible());
    HostCardContent* dbCard = p.hostCard(1);
    // The subtitle " main " is trimmed before it is joined to the address.
    EXPECT_EQ(dbCard->addressLabel()->text(), QStringLiteral("db.local:5432 • main"));
    EXPECT_TRUE(dbCard->tagStrip()->isVisible());
    EXPECT_EQ(p.hostCard(2)->addressLabel()->text(), QStringLiteral("[::1]:59585"))
        << "an IPv6 address in brackets";

    // A click on a host card opens the host, while the same click on a group card further down
    // selects the group.
    QTest::mouseClick(p.page->hostGrid()->cardFor(1), Qt::LeftButton, {}, QPoint(30, 40));
    p.chooseFromMenu(webCard->menuButton(), QStringLiteral("Edit"));
    p.chooseFromMenu(webCard->menuButton(), QStringLiteral("Duplicate"));
    p.chooseFromMenu(dbCard->menuButton(), QStringLiteral("Delete"));
    EXPECT_EQ(webCard->menuButton()->toolTip(), QStringLiteral("Host actions"));
    QTest::mouseClick(p.page->groupGrid()->cardFor(0), Qt::LeftButton, {}, QPoint(30, 40));
    p.chooseFromMenu(p.groupCard(0)->menuButton(), QStringLiteral("Edit"));
    p.chooseFromMenu(p.groupCard(0)->menuButton(), QStringLiteral("Delete"));
    click(control<QToolButton>(p.page, QStringLiteral("New group")));
    click(control<QToolButton>(p.page, QStringLiteral("New host")));
    // Comparing the complete log also shows that no action fired twice or set off a second
    // callback, such as a menu entry that opens the host as well.
    EXPECT_EQ(p.calls, (strings({"open:d", "edit:w", "duplicate:w", "delete:d", "select:g1", "renameGroup:g1",
                                 "deleteGroup:g1", "createGroup", "createHost"})));
}

// The open menu takes the mouse, so no card hears the pointer leave; once it closes with the
// pointer elsewhere, neither the card nor its menu button may keep the hovered look.
TEST(HostsPage, ACardMenuLeavesNoHoveredCardBehind)
{
    Page p;
    VaultHost web(
        {.id = QStringLiteral("w"), .title = QStringLiteral("web"), .host = QStringLiteral("10.0.0.1")});
    VaultHost db(
        {.id = QStringLiteral("d"), .title = QStringLiteral("db"), .host = QStringLiteral("db.local")});
    p.page->setData({{}, {web, db}, false, {}, {}});
    QWidget* card = p.page->hostGrid()->cardFor(0);
    IconButton* button = p.hostCard(0)->menuButton();
    ASSERT_TRUE(card && button);
    // A point near the left edge, halfway down, used as the sample for the card's background.
    const QPoint spot(6, card->height() / 2);
    // Renders the card and reads one pixel, so the test judges what is painted and not just the
    // hover flags.
    auto shade = [&] { return card->grab().toImage().pixelColor(spot); };
    // Has to be taken before the hover is faked, as it is the reference for the end of the test.
    const QColor resting = shade();

    // The pointer comes over the card and its menu button, as Qt reports it.
    for (QWidget* w : {card, static_cast<QWidget*>(button)}) {
        // The events are made by hand, so the test does not depend on where the real pointer is.
        // The under-mouse attribute has to be set as well, because sending an enter event directly
        // does not set it.
        const QPointF local = w->rect().center();
        QEnterEvent enter(local, local, w->mapToGlobal(local));
        w->setAttribute(Qt::WA_UnderMouse, true);
        QCoreApplication::sendEvent(w, &enter);
    }
    // Without this check the final comparison would also pass for a card that is not shaded on
    // hover at all.
    ASSERT_NE(shade(), resting) << "a hovered card is shaded";

    QMenu* menu = button->menu();
    // popup() returns at once, whereas exec() would block here until the menu closed.
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    ASSERT_TRUE(test::waitUntil([&] { return menu->isVisible(); }));
    // The pointer has to be away from the card before the menu hides, since where it is at that
    // moment decides whether the hover should end.
    QCursor::setPos(p.window.window.mapToGlobal(QPoint(-500, -500)));
    menu->hide();
    // The hover state may be cleared in a later pass of the event loop, so the test waits for it
    // before it samples the colour.
    EXPECT_TRUE(test::waitUntil([&] { return !button->underMouse() && !card->underMouse(); }));
    EXPECT_EQ(shade(), resting);
    EXPECT_FALSE(button->isDown());
}

TEST(HostsPage, GridColumnsFollowTheWidth)
{
    Page p;
    struct Case
    {
        int width;
        int groupColumns;
        int hostColumns;
    };
    // Most widths sit on either side of a switch: 1500 and 1499 for groups going from 6 to 4, 980
    // and 979 for hosts from 3 to 2, 640 and 639 for hosts from 2 to 1, 520 and 519 for groups
    // from 3 to 1.
    for (const Case c :
         {Case{1500, 6, 3}, Case{1499, 4, 3}, Case{1100, 4, 3}, Case{980, 3, 3}, Case{979, 3, 2},
          Case{640, 3, 2}, Case{639, 3, 1}, Case{520, 3, 1}, Case{519, 1, 1}}) {
        EXPECT_EQ(p.page->groupGrid()->columnsFor(c.width), c.groupColumns) << c.width;
        EXPECT_EQ(p.page->hostGrid()->columnsFor(c.width), c.hostColumns) << c.width;
    }
}

TEST(HostsPage, TenThousandHostsBuildOnlyTheCardsInView)
{
    Page p;
    QList<VaultHost> hosts;
    // The numbers are padded to five digits so that name order equals number order; as plain text,
    // "host-10" would sort before "host-2". This makes shown index 9999 the host "host-09999".
    for (int i = 0; i < 10000; ++i)
        hosts.append(host(QString::number(i), QStringLiteral("host-%1").arg(i, 5, 10, QLatin1Char('0'))));
    p.page->setData({{}, hosts, false, {}, {}});
    QCoreApplication::processEvents();
    CardGrid* grid = p.page->hostGrid();
    // Division rounded up, so a partly filled last row counts. With 3 columns, (10000 + 2) / 3
    // gives 3334 rows, and the height is 3334 cards of 80 plus 3333 gaps. The grid takes its full
    // height even though few cards exist.
    const int rows = (10000 + grid->columns() - 1) / grid->columns();
    EXPECT_EQ(grid->height(), rows * 80 + (rows - 1) * CardGrid::spacing);
    const QList<qsizetype> first = grid->boundItems();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_LT(first.size(), 60);
    EXPECT_EQ(first.front(), 0);

    // Scroll to the end: the last hosts get cards, the first ones lose theirs.
    QScrollBar* bar = p.page->scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    // Holds the indexes that have a card now. Both ends are checked: the last host is bound, and
    // the first has given up its card.
    const QList<qsizetype> last = grid->boundItems();
    EXPECT_LT(last.size(), 60);
    EXPECT_EQ(last.back(), 9999);
    EXPECT_EQ(p.hostCard(9999)->titleLabel()->text(), QStringLiteral("host-09999"));
    EXPECT_EQ(grid->cardFor(0), nullptr);
    // Counts child widgets, so hidden spare cards are included; building new cards on scrolling
    // without reusing old ones would push this number up.
    EXPECT_LT(grid->findChildren<AppCard*>().size(), 120) << "cards are reused, not piled up";
}

// While the hosts load, the grids make and style a screenful of cards in the idle passes of the
// event loop, all hidden; the hosts that arrive are bound to those cards, not to new ones. A page
// whose hosts have loaded makes none ahead.
TEST(HostsPage, CardsForTheFirstScreenAreMadeWhileTheHostsLoad)
{
    // One call may return before the idle work is done, since cards are made over several passes;
    // many passes give it time to finish.
    const auto spin = [] {
        for (int i = 0; i < 500; ++i)
            QCoreApplication::processEvents();
    };
    Page loaded;
    // Empty but not loading: nothing is on its way, so no cards should be prepared.
    loaded.page->setData({{}, {}, false, {}, {}});
    spin();
    EXPECT_TRUE(loaded.page->hostGrid()->findChildren<AppCard*>().isEmpty());

    Page p;
    p.page->setData({{}, {}, true, {}, {}});
    spin();
    // Goes by parentage and not by visibility, so it finds the hidden cards made ahead as well.
    const auto gridCards = [&p] {
        return p.page->groupGrid()->findChildren<AppCard*>() + p.page->hostGrid()->findChildren<AppCard*>();
    };
    const QList<AppCard*> made = gridCards();
    ASSERT_FALSE(made.isEmpty());
    EXPECT_LT(made.size(), 120);
    for (AppCard* card : made)
        EXPECT_FALSE(card->isVisible());
    // The prepared cards stand for no host yet; binding happens when the data arrives.
    EXPECT_TRUE(p.page->hostGrid()->boundItems().isEmpty());

    QList<VaultHost> hosts;
    for (int i = 0; i < 1000; ++i)
        hosts.append(host(QString::number(i), QStringLiteral("host-%1").arg(i)));
    p.page->setData({{group("g1", "Group 1")}, hosts, false, {}, {}});
    QCoreApplication::processEvents();
    // An equal count means that the arriving group and hosts neither added cards nor threw any
    // away, although there are far more hosts than fit on a screen.
    EXPECT_EQ(gridCards().size(), made.size()) << "the cards made ahead are used";
    ASSERT_NE(p.groupCard(0), nullptr);
    EXPECT_TRUE(p.page->groupGrid()->cardFor(0)->isVisible());
    ASSERT_NE(p.hostCard(0), nullptr);
    EXPECT_EQ(p.hostCard(0)->titleLabel()->text(), QStringLiteral("host-0"));
    EXPECT_TRUE(p.page->hostGrid()->cardFor(0)->isVisible());
}

TEST(HostTagStrip, ArrowsShowOnlyWhileTheRowCanScrollThatWay)
{
    test::TestWindow window;
    auto* strip = new HostTagStrip(&window.window);
    strip->setGeometry(10, 10, 200, HostTagStrip::stripHeight);
    strip->show();
    strip->setTags({HostTag(QStringLiteral("a")), HostTag(QStringLiteral("b"))});
    // The scroll range depends on the laid-out width of the chips, so events have to run after
    // setTags before it is read.
    QCoreApplication::processEvents();
    EXPECT_FALSE(strip->canScrollLeft());
    EXPECT_FALSE(strip->canScrollRight());
    EXPECT_FALSE(strip->rightArrow()->isVisible());

    // Thirty chips cannot fit in a strip 200 wide, so at offset 0 only the way to the right is
    // open.
    QList<HostTag> many;
    for (int i = 0; i < 30; ++i)
        many.append(HostTag(QStringLiteral("tag-%1").arg(i), 0xFF2196F3));
    strip->setTags(many);
    QCoreApplication::processEvents();
    EXPECT_FALSE(strip->canScrollLeft());
    EXPECT_TRUE(strip->canScrollRight());
    EXPECT_FALSE(strip->leftArrow()->isVisible());
    EXPECT_TRUE(strip->rightArrow()->isVisible());

    click(strip->rightArrow());
    // The offset reaches its new value through the event loop, hence the wait; from 0, one press
    // moves exactly one step.
    ASSERT_TRUE(test::waitUntil([&] { return strip->scrollOffset() == HostTagStrip::scrollStep; }));
    EXPECT_TRUE(strip->canScrollLeft());
    EXPECT_TRUE(strip->leftArrow()->isVisible());

    // Near the end a press stops exactly at the end, and the right arrow goes.
    while (strip->canScrollRight()) {
        // Each round waits for its target and a timeout ends the test, so a strip that stops
        // moving cannot keep the loop going forever.
        click(strip->rightArrow());
        // Taken from the offset just after the press, before the scroll has moved on. With a step
        // of 100 and an end at 250, an offset of 100 leads to 200 and then to 250, not 300.
        const int target = qMin(strip->maxScrollOffset(), strip->scrollOffset() + HostTagStrip::scrollStep);
        ASSERT_TRUE(test::waitUntil([&] { return strip->scrollOffset() == target; }));
    }
    EXPECT_EQ(strip->scrollOffset(), strip->maxScrollOffset());
    EXPECT_FALSE(strip->rightArrow()->isVisible());
    click(strip->leftArrow());
    // The way back is a full step from the end, which is at least one step long, as the first
    // press already covered one.
    ASSERT_TRUE(test::waitUntil(
        [&] { return strip->scrollOffset() == strip->maxScrollOffset() - HostTagStrip::scrollStep; }));
}

TEST(HostTagStrip, HostCardPartsTakeTheirLookFromTheThemeSheet)
{
    test::TestWindow window;
    QList<HostTag> many;
    for (int i = 0; i < 30; ++i)
        many.append(HostTag(QStringLiteral("tag-%1").arg(i), 0xFF2196F3));
    // Nothing is chosen from the menu in this test, so the callback can be empty.
    auto* content = new HostCardContent([](const VaultHost&, const QString&) {});
    content->bind(VaultHost({.id = QStringLiteral("1"), .title = QStringLiteral("web"), .tags = many}));
    auto* card = new AppCard(
        content, [] {}, std::nullopt, &window.window);
    card->setGeometry(10, 10, 320, 80);
    card->show();
    // A reference with the same icon as the card's menu button but no menu, for the pixel
    // comparison below.
    auto* plain = new IconButton(AppIcons::actionsIcon, QStringLiteral("Plain"), &window.window);
    plain->move(400, 10);
    plain->show();
    QCoreApplication::processEvents();
    // The right arrow is shown only while the row can scroll that way, and its picture is examined
    // below.
    ASSERT_TRUE(content->tagStrip()->canScrollRight());

    // A sheet of their own would restyle every card once more when the first screen is built.
    const QList<QWidget*> parts = card->findChildren<QWidget*>();
    for (const QWidget* part : parts)
        EXPECT_TRUE(part->styleSheet().isEmpty()) << part->metaObject()->className();
    // The menu button draws no menu arrow: it looks like an icon button without a menu.
    EXPECT_EQ(content->menuButton()->size(), plain->size());
    // Compares the rendered pixels, so a menu arrow drawn over the icon would be noticed even
    // where the sizes agree.
    EXPECT_EQ(content->menuButton()->grab().toImage(), plain->grab().toImage());
    // The arrows are square tiles of the card's colour, slightly see-through, over the chips.
    const AppTheme theme = AppTheme::of(card);
    const QImage arrow = content->tagStrip()->rightArrow()->grab().toImage();
    const QColor fill = theme.colors.surfaceContainerHighest;
    // Two opposite corners are sampled because rounded ones would be left transparent or blended
    // there.
    for (const QPoint corner : {QPoint(0, 0), QPoint(arrow.width() - 1, arrow.height() - 1)}) {
        const QColor pixel = arrow.pixelColor(corner);
        // The small tolerance allows for rounding when a see-through colour is read back from a
        // picture.
        EXPECT_NEAR(pixel.red(), fill.red(), 2);
        EXPECT_NEAR(pixel.green(), fill.green(), 2);
        EXPECT_NEAR(pixel.blue(), fill.blue(), 2);
        // Full opacity is 255, so this asks for a nearly solid tile without fixing its exact
        // value.
        EXPECT_GT(pixel.alpha(), 200);
    }
}

} // namespace
} // namespace velkor
