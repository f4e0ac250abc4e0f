/*
 * Checks the text formatting of host statistics without a window, then the tab strip, toolbar,
 * theme menu and terminal of a workspace view. The WorkspaceWidgets fixture ties one state to one
 * view: open() changes the state and the view follows, while clicks on the view are read back from
 * the state or the recorded log. Tests call show() first, since visibility, geometry and focus
 * depend on an exposed window. Layout, menus and dialogs can settle later, so those checks poll
 * with waitUntil.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include "core/theme/TerminalThemePreset.h"
#include "platform/terminal/Terminal.h"
#include "platform/terminal/TerminalView.h"
#include "sessions/HostStatsBar.h"
#include "sessions/SessionTabStrip.h"
#include "sessions/SessionToolbar.h"
#include "sessions/SessionView.h"
#include "sessions/TabOnlyKinds.h"
#include "sessions/TerminalThemeMenu.h"
#include "sessions/WorkspaceState.h"
#include "sessions/WorkspaceTestEnvironment.h"
#include "sessions/WorkspaceView.h"
#include "widgets/AppCard.h"
#include "widgets/ConfirmDialog.h"
#include "widgets/FormatBytes.h"
#include "widgets/SnackBar.h"

// The workspace's widgets, driven by real mouse and keyboard events, offscreen.

namespace velkor::test {
namespace {

TEST(HostStatsFormat, UptimePercentAndBytes)
{
    // Two units at most are shown, and smaller ones are cut off, not rounded: 90061 s is 1 day, 1
    // hour, 1 minute and 1 second, shown as "1d 1h". A negative uptime counts as zero.
    const std::pair<qint64, const char*> uptimes[] = {{0, "0m"},        {59, "0m"},      {60, "1m"},
                                                      {3600, "1h 0m"},  {3661, "1h 1m"}, {86400, "1d 0h"},
                                                      {90061, "1d 1h"}, {-5, "0m"}};
    for (const auto& [seconds, text] : uptimes)
        EXPECT_EQ(formatUptime(seconds), QString::fromLatin1(text)) << seconds;
    // Halves round away from zero, so 12.5 gives 13 and -2.5 gives -3. NaN and infinity fall back
    // to 0%, but finite negative values keep their sign.
    const std::pair<double, const char*> percents[] = {{12.5, "13%"},        {0.4, "0%"},      {99.6, "100%"},
                                                       {std::nan(""), "0%"}, {INFINITY, "0%"}, {-2.5, "-3%"}};
    for (const auto& [value, text] : percents)
        EXPECT_EQ(formatPercent(value), QString::fromLatin1(text)) << value;
    // Scaled values keep three significant digits: 1.00, 10.0, 100. The unit is chosen before
    // rounding, so 1048575 bytes, just under 1 MB, reads "1024 KB". TB is the largest unit, which
    // leaves 1024 to the fifth power at "1024 TB". Negative sizes read as zero.
    const std::pair<qint64, const char*> bytes[] = {{0, "0 B"},
                                                    {-5, "0 B"},
                                                    {512, "512 B"},
                                                    {1023, "1023 B"},
                                                    {1024, "1.00 KB"},
                                                    {1536, "1.50 KB"},
                                                    {10240, "10.0 KB"},
                                                    {102400, "100 KB"},
                                                    {1048575, "1024 KB"},
                                                    {1048576, "1.00 MB"},
                                                    {1024LL * 1024 * 1024 * 1024 * 1024, "1024 TB"}};
    for (const auto& [value, text] : bytes)
        EXPECT_EQ(formatBytes(value), QString::fromLatin1(text)) << value;
}

TEST(HostStatsChips, ChipsInOrderWithTheirFallbacks)
{
    HostStats s;
    s.hostname = QStringLiteral("box");
    s.os = QStringLiteral("  Debian 12 ");
    s.cpuPercent = 12.5;
    s.memUsedBytes = 512LL * 1024 * 1024;
    s.memTotalBytes = 2048LL * 1024 * 1024;
    s.uptimeSeconds = 3661;
    s.diskUsedBytes = 10240;
    s.diskTotalBytes = 102400;
    // The OS name is trimmed, and the shares come from used over total: 512 MB of 2048 MB is 25%,
    // 10240 of 102400 bytes is 10%.
    EXPECT_EQ(HostStatsBar::chipTextsFor(s),
              (QStringList{QStringLiteral("OS Debian 12"), QStringLiteral("Host box"),
                           QStringLiteral("CPU 13%"), QStringLiteral("RAM 512 MB/2.00 GB (25%)"),
                           QStringLiteral("Uptime 1h 1m"), QStringLiteral("Disk 10.0 KB/100 KB (10%)")}));

    HostStats bare;
    bare.hostname = QStringLiteral("  ");
    bare.memUsedBytes = 100; // no total: no share
    const QStringList chips = HostStatsBar::chipTextsFor(bare);
    // A missing OS drops its chip, leaving five where the full sample had six, while a blank host
    // name keeps its chip with a dash. RAM therefore moves to index 2, after Host and CPU. Its
    // zero total must give 0%, not a division by zero.
    ASSERT_EQ(chips.size(), 5);
    EXPECT_EQ(chips.first(), QStringLiteral("Host —"));
    EXPECT_EQ(chips.at(2), QStringLiteral("RAM 100 B/0 B (0%)"));
}

TEST(HostStatsChips, ChipsWrapWhenTheWidthRunsOut)
{
    HostStatsBar bar;
    HostStats s;
    s.hostname = QStringLiteral("a-rather-long-host-name.example.org");
    bar.setStats(s);
    // 4000 px is meant to hold the chips in one row, which makes this height the unit for the
    // comparison. At 160 px the bar must grow to more than twice that, so a single extra row
    // without spacing would not be enough.
    const int wide = bar.heightForWidth(4000);
    const int narrow = bar.heightForWidth(160);
    EXPECT_GT(wide, 0);
    EXPECT_GT(narrow, 2 * wide);
}

// Sessions here exist for their tabs and terminals, with no connection behind them. Each member
// depends on the one declared before it (lib, env, state, view), so the view is destroyed first
// and never outlives the state it shows.
class WorkspaceWidgets : public ::testing::Test
{
protected:
    VaultHost host(const QString& title, ConnectionKind kind)
    {
        VaultHost::Fields f;
        f.id = title;
        f.title = title;
        f.kind = kind;
        f.host = QStringLiteral("127.0.0.1");
        f.port = 1; // nothing listens: telnet and ssh sessions fail on their own
        f.username = QStringLiteral("me");
        return VaultHost(f);
    }

    // Takes the session from the end of the list, where a new one is placed. Opening also makes it
    // the active session, which the tests rely on when they look at the toolbar or terminal right
    // afterwards.
    WorkspaceState::SessionPtr open(const QString& title, ConnectionKind kind)
    {
        await(state.connectNewSession(host(title, kind)));
        return state.sessions().last();
    }

    NativeLib lib; // never initialised: no native side
    WorkspaceTestEnvironment env{lib};
    WorkspaceState state{env, tabOnlyKinds()};
    WorkspaceView view{state};

    // The fixed size is part of the tests: 900 px is narrow enough for fourteen tabs to overflow,
    // yet wide enough to tell the right half of the toolbar from the left. It returns void because
    // ASSERT_TRUE requires that.
    void show()
    {
        view.resize(900, 600);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
};

TEST_F(WorkspaceWidgets, EmptyWorkspace)
{
    show();
    EXPECT_TRUE(view.tabStrip()->emptyLabel()->isVisible());
    EXPECT_EQ(view.tabStrip()->emptyLabel()->text(), QStringLiteral("No open sessions"));
    EXPECT_EQ(view.sessionView()->messageText(), QStringLiteral("No session selected"));
}

TEST_F(WorkspaceWidgets, TabsSelectAndCloseByMouse)
{
    show();
    open(QStringLiteral("One"), ConnectionKind::Sftp);
    open(QStringLiteral("Two"), ConnectionKind::Telnet);
    open(QStringLiteral("Three"), ConnectionKind::Sftp);
    QList<SessionTab*> tabs = view.tabStrip()->tabs();
    ASSERT_EQ(tabs.size(), 3);
    EXPECT_EQ(tabs[0]->label(), QStringLiteral("One"));
    EXPECT_TRUE(tabs[2]->isSelected());
    EXPECT_FALSE(view.tabStrip()->emptyLabel()->isVisible());

    // Clicks 10 px from the left edge, at half height, to hit the tab itself and stay clear of its
    // close button.
    QTest::mouseClick(tabs[1], Qt::LeftButton, {}, QPoint(10, tabs[1]->height() / 2));
    EXPECT_EQ(state.activeSessionIndex(), 1);
    // The list is read again after the selection changes, because the strip may replace its tab
    // widgets and leave the old pointers dangling.
    tabs = view.tabStrip()->tabs();
    EXPECT_TRUE(tabs[1]->isSelected());
    // Compares terminal objects, not their text, so the view must really have switched to the
    // second session.
    EXPECT_EQ(view.sessionView()->terminalView()->terminal(), state.sessions()[1]->terminal());

    // A double tap on a single session's tab offers no rename.
    QTest::mouseDClick(tabs[1], Qt::LeftButton, {}, QPoint(10, tabs[1]->height() / 2));
    EXPECT_FALSE(view.tabStrip()->editingGroupId());

    // The closed tab is the active one, at index 1 of three. "Three" moves from index 2 to 1 and
    // becomes active without a click; it is an SFTP session, so the view shows a message in place
    // of a terminal.
    QTest::mouseClick(tabs[1]->closeButton(), Qt::LeftButton);
    ASSERT_EQ(state.sessions().size(), 2);
    EXPECT_TRUE(env.hasLog(QStringLiteral("Telnet session closed by user: me@127.0.0.1:1 (Two).")));
    tabs = view.tabStrip()->tabs();
    ASSERT_EQ(tabs.size(), 2);
    EXPECT_EQ(tabs[1]->label(), QStringLiteral("Three"));
    EXPECT_TRUE(tabs[1]->isSelected()); // the index stays, now naming the tab after the closed one
    EXPECT_EQ(view.sessionView()->messageText(), QStringLiteral("Session is not a terminal session"));
}

TEST_F(WorkspaceWidgets, AnOverflowingTabStripKeepsEveryTabAndItsCloseButtonReachable)
{
    show();
    for (int i = 0; i < 14; ++i)
        open(QStringLiteral("Session number %1").arg(i), ConnectionKind::Sftp);
    QCoreApplication::processEvents();
    SessionTabStrip* strip = view.tabStrip();
    // The scroll range is computed by the layout, which may still be pending after the tabs are
    // added. A maximum above zero is the sign that the tabs are wider than the viewport.
    ASSERT_TRUE(waitUntil([&] { return strip->horizontalScrollBar()->maximum() > 0; }, 3000))
        << strip->widget()->minimumSizeHint().width() << " in " << strip->viewport()->width();
    // The scroll bar stays hidden but still holds the range and position; the arrows and the wheel
    // move the strip through it.
    EXPECT_FALSE(strip->horizontalScrollBar()->isVisible());
    ASSERT_TRUE(strip->scrollRightButton()->isVisible());
    // Maps the widget's rectangle into viewport coordinates and requires all of it to fit, so a
    // tab cut off at either edge counts as out of view.
    const auto wholeInView = [&](QWidget* w) {
        const QRect inViewport(w->mapTo(strip->viewport(), QPoint()), w->size());
        return strip->viewport()->rect().contains(inViewport);
    };
    // The newest tab is active and scrolled into view, its close button whole.
    QList<SessionTab*> tabs = strip->tabs();
    ASSERT_TRUE(waitUntil([&] { return wholeInView(tabs.last()->closeButton()); }, 3000));
    EXPECT_TRUE(wholeInView(tabs.last()));

    // The left arrow walks back to the first tab, which a click then selects.
    EXPECT_TRUE(strip->scrollLeftButton()->isEnabled());
    // The arrow disables itself at the left end, which is what ends this loop; each click
    // therefore has to move the strip or reach that end.
    while (strip->scrollLeftButton()->isEnabled())
        QTest::mouseClick(strip->scrollLeftButton(), Qt::LeftButton);
    EXPECT_TRUE(wholeInView(tabs.first()));
    EXPECT_FALSE(strip->scrollLeftButton()->isEnabled());
    QTest::mouseClick(tabs.first(), Qt::LeftButton, {}, QPoint(10, tabs.first()->height() / 2));
    EXPECT_EQ(state.activeSessionIndex(), 0);

    // The wheel scrolls the strip sideways.
    const int before = strip->horizontalScrollBar()->value();
    // One wheel notch towards the user: a vertical angle delta of -120 and no pixel delta. It must
    // raise the horizontal value, so the strip has to turn vertical movement into sideways
    // movement. The strip is at its left end here, with room to move.
    QWheelEvent wheel(QPointF(50, 10), strip->mapToGlobal(QPointF(50, 10)), {}, QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(strip->viewport(), &wheel);
    EXPECT_GT(strip->horizontalScrollBar()->value(), before);
}

TEST_F(WorkspaceWidgets, AStatisticsSampleKeepsTheTabsAndAChangeOfWhatTheyShowRemakesThem)
{
    show();
    auto ssh = open(QStringLiteral("Shell"), ConnectionKind::Ssh);
    open(QStringLiteral("Other"), ConnectionKind::Telnet);
    const QList<SessionTab*> before = view.tabStrip()->tabs();
    ASSERT_EQ(before.size(), 2);
    // A QPointer turns null when its widget is deleted, so a replaced tab can be detected without
    // touching freed memory.
    const QPointer<SessionTab> first(before[0]);
    HostStats sample;
    sample.hostname = QStringLiteral("box");
    sample.cpuPercent = 40;
    state.update([&] { ssh->setHostStats(sample); });
    // Widgets released with deleteLater() stay alive until their deferred delete event is handled.
    // Forcing it here makes a rebuilt strip show up as a null pointer instead of passing by luck
    // of timing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The same widgets: a tab under the mouse keeps its hover while samples arrive.
    ASSERT_TRUE(first);
    EXPECT_EQ(view.tabStrip()->tabs(), before);

    // before[0] may still be used, since the checks above proved that the sample left it alive.
    // The selection change may remake the tabs, so the results are read from a fresh list.
    QTest::mouseClick(before[0], Qt::LeftButton, {}, QPoint(10, before[0]->height() / 2));
    const QList<SessionTab*> after = view.tabStrip()->tabs();
    ASSERT_EQ(after.size(), 2);
    EXPECT_TRUE(after[0]->isSelected());
    EXPECT_FALSE(after[1]->isSelected());
}

TEST_F(WorkspaceWidgets, ToolbarOffersSplitOnlyForSshAndStatsOnlyWithContent)
{
    show();
    auto ssh = open(QStringLiteral("Shell"), ConnectionKind::Ssh);
    SessionToolbar* toolbar = view.sessionView()->toolbar();
    EXPECT_TRUE(toolbar->splitButton()->isVisible());
    EXPECT_TRUE(toolbar->styleButton()->isVisible());
    EXPECT_FALSE(toolbar->statsBar()->isVisible());
    // Without statistics the buttons keep their own width at the right end of the row.
    QCoreApplication::processEvents();
    // A button stretched by the layout would be wider than its size hint; one pushed left would
    // fall in the first half of the row.
    EXPECT_EQ(toolbar->styleButton()->width(), toolbar->styleButton()->sizeHint().width());
    EXPECT_GT(toolbar->splitButton()->x(), toolbar->width() / 2);

    // A default sample has nothing worth showing, so the bar stays hidden even though statistics
    // were set. A host name alone is enough to bring it up.
    HostStats zeros;
    state.update([&] { ssh->setHostStats(zeros); });
    EXPECT_FALSE(toolbar->statsBar()->isVisible());
    HostStats named;
    named.hostname = QStringLiteral("box");
    state.update([&] { ssh->setHostStats(named); });
    EXPECT_TRUE(toolbar->statsBar()->isVisible());
    EXPECT_EQ(toolbar->statsBar()->chipTexts().first(), QStringLiteral("Host box"));
    // With no preset id the lookup falls back to the default theme. The card and the terminal view
    // must both use its background, or the padding around the text would stand out in another
    // colour; full alpha keeps what lies behind from showing through.
    const QColor terminalBackground =
        QColor::fromRgba(terminalThemePresetById(std::nullopt).scheme.background);
    EXPECT_EQ(terminalBackground.alpha(), 255);
    EXPECT_EQ(view.sessionView()->card()->fillColor(), terminalBackground);
    EXPECT_EQ(view.sessionView()->terminalView()->colors().background, terminalBackground);

    // The new telnet session becomes active, so the same toolbar now serves it. The SSH session
    // still has its statistics, but they must not carry over to a session without any.
    open(QStringLiteral("Old router"), ConnectionKind::Telnet);
    EXPECT_FALSE(toolbar->splitButton()->isVisible());
    EXPECT_FALSE(toolbar->folderButton()->isVisible());
    EXPECT_FALSE(toolbar->statsBar()->isVisible());
    EXPECT_TRUE(toolbar->styleButton()->isVisible());
}

TEST_F(WorkspaceWidgets, StyleMenuChoosesAPreset)
{
    show();
    open(QStringLiteral("Shell"), ConnectionKind::Ssh);
    QString chosen;
    view.setOnSelectTerminalTheme([&](const QString& id) { chosen = id; });
    QTest::mouseClick(view.sessionView()->toolbar()->styleButton(), Qt::LeftButton);
    QMenu* menu = nullptr;
    // A popup menu is a window of its own, so it is searched for among the application's top-level
    // widgets and not under the view.
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible())
                menu = m;
        return menu != nullptr;
    }));
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 7);
    EXPECT_EQ(actions.first()->text(), QStringLiteral("Default"));
    EXPECT_TRUE(actions.first()->isChecked());
    // Rows of 48 px: the check column, 8 px, the name; only the current preset's check is drawn.
    auto* themes = qobject_cast<TerminalThemeMenu*>(menu);
    ASSERT_NE(themes, nullptr);
    // One image of the whole menu serves all rows. Widget coordinates are used directly as pixel
    // positions in it, which assumes a device pixel ratio of 1.
    const QImage shot = themes->grab().toImage();
    // Something is drawn in the check column when it differs from the row's own background.
    const auto marked = [&](QAction* action) {
        const QRect area = themes->checkRect(action);
        const QRect row = themes->actionGeometry(action);
        // The reference colour is taken 2 px from the row's right end at half height, away from
        // the check and the name. Taking it from the same row keeps a highlighted row from being
        // mistaken for a drawn check.
        const QColor back = shot.pixelColor(row.right() - 2, row.center().y());
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (shot.pixelColor(x, y) != back)
                    return true;
        return false;
    };
    for (QAction* action : actions) {
        EXPECT_EQ(themes->actionGeometry(action).height(), 48) << action->text().toStdString();
        EXPECT_EQ(themes->checkRect(action).size(), QSize(18, 18));
        // QRect::right() is the last pixel inside the rectangle, so 1 is added before the 8 px
        // gap. A check column starting at x = 10 and 18 px wide has right() at 27, and its name
        // starts at 36.
        EXPECT_EQ(themes->nameRect(action).left(), themes->checkRect(action).right() + 1 + 8);
        EXPECT_EQ(themes->shownName(action), action->text()) << "the names fit the window";
        EXPECT_EQ(marked(action), action == actions.first()) << action->text().toStdString();
    }
    // Action 2 must deliver the id of preset 2, which ties the menu's order to that of the preset
    // list. Triggering an action from code doesn't close the menu, hence the explicit close below.
    actions.at(2)->trigger();
    EXPECT_EQ(chosen, terminalThemePresets()[2].idText());
    menu->close();
}

// Polls until a visible menu is found and returns it, or null when the wait runs out. The result
// of the wait is not used, so callers have to check the pointer before sending keys to it. With
// several menus open, the last one in the list wins.
QMenu* openMenu()
{
    QMenu* menu = nullptr;
    waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible())
                menu = m;
        return menu != nullptr;
    });
    return menu;
}

TEST(TerminalThemeMenuRows, ANameTooLongForTheMenuIsElided)
{
    TerminalThemeMenu menu;
    QAction* longName = menu.addAction(QStringLiteral("A preset with a name far too long for a narrow menu"));
    QAction* shortName = menu.addAction(QStringLiteral("Nord"));
    // The cap of 160 px must be set before the popup, which fixes the geometry. It is too narrow
    // for the first name but leaves room for "Nord", so one menu shows both outcomes.
    menu.setMaximumWidth(160);
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(waitUntil([&] { return menu.isVisible(); }));
    const QString shown = menu.shownName(longName);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // Checks the width of the shortened text as well as its ellipsis, since a name could end in
    // one and still run past its rectangle.
    EXPECT_LE(menu.fontMetrics().horizontalAdvance(shown), menu.nameRect(longName).width());
    EXPECT_LE(menu.nameRect(longName).right(), menu.width() - 1);
    EXPECT_EQ(menu.shownName(shortName), QStringLiteral("Nord"));
    menu.close();
}

// After the Style menu, a dialog or a snack bar, what the user types goes to the session's shell.
TEST_F(WorkspaceWidgets, TheKeyboardComesBackToTheTerminal)
{
    show();
    auto s = open(QStringLiteral("Shell"), ConnectionKind::Ssh);
    QString sent;
    s->terminal()->setInputHandler([&](const QString& text) { sent += text; });
    TerminalView* term = view.sessionView()->terminalView();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    // Opening the session has to put the focus on the terminal by itself; the later checks compare
    // against this starting point.
    ASSERT_TRUE(term->hasFocus());
    // The window system hands the keyboard back to the window; Qt gives it to the widget the
    // window last had focused.
    auto typed = [&](Qt::Key key) {
        view.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
        QCoreApplication::processEvents();
        sent.clear();
        QWidget* focus = QApplication::focusWidget();
        EXPECT_NE(focus, nullptr);
        if (!focus)
            return QString();
        if (focus != term)
            ADD_FAILURE() << "focus is on " << focus->metaObject()->className() << " "
                          << focus->objectName().toStdString() << " "
                          << focus->accessibleName().toStdString();
        QTest::keyClick(focus, key);
        return sent;
    };

    // The Style menu: picked with the keyboard, it closes on the choice and takes no more keys.
    QString chosen;
    view.setOnSelectTerminalTheme([&](const QString& id) { chosen = id; });
    QTest::mouseClick(view.sessionView()->toolbar()->styleButton(), Qt::LeftButton);
    QMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    // The style button must not take the focus when clicked, or it would be the widget the window
    // gives the keyboard back to once the menu closes.
    EXPECT_FALSE(view.sessionView()->toolbar()->styleButton()->hasFocus());
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    EXPECT_FALSE(chosen.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return QApplication::activePopupWidget() == nullptr; }));
    EXPECT_EQ(typed(Qt::Key_X), QStringLiteral("x"));
    EXPECT_TRUE(term->hasFocus());

    // A dialog opened from the toolbar's button, answered with its own button.
    view.sessionView()->toolbar()->styleButton()->setFocus(Qt::MouseFocusReason);
    // The task is kept and awaited only after the click: awaiting it here would wait for an answer
    // that no one could give. The focus was put on the toolbar button just before, so the terminal
    // has to get it back even when it wasn't the last focused widget.
    auto answer =
        askConfirmation(&view, QStringLiteral("Close?"), QStringLiteral("Really?"), QStringLiteral("Close"));
    ConfirmDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = view.findChild<ConfirmDialog*>();
        return dialog && dialog->isVisible();
    }));
    // The window manager gives the new dialog the keyboard.
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    // The Cancel button answers false, while Escape further down gives no value at all, so the
    // caller can tell a refusal from a dismissal.
    EXPECT_EQ(await(std::move(answer)), std::optional<bool>(false));
    EXPECT_EQ(typed(Qt::Key_Y), QStringLiteral("y"));
    EXPECT_TRUE(term->hasFocus());

    // Dismissed with Escape.
    auto dismissed =
        askConfirmation(&view, QStringLiteral("Close?"), QStringLiteral("Really?"), QStringLiteral("Close"));
    // Looks for the active modal widget this time: a search among the view's children could still
    // come upon the first dialog if it hasn't been deleted yet.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeModalWidget() != nullptr; }));
    QApplication::activeModalWidget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(QApplication::activeModalWidget()));
    QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape);
    EXPECT_EQ(await(std::move(dismissed)), std::nullopt);
    EXPECT_EQ(typed(Qt::Key_Z), QStringLiteral("z"));

    // A snack bar comes and goes without taking the keyboard.
    SnackBar* bar = SnackBar::show(&view, QStringLiteral("Copied"));
    EXPECT_EQ(typed(Qt::Key_A), QStringLiteral("a"));
    // Deleting the bar directly ends it at a known moment, without waiting for it to go by itself.
    // A key is tried while it is up and another once it is gone, as either change could move the
    // focus.
    delete bar;
    EXPECT_EQ(typed(Qt::Key_B), QStringLiteral("b"));
    EXPECT_TRUE(term->hasFocus());
}

TEST_F(WorkspaceWidgets, SecondaryClickCopiesASelectionElsePastes)
{
    show();
    auto s = open(QStringLiteral("Shell"), ConnectionKind::Ssh);
    QString sent;
    s->terminal()->setInputHandler([&](const QString& text) { sent += text; });
    // write() supplies output for the screen, as if the shell had printed it, so it must not
    // appear in sent.
    s->terminal()->write(QStringLiteral("\r\nhello world\r\n"));
    TerminalView* term = view.sessionView()->terminalView();

    term->selectAll();
    ASSERT_TRUE(term->hasSelection());
    // With a selection, the right click copies it, clears it and sends nothing to the shell.
    // Clearing matters for the next click, which would otherwise copy again instead of pasting.
    QTest::mouseClick(term->viewport(), Qt::RightButton, {}, QPoint(20, 20));
    EXPECT_TRUE(QApplication::clipboard()->text().contains(QStringLiteral("hello world")));
    EXPECT_FALSE(term->hasSelection());
    EXPECT_TRUE(sent.isEmpty());

    QApplication::clipboard()->setText(QStringLiteral("ls -la"));
    QTest::mouseClick(term->viewport(), Qt::RightButton, {}, QPoint(20, 20));
    // The text arrives exactly as it was on the clipboard, with no line end added, so pasting
    // doesn't run the command.
    EXPECT_EQ(sent, QStringLiteral("ls -la"));
}

TEST_F(WorkspaceWidgets, ABlankSelectionPastesInstead)
{
    show();
    auto s = open(QStringLiteral("Shell"), ConnectionKind::Ssh);
    QString sent;
    s->terminal()->setInputHandler([&](const QString& text) { sent += text; });
    TerminalView* term = view.sessionView()->terminalView();
    // Rows of blanks only.
    QTest::mousePress(term->viewport(), Qt::LeftButton, {}, QPoint(5, term->height() - 30));
    // Drags across the bottom rows, which the session's short output hasn't reached, so the
    // selected cells are blank.
    QTest::mouseMove(term->viewport(), QPoint(200, term->height() - 20));
    QTest::mouseRelease(term->viewport(), Qt::LeftButton, {}, QPoint(200, term->height() - 20));
    // Set after the drag, so that selecting can't disturb the clipboard. If the click treated the
    // blank cells as a real selection, it would copy them and leave sent empty.
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    QTest::mouseClick(term->viewport(), Qt::RightButton, {}, QPoint(20, 20));
    EXPECT_EQ(sent, QStringLiteral("pasted"));
}

} // namespace
} // namespace velkor::test
