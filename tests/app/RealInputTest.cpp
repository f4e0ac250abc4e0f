// What a user meets in the real window, driven by real input: an X server (Xvfb) with a window
// manager (openbox), and xdotool moving the pointer, clicking and typing as a person would. This
// suite brings its own main: Qt must run on that display, not offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "app/AppSessionKinds.h"
#include "cloud/AccountDialogs.h"
#include "cloud/AccountFormDialog.h"
#include "core/GuardedRun.h"
#include "files/FileBrowserPane.h"
#include "files/FileBrowserSession.h"
#include "files/FileSessionDriver.h"
#include "files/RemoteFilePane.h"
#include "peers/PeerProcess.h"
#include "peers/SshdPeer.h"
#include "peers/VsftpdPeer.h"
#include "peers/XvfbDisplay.h"
#include "platform/FileDialogs.h"
#include "sessions/AppWorld.h"
#include "sessions/SessionView.h"
#include "sessions/WorkspaceState.h"
#include "sessions/WorkspaceTestEnvironment.h"
#include "sessions/WorkspaceView.h"
#include "support/TestSupport.h"
#include "tunnel/AppTunnelPage.h"
#include "tunnel/AppTunnelService.h"
#include "tunnel/NativeAppTunnelBackend.h"
#include "tunnel/TunnelEditorDialog.h"
#include "widgets/theme/ApplyAppTheme.h"
#include "widgets/theme/BuildAppTheme.h"

namespace velkor::test {

// The display the suite runs on; made by main before the application.
XvfbDisplay* display = nullptr;
// Why the display could not be had; the tests skip with it.
QString noDisplay;

namespace {

// Lets the window system and the app answer what was sent: events, repaints, the window manager.
void settle(int ms = 200)
{
    QTest::qWait(ms);
}

// A card is placed on its window once it shows; on a loaded machine that can come late, and a
// click aimed before it lands beside the card.
void waitForPlace(QWidget* window)
{
    QRect last = window->geometry();
    for (int i = 0; i < 20; ++i) {
        settle(250);
        const QRect now = window->geometry();
        if (now == last)
            return;
        last = now;
    }
}

void xdotool(const QStringList& args)
{
    QByteArray out;
    const int rc = display->runToEnd(QStringLiteral("xdotool"), args, &out);
    ASSERT_EQ(rc, 0) << "xdotool " << args.join(u' ').toStdString() << ": " << out.toStdString();
}

// A left click with the pointer moved there first, as a hand does.
void click(QWidget* w, std::optional<QPoint> at = std::nullopt)
{
    ASSERT_TRUE(w->isVisible());
    // From the window's placement as the window system last reported it: mapToGlobal can lag
    // behind a card that was just moved into place.
    QWidget* top = w->window();
    const QPoint global = top->geometry().topLeft() + w->mapTo(top, at.value_or(w->rect().center()));
    xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
    settle(80);
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    settle();
}

void typeText(const QString& text)
{
    xdotool(
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("8"), QStringLiteral("--"), text});
    settle();
}

void pressKey(const QString& key)
{
    xdotool({QStringLiteral("key"), key});
    settle();
}

template<typename T> T* visibleTopLevel(const QString& title = {})
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* t = qobject_cast<T*>(w);
            t && t->isVisible() && (title.isEmpty() || t->windowTitle() == title))
            return t;
    }
    return nullptr;
}

QPushButton* buttonNamed(QWidget* parent, const QString& text)
{
    for (QPushButton* b : parent->findChildren<QPushButton*>())
        if (b->text() == text && b->isVisible())
            return b;
    return nullptr;
}

class RealInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!display)
            GTEST_SKIP() << noDisplay.toStdString();
    }
    // Shows the window and waits until the window manager has mapped it and given it the focus.
    static bool shown(QWidget* w)
    {
        w->show();
        w->raise();
        w->activateWindow();
        return QTest::qWaitForWindowExposed(w) && waitUntil([w] { return w->isActiveWindow(); }, 5000);
    }
};

// ---- The file browser over FTP

