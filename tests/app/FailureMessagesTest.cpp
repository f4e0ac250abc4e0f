/*
 * Provokes two refused connections and follows the reason from the failure to the widgets that
 * show it. Each test makes one host whose connection must fail, calls open to store it and start
 * the app, and opens a session from the hosts page. The texts are then read off the widgets, and
 * for Docker compared with the app log as well. open has to come first, because the state
 * accessors go through the root window it creates.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "OpenFromHostsPage.h"
#include "app/HomePage.h"
#include "app/HomePageState.h"
#include "app/RootApp.h"
#include "core/logs/LogEntry.h"
#include "core/storage/HostStore.h"
#include "files/FileBrowserPane.h"
#include "files/PaneBody.h"
#include "files/RemoteFilePane.h"
#include "sessions/AppWorld.h"
#include "sessions/WorkspaceState.h"
#include "sessions/docker/DockerDashboardPane.h"
#include "sessions/docker/DockerSessionDriver.h"
#include "support/ScreenShot.h"
#include "support/TestSupport.h"
#include "widgets/SnackBar.h"

namespace velkor {
namespace {

using test::await;
using test::waitUntil;

// The whole app over its real stores and the native library, as a user meets a refusal: what the
// window says, and what Logs keeps.
class FailureMessagesTest : public testing::Test
{
protected:
    // The hosts are written to the preferences before the app starts, so they reach it by the
    // normal load. The method returns once both the vault and the settings are in; a session
    // opened earlier would meet a half loaded state. It has to return void because the ASSERT
    // macros leave it with a plain return.
    void open(const QList<VaultHost>& hosts)
    {
        const auto r = world.native.init();
        ASSERT_TRUE(r) << r.error().message.toStdString();
        const SettingsStore settings = world.settingsStore();
        ASSERT_TRUE(await(HostStore(world.preferences, settings).saveHosts(hosts)));
        root = std::make_unique<RootApp>(world.dependencies());
        root->resize(1280, 800);
        root->start();
        root->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
        ASSERT_TRUE(waitUntil(
            [&] { return home().vault().hostsState().loaded && home().settingsSlice().restored(); }));
    }
    void TearDown() override
    {
        // The app is destroyed before the reports are read, so a crash recorded while it shuts
        // down fails the test too.
        root.reset();
        EXPECT_TRUE(world.crashReports.isEmpty()) << world.crashReports.join(u'\n').toStdString();
    }

    HomePageState& home() const { return root->homeState(); }
    WorkspaceState& workspace() const { return home().workspaceSlice().workspace(); }
    QStringList errorLogs() const
    {
        QStringList out;
        for (const LogEntry& e : world.log.logs()) {
            if (e.level() == LogLevel::Error)
                out.append(e.message());
        }
        return out;
    }

    static VaultHost host(ConnectionKind kind, quint16 port, std::optional<AppTunnelRoutingMode> mode = {})
    {
        VaultHost::Fields f;
        f.id = QStringLiteral("h1");
        f.title = QStringLiteral("Build box");
        f.kind = kind;
        f.host = QStringLiteral("127.0.0.1");
        f.port = port;
        f.username = QStringLiteral("ops");
        f.password = QString();
        f.appTunnelMode = mode;
        return VaultHost(f);
    }

    test::AppWorld world;
    std::unique_ptr<RootApp> root;
};

// A host set to require the App Tunnel while it is not connected: the browser names the reason
// and the way out, in the toast and in the pane, and nothing reaches the host.
TEST_F(FailureMessagesTest, APolicyBlockInTheBrowserNamesItsReason)
{
    const VaultHost gated = host(ConnectionKind::Sftp, 22, AppTunnelRoutingMode::Require);
    open({gated});
    const auto session = test::openFromHostsPage(*root->homePage(), workspace(), gated);
    ASSERT_TRUE(session);
    const QString told =
        QStringLiteral("This connection is set to \u201cRequire App Tunnel\u201d, but the App "
                       "Tunnel is not connected. Connect the App Tunnel in the App Tunnel "
                       "section, then try again.");
    ASSERT_TRUE(waitUntil([&] { return SnackBar::current(root.get()) != nullptr; }, 15000));
    EXPECT_EQ(SnackBar::current(root.get())->message(), told);
    EXPECT_TRUE(SnackBar::current(root.get())->isError());
    FileBrowserPane* pane = nullptr;
    // The assignment inside the condition keeps the pane that was found for the checks after the
    // wait.
    ASSERT_TRUE(waitUntil([&] { return (pane = root->findChild<FileBrowserPane*>()) && pane->isVisible(); }));
    ASSERT_TRUE(waitUntil([&] { return pane->remotePane()->body()->shownText() == told; }))
        << pane->remotePane()->body()->shownText().toStdString();
    EXPECT_FALSE(SnackBar::current(root.get())->message().contains(QStringLiteral("Operation failed")));
    test::shot(QStringLiteral("policy-block-browser"));
}

// A Docker host that refuses the connection: the dashboard shows the whole reason and Logs has it.
TEST_F(FailureMessagesTest, ADockerConnectionFailureIsShownWholeAndLogged)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closed = probe.serverPort();
    // Listening picks a free port and closing it leaves nobody there, so the test gets a refused
    // connection without an outside server.
    probe.close();
    const VaultHost docker = host(ConnectionKind::Docker, closed);
    open({docker});
    const auto session = test::openFromHostsPage(*root->homePage(), workspace(), docker);
    ASSERT_TRUE(session);
    QLabel* error = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Looked up again at each poll, since the label may not exist yet. Text is required
            // too, so an empty label does not end the wait.
            error = root->findChild<QLabel*>(QStringLiteral("dockerConnectError"));
            return error && error->isVisible() && !error->text().isEmpty();
        },
        20000));
    QTest::qWait(100);
    const QString shown = error->text();
    EXPECT_TRUE(shown.contains(QString::number(closed))) << shown.toStdString();
    // Every line of it fits the label.
    EXPECT_GE(error->height(), error->heightForWidth(error->width())) << shown.toStdString();
    // The filter stops before the port, which differs from run to run. Exactly one entry may
    // match, and its end must equal the label's text, so neither place shortens the reason.
    QStringList logged = errorLogs().filter(QStringLiteral("Docker connection to Build box (127.0.0.1:"));
    ASSERT_EQ(logged.size(), 1) << errorLogs().join(u'\n').toStdString();
    EXPECT_TRUE(logged[0].endsWith(QStringLiteral("failed: ") + shown)) << logged[0].toStdString();
    test::shot(QStringLiteral("docker-failure"));
}

} // namespace
} // namespace velkor
