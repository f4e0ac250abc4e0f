/*
 * Drives the home window as a user would and checks what it shows, from the sidebar, tabs and
 * focus to themes, fonts and the sign-in dialog. A test first puts stored preferences or service
 * answers into a TestHome, then builds a RootApp on that home's dependencies and sends it mouse
 * and key events. Results are read on two sides: the widgets, down to single pixels, and the state
 * objects behind them. Stored values and animated changes arrive with a delay, so tests wait for
 * those before checking. Checks made without a wait require the change to have arrived by the time
 * the call returns.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFontInfo>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include "TestHome.h"
#include "app/AppTunnelStatusDot.h"
#include "app/HomePage.h"
#include "app/RootApp.h"
#include "app/RootAppState.h"
#include "app/SectionPages.h"
#include "app/Sidebar.h"
#include "app/SidebarAccountFooter.h"
#include "app/SidebarItem.h"
#include "app/TopBar.h"
#include "app/TopBarTab.h"
#include "cloud/AccountFormDialog.h"
#include "platform/terminal/Terminal.h"
#include "platform/terminal/TerminalView.h"
#include "sessions/SessionView.h"
#include "sessions/WorkspaceState.h"
#include "sessions/WorkspaceView.h"
#include "sessions/macros/MacroRecording.h"
#include "sessions/smart/SmartTerminal.h"
#include "settings/LogsPage.h"
#include "support/TestSupport.h"
#include "vault/HostsPage.h"
#include "vault/SshKeysPage.h"
#include "widgets/ConfirmDialog.h"
#include "widgets/ElidedLabel.h"
#include "widgets/PageHeader.h"
#include "widgets/theme/BuildAppTheme.h"

namespace velkor {
namespace {

using test::waitUntil;

// googletest makes a new fixture for each test, so stored preferences, service answers and the
// window never carry over from one test to the next. What belongs to the whole process, such as
// the application's palette and font, is not reset by the fixture.
class HomeShellTest : public testing::Test
{
protected:
    // Whatever the window should find at start has to be put into home before this call. The
    // ASSERT inside only returns from open() itself: the test is marked as failed, but its body
    // runs on.
    void open(QSize size = {1280, 800})
    {
        root = std::make_unique<RootApp>(home.dependencies());
        root->resize(size);
        root->start();
        root->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
        // Being exposed does not mean the event queue is empty. What start() and show() have
        // posted is handled here, before a test reads sizes or pixels.
        QCoreApplication::processEvents();
    }
    HomePage* page() const { return root->homePage(); }
    Sidebar* sidebar() const { return page()->sidebar(); }
    TopBar* topBar() const { return page()->topBar(); }
    QStringList sidebarLabels() const
    {
        QStringList labels;
        for (const SidebarItem* item : sidebar()->items())
            labels.append(item->text());
        return labels;
    }
    // The section page on show holds the page of that section.
    template<typename Page> bool shows() const
    {
        // The tab area shows either the workspace or a stack of section pages, so one level of
        // stack is unwrapped first. The page then matches if it is the shown widget itself or sits
        // anywhere inside it. With nothing on show the answer is false.
        QWidget* shown = page()->tabArea()->currentWidget();
        if (auto* sections = qobject_cast<QStackedWidget*>(shown))
            shown = sections->currentWidget();
        return shown && (qobject_cast<Page*>(shown) || shown->findChild<Page*>());
    }
    // Renders the widget off screen, children included, so nothing lying over the window can
    // disturb the colour. The point counts in pixels of the image, which are the widget's own
    // coordinates only at a scale factor of 1.
    static QColor pixelOf(QWidget* widget, QPoint at) { return widget->grab().toImage().pixelColor(at); }

    // Declared before root so that it is destroyed after it: the window is built on this object's
    // dependencies and must not outlive them.
    test::TestHome home;
    std::unique_ptr<RootApp> root;
};

TEST_F(HomeShellTest, StartsIntoTheThemedWindowWithSidebarAndTopBar)
{
    open();
    // No theme is stored in this test, so DarkTeal is what the window has to choose by default.
    // The expected colours come from the same builder the theme is made with, not from literals.
    const AppTheme darkTeal = buildAppTheme(AppThemeStyle::DarkTeal);
    EXPECT_EQ(root->windowTitle(), QStringLiteral("Velkor"));
    EXPECT_TRUE(root->isVisible());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), darkTeal.colors.surface);

    // The sidebar: logo, title, the sections a signed-out user has, Hosts selected, "Sign in".
    EXPECT_TRUE(sidebar()->isVisible());
    EXPECT_EQ(sidebar()->width(), Sidebar::expandedWidth);
    EXPECT_FALSE(sidebar()->logoButton()->icon().isNull());
    EXPECT_EQ(sidebar()->titleLabel()->text(), QStringLiteral("Velkor"));
    EXPECT_TRUE(sidebar()->titleLabel()->isVisible());
    EXPECT_EQ(sidebarLabels(),
              (QStringList{QStringLiteral("Hosts"), QStringLiteral("Keychain"), QStringLiteral("App Tunnel"),
                           QStringLiteral("Snippets"), QStringLiteral("Macros"), QStringLiteral("Logs"),
                           QStringLiteral("Settings")}));
    // Comparing the two flags covers both mistakes at once: Hosts not being selected, and another
    // entry being selected along with it.
    for (const SidebarItem* item : sidebar()->items()) {
        EXPECT_TRUE(item->isVisible()) << item->text().toStdString();
        EXPECT_EQ(item->isSelected(), item->section() == SidebarSection::Hosts);
    }
    auto* signIn = qobject_cast<QAbstractButton*>(sidebar()->accountFooter()->control());
    ASSERT_NE(signIn, nullptr);
    EXPECT_EQ(signIn->text(), QStringLiteral("Sign in"));
    // Two samples at half height: x = 4 falls on the rail's fill, while the last column, x = width
    // - 1, has to show the dividing line in the outline colour.
    EXPECT_EQ(pixelOf(sidebar(), {4, sidebar()->height() / 2}), darkTeal.colors.surfaceContainerLow);
    EXPECT_EQ(pixelOf(sidebar(), {sidebar()->width() - 1, sidebar()->height() / 2}),
              darkTeal.colors.outlineVariant);

    // The top bar: both tabs, "Hosts" on its pill, the App Tunnel dot and the search button.
    EXPECT_EQ(topBar()->height(), TopBar::barHeight);
    EXPECT_EQ(topBar()->hostsTab()->text(), QStringLiteral("Hosts"));
    EXPECT_EQ(topBar()->workspaceTab()->text(), QStringLiteral("Workspace"));
    EXPECT_TRUE(topBar()->hostsTab()->isChecked());
    EXPECT_FALSE(topBar()->workspaceTab()->isChecked());
    EXPECT_EQ(pixelOf(topBar()->hostsTab(), {6, topBar()->hostsTab()->height() / 2}),
              darkTeal.colors.surfaceContainerHighest);
    AppTunnelStatusDot* dot = topBar()->statusDot();
    EXPECT_TRUE(dot->isVisible());
    EXPECT_EQ(dot->size(), QSize(10, 10));
    EXPECT_EQ(dot->color(), darkTeal.colors.outline);
    // In a widget of 10 by 10 the point (5, 5) is the middle, away from the edge where a round dot
    // blends with what lies behind it.
    EXPECT_EQ(pixelOf(dot, {5, 5}), darkTeal.colors.outline);
    EXPECT_TRUE(dot->toolTip().contains(QStringLiteral("App Tunnel disconnected")));
    EXPECT_EQ(topBar()->searchButton()->toolTip(), QStringLiteral("Search (Ctrl+K)"));
    EXPECT_TRUE(shows<HostsPage>());
}

// The stored smart-terminal settings reach the workspace's terminal at start, and every later
// change of them at once.
TEST_F(HomeShellTest, SmartTerminalSettingsReachTheWorkspaceTerminal)
{
    // Only the delay and the accept key are stored. The expected enabled = true below is therefore
    // the default for a setting with no stored value, while 650 and Space must come from here.
    home.preferences.values().insert(QStringLiteral("smart_autocomplete_delay_ms_v1"), qint64(650));
    home.preferences.setText(QStringLiteral("smart_autocomplete_accept_key_v1"), QStringLiteral("Space"));
    open();
    // Reading the preferences ends some time after the window is shown. Without this wait the
    // check could see the defaults instead of the stored values.
    ASSERT_TRUE(waitUntil([&] { return root->homeState().settingsSlice().restored(); }));
    auto* workspace = qobject_cast<WorkspaceView*>(page()->workspaceView());
    ASSERT_TRUE(workspace);
    const SmartTerminal* smart = workspace->sessionView()->smartTerminal();
    EXPECT_EQ(smart->settings(),
              (SmartTerminalSettings{.enabled = true, .delayMs = 650, .acceptKey = QStringLiteral("Space")}));
    // The change goes through the settings slice and not to the terminal directly, so it tests the
    // whole path from the settings to the terminal.
    root->homeState().settingsSlice().updateSettings([](HomeSettings& s) {
        s.smartTerminalEnabled = false;
        s.autocompleteDelayMs = 50;
        s.autocompleteAcceptKey = QStringLiteral("Tab");
    });
    // Read through the same pointer and with no wait in between: the update has to reach the
    // existing terminal before updateSettings returns.
    EXPECT_EQ(smart->settings(),
              (SmartTerminalSettings{.enabled = false, .delayMs = 50, .acceptKey = QStringLiteral("Tab")}));
}

TEST_F(HomeShellTest, SectionsAndTabsSwitchThePageArea)
{
    open();
    QTest::mouseClick(sidebar()->item(SidebarSection::Logs), Qt::LeftButton);
    EXPECT_TRUE(shows<LogsPage>());
    EXPECT_TRUE(sidebar()->item(SidebarSection::Logs)->isSelected());
    EXPECT_FALSE(sidebar()->item(SidebarSection::Hosts)->isSelected());

    QTest::mouseClick(topBar()->workspaceTab(), Qt::LeftButton);
    // The workspace is a direct child page of the tab area, outside the stack of sections, so the
    // pointers can be compared without unwrapping.
    EXPECT_EQ(page()->tabArea()->currentWidget(), page()->workspaceView());
    EXPECT_TRUE(topBar()->workspaceTab()->isChecked());
    // Logs was the section chosen last, yet the tab keeps its fixed name and does not take over
    // the section's.
    EXPECT_EQ(topBar()->hostsTab()->text(), QStringLiteral("Hosts"));

    // Choosing a section from the workspace brings the "Hosts" tab back.
    QTest::mouseClick(sidebar()->item(SidebarSection::Keychain), Qt::LeftButton);
    EXPECT_TRUE(topBar()->hostsTab()->isChecked());
    EXPECT_TRUE(shows<SshKeysPage>());
    // The widgets checked above and the navigation state must agree; a tab that only looked
    // checked would fail here.
    EXPECT_EQ(root->homeState().navigation().currentTab(), HomeTab::Hosts);

    // Tapping the selected entry again keeps it.
    QTest::mouseClick(sidebar()->item(SidebarSection::Keychain), Qt::LeftButton);
    EXPECT_EQ(root->homeState().navigation().selectedSection(), SidebarSection::Keychain);
}

// Coming back to a session gives its terminal the keyboard: after Hosts then Workspace in the top
// bar, and after the command palette closes by Escape or by a click outside it; a macro recording
// started meanwhile then takes what is typed.
TEST_F(HomeShellTest, ReturningToASessionGivesItsTerminalTheKeyboard)
{
    open();
    // The stored macros have to be in before the test sets its own list further down, so that a
    // load still running cannot interfere with it.
    ASSERT_TRUE(waitUntil([&] { return root->homeState().vault().macrosState().loaded; }));
    VaultHost::Fields f;
    f.id = QStringLiteral("box");
    f.title = QStringLiteral("box");
    f.kind = ConnectionKind::Ssh;
    f.host = QStringLiteral("127.0.0.1");
    f.port = 1;
    f.username = QStringLiteral("me");
    // Whether the connection succeeds is not checked. The test needs only a session in the
    // workspace, with a terminal view that can take the focus.
    test::await(root->homeState().workspaceSlice().workspace().connectNewSession(VaultHost(f)));
    auto* workspace = qobject_cast<WorkspaceView*>(page()->workspaceView());
    ASSERT_TRUE(workspace);
    QWidget* terminal = workspace->sessionView()->terminalView();
    // Qt reports a focus widget only while one of the application's windows is active, so
    // hasFocus() could not become true without this step.
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    ASSERT_TRUE(waitUntil([&] { return terminal->hasFocus(); }));

    QTest::mouseClick(topBar()->hostsTab(), Qt::LeftButton);
    // Makes sure the terminal really left the screen; otherwise it might simply have kept the
    // focus, and the next check would prove nothing.
    ASSERT_FALSE(terminal->isVisible());
    QTest::mouseClick(topBar()->workspaceTab(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return terminal->hasFocus(); })) << "back from Hosts";

    // Looked up anew on each call, because the palette need not exist before Ctrl+K and may be
    // another object the second time.
    const auto palette = [&] { return root->findChild<QDialog*>(QStringLiteral("commandPalette")); };
    QTest::keyClick(terminal, Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return palette() && palette()->isVisible(); }));
    // Sent to the widget that holds the focus, as a real key press would be, and not to the dialog
    // directly.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return terminal->hasFocus(); })) << "after Escape";

    QTest::keyClick(terminal, Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return palette() && palette()->isVisible(); }));
    // The point is in the dialog's own coordinates, 5 pixels in from its left and bottom edges.
    // The click is thus delivered to the dialog widget, which has to recognise the place as lying
    // outside the palette.
    QTest::mouseClick(palette(), Qt::LeftButton, {}, QPoint(5, palette()->height() - 5));
    EXPECT_TRUE(waitUntil([&] { return terminal->hasFocus(); })) << "after a click outside";

    // The recording takes what the user types now.
    root->homeState().vault().setMacros(
        {Macro({.id = QStringLiteral("m1"), .name = QStringLiteral("Deploy"), .body = {}})});
    root->homeState().macroRecording().start(
        root->homeState().workspaceSlice().workspace().activeSession()->id(), QStringLiteral("m1"),
        QStringLiteral("Deploy"));
    // The keys go to whichever widget has the focus, not to the terminal by name. The buffer can
    // hold "ls" only if the focus really came back to the recorded session.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ls"));
    EXPECT_EQ(root->homeState().macroRecording().buffer(), QStringLiteral("ls"));
    root->homeState().macroRecording().stop();
}

TEST_F(HomeShellTest, EverySectionPageStartsWithTheSameTitleAtTheSamePlace)
{
    open();
    // Reference position and size that later sections are compared with. Both are empty until a
    // section has been visited.
    std::optional<QPoint> at;
    std::optional<qreal> size;
    for (SidebarItem* item : sidebar()->items()) {
        QTest::mouseClick(item, Qt::LeftButton);
        QCoreApplication::processEvents();
        QWidget* shown = page()->tabArea()->currentWidget();
        if (auto* sections = qobject_cast<QStackedWidget*>(shown))
            shown = sections->currentWidget();
        ASSERT_NE(shown, nullptr) << item->text().toStdString();
        // The topmost title; the hosts page may show its vault's status card above it.
        QLabel* title = nullptr;
        // A page may hold several labels named pageTitle, some of them hidden. Positions are
        // mapped to the shown page because labels with different parents have y values that cannot
        // be compared directly.
        for (QLabel* label : shown->findChildren<QLabel*>(QStringLiteral("pageTitle"))) {
            if (label->isVisible() &&
                (!title || label->mapTo(shown, QPoint()).y() < title->mapTo(shown, QPoint()).y()))
                title = label;
        }
        ASSERT_NE(title, nullptr) << "no page title on " << item->text().toStdString();
        const QPoint where = title->mapTo(page()->tabArea(), QPoint());
        // Hosts is held to the left margin only. Its height on the page is left out, since a
        // status card above can push the title down.
        if (item->section() == SidebarSection::Hosts) {
            EXPECT_EQ(where.x(), pageContentMargins().left());
            size = QFontInfo(title->font()).pointSizeF();
            continue;
        }
        // The first section after Hosts, Keychain in the signed-out order, sets the reference for
        // the ones that follow.
        if (!at) {
            at = where;
            size = QFontInfo(title->font()).pointSizeF();
            continue;
        }
        EXPECT_EQ(where.x(), pageContentMargins().left()) << item->text().toStdString();
        // The height may differ by up to 2 pixels, while the left edge and the font size have to
        // match exactly.
        EXPECT_NEAR(where.y(), at->y(), 2) << item->text().toStdString();
        EXPECT_EQ(QFontInfo(title->font()).pointSizeF(), *size) << item->text().toStdString();
    }
}

TEST_F(HomeShellTest, CollapseAnimatesToTheIconRailAndTheLogoExpandsIt)
{
    open();
    QTest::mouseClick(sidebar()->collapseButton(), Qt::LeftButton);
    EXPECT_TRUE(root->homeState().navigation().sidebarCollapsed());
    // The state flips with the click, but the width only starts to move, so both hold immediately
    // afterwards.
    EXPECT_TRUE(sidebar()->isAnimating());
    // Compact exactly while the width is below 160, on every frame of the way.
    int mismatches = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Counted inside the condition because waitUntil evaluates it again and again while
            // the width shrinks. The comparison is strict: at 159 the sidebar has to be compact,
            // at 160 not yet. A wrong frame adds 1, and the sum must still be 0 at the end.
            mismatches += sidebar()->isCompact() != (sidebar()->railWidth() < Sidebar::compactSidebarWidth);
            return sidebar()->railWidth() == Sidebar::collapsedWidth;
        },
        5000));
    EXPECT_EQ(mismatches, 0);
    EXPECT_TRUE(sidebar()->isCompact());
    EXPECT_EQ(sidebar()->width(), Sidebar::collapsedWidth);
    EXPECT_FALSE(sidebar()->titleLabel()->isVisible());
    EXPECT_FALSE(sidebar()->collapseButton()->isVisible());
    SidebarItem* hosts = sidebar()->item(SidebarSection::Hosts);
    EXPECT_EQ(hosts->height(), SidebarItem::compactHeight);
    EXPECT_EQ(hosts->toolTip(), QStringLiteral("Hosts"));
    EXPECT_FALSE(hosts->label()->isVisible());
    // The footer is asked for its control again, since the compact form has to be a tool button.
    // It has no room for its text, so the text moves to the tooltip.
    auto* signIn = qobject_cast<QToolButton*>(sidebar()->accountFooter()->control());
    ASSERT_NE(signIn, nullptr);
    EXPECT_EQ(signIn->toolTip(), QStringLiteral("Sign in"));

    // The collapse button is hidden on the icon rail, which leaves the logo as the way back.
    QTest::mouseClick(sidebar()->logoButton(), Qt::LeftButton);
    EXPECT_FALSE(root->homeState().navigation().sidebarCollapsed());
    ASSERT_TRUE(waitUntil([&] { return sidebar()->railWidth() == Sidebar::expandedWidth; }, 2000));
    EXPECT_FALSE(sidebar()->isCompact());
    EXPECT_TRUE(sidebar()->titleLabel()->isVisible());
    EXPECT_TRUE(hosts->label()->isVisible());
}

// The title's strongest ink, as drawn in the sidebar (where its opacity effect applies), is the
// theme's text colour itself, not a blend with the rail.
TEST_F(HomeShellTest, SidebarTitleIsDrawnOpaqueAtStartAndAfterExpanding)
{
    open();
    ElidedLabel* title = sidebar()->titleLabel();
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(title->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    const AppTheme theme = buildAppTheme(AppThemeStyle::DarkTeal);
    // Finds the brightest grey in the title's area. This works because the theme's text is lighter
    // than its rail. Blending lowers the peak: text of grey 220 on a rail of grey 20 would reach
    // only 120 at half opacity.
    const auto strongestInk = [&] {
        const QImage shot = sidebar()->grab(title->geometry()).toImage();
        int best = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x)
                best = std::max(best, qGray(shot.pixel(x, y)));
        }
        return best;
    };
    const int textGray = qGray(theme.colors.onSurface.rgb());
    EXPECT_DOUBLE_EQ(effect->opacity(), 1.0);
    EXPECT_NEAR(strongestInk(), textGray, 3);

    QTest::mouseClick(sidebar()->collapseButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sidebar()->railWidth() == Sidebar::collapsedWidth; }, 5000));
    QTest::mouseClick(sidebar()->logoButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sidebar()->railWidth() == Sidebar::expandedWidth; }, 5000));
    // Waited for separately, because the rail reaching its full width does not mean that the title
    // has finished fading in.
    ASSERT_TRUE(waitUntil([&] { return effect->opacity() == 1.0; }, 2000));
    EXPECT_NEAR(strongestInk(), textGray, 3);
}

TEST_F(HomeShellTest, StoredCollapsedFlagShowsTheIconRailAtOnce)
{
    home.preferences.values().insert(QStringLiteral("sidebar_collapsed_v1"), true);
    open();
    ASSERT_TRUE(waitUntil([&] { return root->homeState().settingsSlice().restored(); }));
    // A restored flag must set the width directly. An animation still running at this point would
    // mean the window opened wide and then shrank in front of the user.
    EXPECT_FALSE(sidebar()->isAnimating());
    EXPECT_EQ(sidebar()->railWidth(), Sidebar::collapsedWidth);
    EXPECT_EQ(sidebar()->width(), Sidebar::collapsedWidth);
    EXPECT_TRUE(sidebar()->isCompact());
    EXPECT_FALSE(sidebar()->titleLabel()->isVisible());
}

TEST_F(HomeShellTest, TogglingTwiceTurnsBackFromTheCurrentWidth)
{
    open();
    QTest::mouseClick(sidebar()->collapseButton(), Qt::LeftButton);
    // Waits until the collapse is visibly under way, so that the turn happens between the two end
    // widths.
    ASSERT_TRUE(waitUntil([&] { return sidebar()->railWidth() < 230; }, 1000));
    const int turnedAt = sidebar()->railWidth();
    // Started without waiting for its result, since the next check concerns the width at the
    // moment of turning.
    spawn(root->homeState().settingsSlice().setSidebarCollapsed(false));
    // A sidebar that jumped to its full width before animating would be wider than turnedAt here.
    EXPECT_LE(sidebar()->railWidth(), turnedAt);
    ASSERT_TRUE(waitUntil([&] { return !sidebar()->isAnimating(); }, 2000));
    EXPECT_EQ(sidebar()->railWidth(), Sidebar::expandedWidth);
    EXPECT_FALSE(sidebar()->isCompact());
}

TEST_F(HomeShellTest, SigningInAddsSyncAndTheAccountFooter)
{
    AccountSession session;
    session.accessToken = QStringLiteral("a");
    session.refreshToken = QStringLiteral("r");
    session.email = QStringLiteral("ada@example.org");
    // The spaces and the tags are deliberate: the footer has to trim the first name and show the
    // last name literally, not as bold text.
    session.firstName = QStringLiteral(" Ada ");
    session.lastName = QStringLiteral("<b>Lovelace</b>");
    home.account.signInAnswer = session;
    open();
    auto* signIn = qobject_cast<QAbstractButton*>(sidebar()->accountFooter()->control());
    ASSERT_NE(signIn, nullptr);
    QTest::mouseClick(signIn, Qt::LeftButton);
    AccountFormDialog* dialog = nullptr;
    // The condition also stores the dialog it finds, so the pointer is set once the wait succeeds.
    ASSERT_TRUE(waitUntil([&] { return (dialog = root->findChild<AccountFormDialog*>()) != nullptr; }));
    // Typed with spaces on both sides; the account service must receive the address without them,
    // as checked below.
    dialog->field(0)->setText(QStringLiteral(" ada@example.org "));
    dialog->field(1)->setText(QStringLiteral("pw"));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return root->homeState().accountSlice().state().signedIn; }));
    // The test enters neither a duration nor a server, so these are the values the dialog sends
    // when its defaults are left alone.
    EXPECT_EQ(home.account.signInDays, 30);
    EXPECT_EQ(home.account.signInBackend.host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(home.account.signInEmail, QStringLiteral("ada@example.org"));
    // Counting from 0, mid(2, 3) takes entries 2 to 4, which shows that Sync is inserted between
    // App Tunnel and Snippets and not appended at the end.
    EXPECT_EQ(sidebarLabels().mid(2, 3), (QStringList{QStringLiteral("App Tunnel"), QStringLiteral("Sync"),
                                                      QStringLiteral("Snippets")}));
    SidebarAccountFooter* footer = sidebar()->accountFooter();
    ASSERT_NE(footer->accountLine(), nullptr);
    EXPECT_EQ(footer->accountLine()->text(), QStringLiteral("Ada <b>Lovelace</b>"));
    EXPECT_EQ(footer->serverLine()->text(), QStringLiteral("Default server"));

    // A tap on the panel opens the account's settings.
    QTest::mouseClick(footer->control(), Qt::LeftButton);
    EXPECT_EQ(root->homeState().navigation().selectedSection(), SidebarSection::Settings);

    // Compact, the account is a button whose tooltip shows the text as it is.
    spawn(root->homeState().settingsSlice().setSidebarCollapsed(true));
    // The sidebar turns compact before the collapse has ended, and from then on the footer offers
    // its button form.
    ASSERT_TRUE(waitUntil([&] { return sidebar()->isCompact(); }, 2000));
    auto* compact = qobject_cast<QToolButton*>(footer->control());
    ASSERT_NE(compact, nullptr);
    // Tooltips can be rich text, so the name's angle brackets must be escaped to appear as typed.
    // The break between the name and the server is real markup.
    EXPECT_TRUE(
        compact->toolTip().contains(QStringLiteral("Ada &lt;b&gt;Lovelace&lt;/b&gt;<br>Default server")))
        << compact->toolTip().toStdString();
}

TEST_F(HomeShellTest, StatusDotFollowsTheAppTunnel)
{
    open();
    struct Case
    {
        const char* name;
        AppTunnelStatus status;
        QColor color; // invalid: the theme's outline
        QString toolTip;
    };
    auto status = [](VpnRuntimeState state, QString name, QString message, qint64 rx, qint64 tx) {
        AppTunnelStatus s;
        s.state = state;
        s.tunnelId = QStringLiteral("t1");
        s.tunnelName = std::move(name);
        s.message = std::move(message);
        s.rxBytes = rx;
        s.txBytes = tx;
        return s;
    };
    // A tunnel's name follows a colon, and an empty name drops the colon too. A connected tunnel
    // lists both byte counts, even when they are 0, and writes them without grouping, as in
    // 1234567. An error shows its message and falls back to a general text when there is none.
    const Case cases[] = {
        {"connecting", status(VpnRuntimeState::Connecting, {}, {}, 0, 0), QColor(0xFFD740),
         QStringLiteral("App Tunnel connecting…")},
        {"connected, named", status(VpnRuntimeState::Connected, QStringLiteral("office"), {}, 1234567, 89),
         QColor(0x69F0AE), QStringLiteral("App Tunnel connected: office\nRX: 1234567 bytes\nTX: 89 bytes")},
        {"connected, unnamed, no stats", status(VpnRuntimeState::Connected, {}, {}, 0, 0), QColor(0x69F0AE),
         QStringLiteral("App Tunnel connected\nRX: 0 bytes\nTX: 0 bytes")},
        {"disconnecting", status(VpnRuntimeState::Disconnecting, {}, {}, 0, 0), QColor(0xFFD740),
         QStringLiteral("App Tunnel disconnecting…")},
        {"error", status(VpnRuntimeState::Error, {}, QStringLiteral("handshake failed"), 0, 0),
         QColor(0xFF5252), QStringLiteral("handshake failed")},
        {"error without message", status(VpnRuntimeState::Error, {}, {}, 0, 0), QColor(0xFF5252),
         QStringLiteral("App Tunnel error")},
        {"disconnected", status(VpnRuntimeState::Disconnected, {}, {}, 0, 0), QColor(),
         QStringLiteral("App Tunnel disconnected")},
    };
    AppTunnelStatusDot* dot = topBar()->statusDot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No wait follows, so the dot has to take over the new status before publishStatus
        // returns. The last case leads back to the disconnected look after an error.
        home.appTunnel.publishStatus(c.status);
        // Worked out from the status the dot now holds, which checks both that the status arrived
        // and how it is put into words.
        EXPECT_EQ(AppTunnelStatusDot::dotToolTip(dot->status()), c.toolTip);
        const QColor expected = c.color.isValid() ? c.color : AppTheme::of(dot).colors.outline;
        EXPECT_EQ(dot->color(), expected);
        EXPECT_EQ(pixelOf(dot, {5, 5}), expected);
    }
}

TEST_F(HomeShellTest, SmallWindowsScrollTheContentAtItsMinimum)
{
    struct Case
    {
        QSize window;
        bool horizontal;
        bool vertical;
    };
    // A width of 700 is too narrow for the content and 1200 is enough; a height of 500 is too low
    // and 900 is enough. In the second case the vertical bar takes some of the width, and still no
    // horizontal bar may appear.
    for (const Case c :
         {Case{{700, 500}, true, true}, Case{{1200, 500}, false, true}, Case{{1200, 900}, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.window.width() << "x" << c.window.height());
        open(c.window);
        QScrollArea* scroll = page()->scrollArea();
        EXPECT_GE(page()->content()->width(), HomePage::minimumContentWidth);
        EXPECT_GE(page()->content()->height(), HomePage::minimumContentHeight);
        EXPECT_EQ(scroll->horizontalScrollBar()->isVisible(), c.horizontal);
        EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), c.vertical);
        // Without a horizontal bar the content has to fill the viewport exactly, leaving no empty
        // strip beside it.
        if (!c.horizontal) {
            EXPECT_EQ(page()->content()->width(), scroll->viewport()->width());
        }
        // Closes this window before the next round. Assigning in open() alone would build the new
        // RootApp while the old one still existed.
        root.reset();
    }
}

TEST_F(HomeShellTest, StoredThemeIsRestoredAndAnUnreadableCustomThemeFallsBackWithOneEntry)
{
    // The capitals and the spaces around the name must not matter: this text has to be read as
    // LightCyan.
    home.preferences.setText(QStringLiteral("app_theme_style_v1"), QStringLiteral(" LIGHTCYAN "));
    home.preferences.setText(QStringLiteral("custom_theme_light_v1"), QStringLiteral("{not json"));
    open();
    ASSERT_TRUE(waitUntil([&] { return root->rootState().isRestored(); }));
    EXPECT_EQ(root->rootState().appThemeStyle(), AppThemeStyle::LightCyan);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window),
              buildAppTheme(AppThemeStyle::LightCyan).colors.surface);
    EXPECT_EQ(root->rootState().customLightTheme(), CustomAppTheme());
    // A broken stored theme is an expected kind of failure. It is logged, with no crash report,
    // and the custom theme keeps its default value.
    EXPECT_TRUE(home.crashReports.isEmpty());
    int errors = 0;
    for (const LogEntry& entry : home.log.logs())
        errors += entry.level() == LogLevel::Error;
    // Exactly one: with 0 the failure would pass silently, and with more the same problem would be
    // reported repeatedly.
    EXPECT_EQ(errors, 1);
}

// The stored app font size and family arrive after the window is built and polished under the
// app's style sheet; every text takes them: plain labels and buttons, a font set on a widget (the
// title, 1.3 times the text size), and a dialog opened afterwards. The pixel sizes are what the
// toolkit really draws with.
TEST_F(HomeShellTest, AppFontSizeAndFamilyReachEveryText)
{
    const QString serif = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf");
    // Without this font file there is nothing to switch to, so the test is skipped and does not
    // count as failed.
    if (!QFile::exists(serif))
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    home.preferences.values().insert(QStringLiteral("font_size_v1"), 24.0);
    home.preferences.setText(QStringLiteral("custom_font_path_v1"), serif);
    // Has to come before open(): with the reads held back, the window is built and shown in the
    // theme's own font, and the sizes before the change can be measured.
    home.preferences.holdReads();
    open();

    QLabel* label = sidebar()->item(SidebarSection::Hosts)->label();
    auto* button = qobject_cast<QAbstractButton*>(sidebar()->accountFooter()->control());
    ElidedLabel* title = sidebar()->titleLabel();
    ASSERT_NE(button, nullptr);
    const auto pixels = [](QWidget* w) { return QFontInfo(w->font()).pixelSize(); };
    const auto family = [](QWidget* w) { return QFontInfo(w->font()).family(); };
    const int labelBefore = pixels(label);
    const int buttonBefore = pixels(button);
    const int titleBefore = pixels(title);
    const QString familyBefore = family(label);
    // If the theme already used this family, the family checks below would pass without any change
    // having taken place.
    ASSERT_NE(familyBefore, QStringLiteral("DejaVu Serif"));

    home.preferences.releaseReads();
    ASSERT_TRUE(
        waitUntil([&] { return root->homeState().settingsSlice().settings().appFontFamily.has_value(); }));
    QCoreApplication::processEvents();
    // For size 24 the factor is 24 / 14, about 1.714, so a text of 14 pixels is expected to grow
    // to 24.
    const double scale = HomePage::textScale(24);
    // The first pair spells out its type and the others follow it. Using QWidget pointers lets a
    // label, a button and the title share one loop.
    for (auto [widget, before] :
         {std::pair<QWidget*, int>{label, labelBefore}, {button, buttonBefore}, {title, titleBefore}}) {
        SCOPED_TRACE(widget->metaObject()->className());
        // The margin of 1.5 pixels leaves room for rounding, as the earlier size is itself a whole
        // number.
        EXPECT_NEAR(pixels(widget), before * scale, 1.5);
        EXPECT_EQ(family(widget), QStringLiteral("DejaVu Serif"));
    }

    {
        // The inner block matters: the dialog lives on the stack but has root as its parent, so it
        // must be gone before root is reset, or root would delete it as a child.
        ConfirmDialog dialog(QStringLiteral("Delete host?"), QStringLiteral("This cannot be undone."),
                             QStringLiteral("Delete"), root.get());
        dialog.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // The dialog did not exist before the change, so the footer button's earlier size serves
        // as the measure for its button.
        EXPECT_NEAR(pixels(dialog.cancelButton()), buttonBefore * scale, 1.5);
        EXPECT_EQ(family(dialog.cancelButton()), QStringLiteral("DejaVu Serif"));
    }

    // The home layout gone, the text is the theme's again.
    root.reset();
    // The application's font is shared by the whole process. If the home layout did not put it
    // back, the larger serif font would stay on in later tests.
    EXPECT_EQ(QFontInfo(QApplication::font()).family(), familyBefore);
    EXPECT_EQ(QFontInfo(QApplication::font()).pixelSize(), labelBefore);
}

// The factor is the font size divided by 14, kept between 0.8 and 2.0. Size 30 would give 2.14 and
// is cut to 2.0, size 10 would give 0.71 and is raised to 0.8, and 24 lies within the limits. No
// window is needed, so this test does without the fixture.
TEST(HomePageLayout, TextScaleFollowsTheAppFontSize)
{
    EXPECT_DOUBLE_EQ(HomePage::textScale(14), 1.0);
    EXPECT_DOUBLE_EQ(HomePage::textScale(30), 2.0);
    EXPECT_DOUBLE_EQ(HomePage::textScale(10), 0.8);
    EXPECT_NEAR(HomePage::textScale(24), 1.714, 0.001);
}

} // namespace
} // namespace velkor