class BrowserByHand : public RealInput
{
protected:
    void SetUp() override
    {
        RealInput::SetUp();
        if (IsSkipped())
            return;
        if (const QString why = vsftpd.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        const auto r = lib.init();
        ASSERT_TRUE(r) << r.error().message.toStdString();
        for (const char* name : {"one.txt", "two.txt", "three.txt"})
            vsftpd.addFile(QString::fromUtf8(name), "x");
        vsftpd.addFile(QStringLiteral("sub/inner.txt"), "y");
        vsftpd.handOver();
        view.resize(1300, 800);
        ASSERT_TRUE(shown(&view));
        VaultHost::Fields f;
        f.id = f.title = QStringLiteral("by hand");
        f.kind = ConnectionKind::Ftp;
        f.host = QStringLiteral("127.0.0.1");
        f.port = vsftpd.port();
        f.username = SshdPeer::userName();
        f.password = SshdPeer::userPassword();
        await(state.connectNewSession(VaultHost(f)));
        session = state.sessions().last();
        ASSERT_TRUE(waitUntil(
            [&] { return !browser().state().remoteLoading && remote() && remote()->isVisible(); }, 20000));
        settle(400);
    }
    FileBrowserSession& browser() const
    {
        return qobject_cast<FileSessionDriver*>(&session->driver())->browser();
    }
    RemoteFilePane* remote() const
    {
        auto* pane = view.sessionView()->findChild<FileBrowserPane*>();
        return pane ? pane->remotePane() : nullptr;
    }

    VsftpdPeer vsftpd;
    NativeLib lib;
    WorkspaceTestEnvironment env{lib};
    WorkspaceState state{env, appSessionKinds()};
    WorkspaceView view{state};
    WorkspaceState::SessionPtr session;
};

// The header box: a click selects every row; the next click clears them and the path tools are back.
TEST_F(BrowserByHand, TheSelectAllBoxSelectsAndClearsWithTheMouse)
{
    QCheckBox* all = remote()->selectAllBox();
    ASSERT_NE(all, nullptr);
    click(all);
    ASSERT_TRUE(waitUntil([&] { return browser().state().remoteSelection.size() == 4; }))
        << browser().state().remoteSelection.size();
    EXPECT_FALSE(remote()->uploadButton()->isVisible());
    click(all);
    ASSERT_TRUE(waitUntil([&] { return browser().state().remoteSelection.isEmpty(); }))
        << "the full box cleared nothing";
    EXPECT_EQ(all->checkState(), Qt::Unchecked);
    ASSERT_TRUE(waitUntil([&] { return remote()->uploadButton()->isVisible(); }));
    EXPECT_TRUE(remote()->newButton()->isVisible());
}

// "Enter path" is an in-app card, "Cancel" before "Go", and takes what is typed.
TEST_F(BrowserByHand, EnterPathIsAnInAppCardThatTakesWhatIsTyped)
{
    click(remote()->pathBox());
    QDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = visibleTopLevel<QDialog>(QStringLiteral("Enter path"))); }));
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::FramelessWindowHint)) << "no window-manager frame";
    QPushButton* cancel = buttonNamed(dialog, QStringLiteral("Cancel"));
    QPushButton* go = buttonNamed(dialog, QStringLiteral("Go"));
    ASSERT_TRUE(cancel && go);
    EXPECT_LT(cancel->mapTo(dialog, QPoint()).x(), go->mapTo(dialog, QPoint()).x()) << "Cancel comes first";
    ASSERT_TRUE(waitUntil([&] { return dialog->isActiveWindow(); }, 5000));
    pressKey(QStringLiteral("ctrl+a"));
    typeText(QStringLiteral("sub"));
    pressKey(QStringLiteral("Return"));
    ASSERT_TRUE(
        waitUntil([&] { return browser().state().remotePath.endsWith(QStringLiteral("sub")); }, 15000))
        << browser().state().remotePath.toStdString();
    ASSERT_TRUE(waitUntil([&] { return !browser().state().remoteLoading; }, 15000));
    EXPECT_EQ(browser().state().remoteEntries.size(), 1);

    // "New folder" asks in the same kind of card. The button's menu runs its own event loop
    // until it closes, so its entry is clicked from inside that loop.
    // A loaded machine may show the menu late: asked again until it is there, so the menu's loop
    // never waits for a click that was tried too early.
    QString menuFirst;
    QTimer pickFirst;
    int triesLeft = 100;
    QObject::connect(&pickFirst, &QTimer::timeout, [&] {
        QMenu* menu = visibleTopLevel<QMenu>();
        if (--triesLeft <= 0) {
            pickFirst.stop();
            if (menu)
                menu->close();
            return;
        }
        if (!menu || menu->actions().isEmpty() || !menu->isActiveWindow())
            return;
        pickFirst.stop();
        menuFirst = menu->actions().first()->text();
        click(menu, menu->actionGeometry(menu->actions().first()).center());
    });
    pickFirst.start(200);
    click(remote()->newButton());
    ASSERT_TRUE(waitUntil([&] { return !menuFirst.isEmpty(); })) << "the New menu did not open";
    EXPECT_EQ(menuFirst, QStringLiteral("New folder"));
    QDialog* ask = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (ask = visibleTopLevel<QDialog>()) != nullptr; }));
    EXPECT_TRUE(ask->windowFlags().testFlag(Qt::FramelessWindowHint)) << ask->windowTitle().toStdString();
    QPushButton* cancelNew = buttonNamed(ask, QStringLiteral("Cancel"));
    ASSERT_NE(cancelNew, nullptr);
    ASSERT_TRUE(waitUntil([&] { return ask->isActiveWindow(); }, 5000));
    waitForPlace(ask);
    click(cancelNew);
    EXPECT_TRUE(waitUntil([&] { return visibleTopLevel<QDialog>() == nullptr; }))
        << visibleTopLevel<QDialog>()->windowTitle().toStdString() << " is still shown";
}

// ---- Account and App Tunnel dialogs

TEST_F(RealInput, SignUpWithTheFieldsLeftOutNamesTheFieldAndTheRule)
{
    QWidget page;
    page.resize(900, 700);
    ASSERT_TRUE(shown(&page));
    std::optional<std::optional<SignUpRequest>> result;
    spawn([](QWidget* w, std::optional<std::optional<SignUpRequest>>* out) -> QCoro::Task<void> {
        QCoro::Task<std::optional<SignUpRequest>> task = showSignUpDialog(w);
        *out = co_await std::move(task);
    }(&page, &result));
    AccountFormDialog* dialog = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (dialog = page.findChild<AccountFormDialog*>()) && dialog->isVisible(); }));
    ASSERT_TRUE(waitUntil([&] { return dialog->isActiveWindow(); }, 5000));
    const QStringList typed{QStringLiteral("ann@example.org"), QStringLiteral("Ann"), QStringLiteral("Lee")};
    for (int i = 0; i < typed.size(); ++i) {
        click(dialog->field(i));
        typeText(typed.at(i));
    }
    click(dialog->field(4));
    typeText(QStringLiteral("abc"));
    click(dialog->confirmButton());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->errorLabel()->text(), QStringLiteral("Enter at least one phone number."));
    EXPECT_TRUE(dialog->errorLabel()->isVisible());
    EXPECT_EQ(dialog->markedField(), 3);
    EXPECT_TRUE(dialog->field(3)->hasFocus()) << "the cursor waits in the phone field";
    typeText(QStringLiteral("+44 20 1234"));
    pressKey(QStringLiteral("Return"));
    EXPECT_EQ(dialog->errorLabel()->text(), QStringLiteral("The password needs at least 8 characters."));
    EXPECT_EQ(dialog->markedField(), 4);
    EXPECT_FALSE(result.has_value()) << "nothing was sent";
    // The field to mend holds the short password selected: what is typed replaces it.
    typeText(QStringLiteral("abcdefghij"));
    pressKey(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->password, QStringLiteral("abcdefghij"));
    EXPECT_EQ((*result)->phoneNumbers, QStringList{QStringLiteral("+44 20 1234")});
}

class NoFiles final : public FileDialogs
{
public:
    QCoro::Task<std::optional<QString>> saveFile(QWidget*, Request) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> openFile(QWidget*, Request) override { co_return std::nullopt; }
};

// A config pasted with its header run into the key line: the message never shows the key, and
// the dialog stays open with the text to mend.
TEST_F(RealInput, AddFromTextKeepsThePastedTextAndNeverShowsTheKey)
{
    AppWorld world;
    const auto opened = world.native.init();
    ASSERT_TRUE(opened) << opened.error().message.toStdString();
    NativeAppTunnelBackend backend{world.native.api()};
    AppTunnelService service{backend, world.clock};
    NoFiles files;
    AppTunnelPage page({service, world.preferences, world.secureStore, world.clock, files});
    page.resize(1000, 700);
    ASSERT_TRUE(shown(&page));
    ASSERT_TRUE(waitUntil([&] { return !page.loading(); }));
    click(buttonNamed(&page, QStringLiteral("Add from text")));
    TunnelEditorDialog* editor = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (editor = visibleTopLevel<TunnelEditorDialog>()) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return editor->isActiveWindow(); }, 5000));
    const QString key = QStringLiteral("wM5FqN2mYt4Kp8Rz1Lx6Vb3Jc9Hd7Gs0Fa5Ee2Qw4U=");
    click(editor->nameField());
    typeText(QStringLiteral("office"));
    click(editor->configField());
    typeText(QStringLiteral("[Interface]PrivateKey = ") + key + QStringLiteral("\nAddress = 10.8.0.2/32\n"));
    const QString pasted = editor->configField()->toPlainText();
    ASSERT_TRUE(pasted.contains(key)) << pasted.toStdString();
    click(editor->confirmButton());
    QDialog* message = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QDialog* d : editor->findChildren<QDialog*>(QStringLiteral("tunnelMessageDialog")))
            if (d->isVisible())
                message = d;
        return message != nullptr;
    }));
    QStringList said;
    for (QLabel* l : message->findChildren<QLabel*>())
        said << l->text();
    EXPECT_TRUE(said.contains(QStringLiteral("Line 1: a section header stands alone on its line.")))
        << said.join(u'|').toStdString();
    for (const QString& line : said)
        EXPECT_FALSE(line.contains(key.left(6))) << line.toStdString();
    click(buttonNamed(message, QStringLiteral("OK")));
    EXPECT_TRUE(editor->isVisible()) << "the editor stays open";
    EXPECT_EQ(editor->configField()->toPlainText(), pasted);
    EXPECT_FALSE(editor->problemLabel()->text().contains(key.left(6)));
    EXPECT_TRUE(page.tunnels().isEmpty());
    click(editor->cancelButton());
    EXPECT_TRUE(waitUntil([&] { return visibleTopLevel<TunnelEditorDialog>() == nullptr; }));
}

} // namespace
} // namespace velkor::test

int main(int argc, char** argv)
{
    using velkor::test::display;
    using velkor::test::noDisplay;
    QStandardPaths::setTestModeEnabled(true);
    // A display of its own (never the user's), and a window manager on it: focus, stacking and
    // frames as on a desktop.
    static velkor::test::XvfbDisplay xvfb(1600, 1000);
    static velkor::test::PeerProcess windowManager;
    QTemporaryDir logs;
    if (const QString why = xvfb.start(); !why.isEmpty()) {
        noDisplay = why;
    } else if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty() ||
               QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        noDisplay = QStringLiteral("openbox or xdotool is not installed");
    } else if (!xvfb.run(windowManager, QStringLiteral("openbox"), {}, QStringLiteral("openbox.log"))) {
        noDisplay = QStringLiteral("openbox did not start");
    } else {
        display = &xvfb;
        qputenv("DISPLAY", xvfb.name().toUtf8());
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
        // The window manager is up once it holds the screen's selection; a moment is enough here.
        QThread::msleep(700);
    }
    if (!display)
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velkor"));
    velkor::applyAppTheme(app, velkor::buildAppTheme(velkor::AppThemeStyle::DarkTeal));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
