#include <gtest/gtest.h>

#include <deque>

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <qcorosignal.h>

#include "core/ManualClock.h"
#include "native/NativeApi.h"
#include "sessions/SessionKind.h"
#include "sessions/WorkspaceEnvironment.h"
#include "sessions/WorkspaceSession.h"
#include "sessions/WorkspaceState.h"
#include "sessions/docker/DockerDashboardPane.h"
#include "sessions/docker/DockerOutputDialog.h"
#include "sessions/docker/DockerPanels.h"
#include "sessions/docker/DockerSessionDriver.h"
#include "sessions/docker/DockerSessionKind.h"
#include "support/TestSupport.h"

// The dashboard's driver over a native side whose answers the test releases one by one, on a
// clock the test moves: when refreshes run, what they load, and which answer wins.

namespace velkor::test {
namespace {

// Every operation fails at once unless a subclass answers it.
class UnusedNativeApi : public NativeApi
{
public:
#define VK_API_PARAM(o, pair) wire::AppParam<VK_CONTRACT_TAG(op::o, pair)>
#define VELKOR_OP(num, nm, kind, reply, event, ...)                                                          \
    NativeTask<contract::op::nm> nm(VK_FOR_EACH_COMMA(VK_API_PARAM, nm, __VA_ARGS__)) override              \
    {                                                                                                        \
        co_return Error{ErrorKind::Protocol, QStringLiteral("unused")};                                     \
    }
#include "contract/NativeOps.def"
#undef VELKOR_OP
#undef VK_API_PARAM
};

// One call waiting for the test to answer it.
class PendingCall final : public QObject
{
    Q_OBJECT
public:
    QString op;
    std::optional<Error> failure;
    void answer() { Q_EMIT answered(); }
    void fail(QString message)
    {
        failure = Error{ErrorKind::Io, std::move(message)};
        Q_EMIT answered();
    }
Q_SIGNALS:
    void answered();
};

class ScriptedDockerApi final : public UnusedNativeApi
{
public:
    QList<wire::DockerContainer> containers;
    QList<wire::DockerImage> images;
    QList<wire::DockerVolume> volumes;
    QList<wire::DockerNetwork> networks;
    std::deque<PendingCall*> pending;
    QStringList calls;

    QStringList pendingOps() const
    {
        QStringList ops;
        for (PendingCall* c : pending)
            ops.append(c->op);
        return ops;
    }
    // Answers the oldest waiting call.
    void answerNext(std::optional<QString> failure = std::nullopt)
    {
        ASSERT_FALSE(pending.empty());
        PendingCall* call = pending.front();
        pending.pop_front();
        failure ? call->fail(*failure) : call->answer();
        QCoreApplication::processEvents();
    }

    NativeTask<contract::op::dockerOpen> dockerOpen(QString, QString, qint64, QString, QString, bool) override
    {
        co_return co_await wait<Result<void>>(QStringLiteral("open"), Result<void>());
    }
    NativeTask<contract::op::dockerClose> dockerClose(QString) override
    {
        calls.append(QStringLiteral("close"));
        co_return Result<void>();
    }
    NativeTask<contract::op::dockerContainers> dockerContainers(QString) override
    {
        // What the host holds when the call is made, as a real listing would be.
        const Result<QList<wire::DockerContainer>> now = containers;
        co_return co_await wait<Result<QList<wire::DockerContainer>>>(QStringLiteral("containers"),
                                                                     now);
    }
    NativeTask<contract::op::dockerImages> dockerImages(QString) override
    {
        const Result<QList<wire::DockerImage>> now = images;
        co_return co_await wait<Result<QList<wire::DockerImage>>>(QStringLiteral("images"), now);
    }
    NativeTask<contract::op::dockerVolumes> dockerVolumes(QString) override
    {
        const Result<QList<wire::DockerVolume>> now = volumes;
        co_return co_await wait<Result<QList<wire::DockerVolume>>>(QStringLiteral("volumes"), now);
    }
    NativeTask<contract::op::dockerNetworks> dockerNetworks(QString) override
    {
        const Result<QList<wire::DockerNetwork>> now = networks;
        co_return co_await wait<Result<QList<wire::DockerNetwork>>>(QStringLiteral("networks"),
                                                                   now);
    }
    NativeTask<contract::op::dockerExec> dockerExec(QString, QString command) override
    {
        co_return co_await wait<Result<QString>>(QStringLiteral("exec"),
                                                 Result<QString>(QStringLiteral("ran: ") + command));
    }

private:
    template<typename R> QCoro::Task<R> wait(QString op, R value)
    {
        calls.append(op);
        auto* call = new PendingCall;
        call->op = op;
        pending.push_back(call);
        co_await qCoro(call, &PendingCall::answered);
        const std::optional<Error> failure = call->failure;
        call->deleteLater();
        if (failure)
            co_return R(*failure);
        co_return value;
    }
};

class DockerTestEnvironment final : public WorkspaceEnvironment
{
public:
    explicit DockerTestEnvironment(NativeApi& api) : m_api(api) {}
    NativeApi& nativeApi() override { return m_api; }
    bool nativeAvailable() const override { return true; }
    bool isMounted() const override { return true; }
    QString nextId() override { return QStringLiteral("s%1").arg(++m_sequence); }
    void logInfo(LogKind, const QString&) override {}
    void logError(LogKind, const QString&) override {}
    QList<SshKey> sshKeys() const override { return {}; }
    QMap<QString, QString> knownHosts() const override { return {}; }
    QCoro::Task<void> saveKnownHosts(QMap<QString, QString>) override { co_return; }
    QCoro::Task<std::optional<QString>> openStoredSecret(QString stored) override { co_return stored; }
    QCoro::Task<std::optional<QString>> appTunnelBlock(VaultHost) override { co_return tunnelBlock; }
    void showWorkspace() override {}
    QWidget* dialogParent() override { return &window; }
    void spawn(QCoro::Task<void> task) override { (void)detached(std::move(task)); }

    std::optional<QString> tunnelBlock;
    QWidget window;

private:
    static QCoro::Task<void> detached(QCoro::Task<void> task) { co_await std::move(task); }
    NativeApi& m_api;
    int m_sequence = 0;
};

wire::DockerContainer container(const QString& name, const QString& state)
{
    return {.id = name + QStringLiteral("-id"),
            .names = name,
            .image = QStringLiteral("busybox"),
            .state = state,
            .status = QStringLiteral("Up 1 minute"),
            .created = {},
            .ports = {}};
}

class DockerRefresh : public ::testing::Test
{
protected:
    DockerRefresh()
    {
        kinds.add(ConnectionKind::Docker, std::make_unique<DockerSessionKind>(clock));
    }

    VaultHost host() const
    {
        VaultHost::Fields f;
        f.id = QStringLiteral("h1");
        f.title = QStringLiteral("Docker box");
        f.kind = ConnectionKind::Docker;
        f.host = QStringLiteral("127.0.0.1");
        f.port = 22;
        f.username = QStringLiteral("me");
        return VaultHost(f);
    }

    DockerSessionDriver* open()
    {
        await(state.connectNewSession(host()));
        auto* d = qobject_cast<DockerSessionDriver*>(&state.sessions().last()->driver());
        return d;
    }
    // Opens and answers the open: the first refresh is then waiting on the containers.
    DockerSessionDriver* openConnected()
    {
        DockerSessionDriver* d = open();
        api.answerNext();
        return d;
    }

    ManualClock clock;
    SessionKindRegistry kinds;
    ScriptedDockerApi api;
    DockerTestEnvironment env{api};
    WorkspaceState state{env, kinds};
};

TEST_F(DockerRefresh, ConnectsThenLoadsContainersAtOnceAndEveryFiveSecondsWithoutOverlapping)
{
    DockerSessionDriver* d = open();
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->state().connecting);
    EXPECT_EQ(api.pendingOps(), QStringList{QStringLiteral("open")});
    api.answerNext();
    EXPECT_FALSE(d->state().connecting);
    // The start section is the containers one: containers only.
    EXPECT_EQ(api.pendingOps(), QStringList{QStringLiteral("containers")});

    // Ticks, the Refresh button and a section change while it waits start nothing beside it.
    clock.advanceMs(5000);
    clock.advanceMs(5000);
    d->refresh();
    EXPECT_EQ(api.pendingOps(), QStringList{QStringLiteral("containers")});

    api.containers = {container(QStringLiteral("web"), QStringLiteral("running"))};
    api.answerNext(); // the first one answers with what the host had then: nothing
    EXPECT_TRUE(d->state().containers.isEmpty());
    // The asks that came meanwhile make exactly one more refresh, which sees the newer host.
    EXPECT_EQ(api.pendingOps(), QStringList{QStringLiteral("containers")});
    api.answerNext();
    EXPECT_EQ(d->state().containers, api.containers);
    EXPECT_TRUE(api.pending.empty());
    EXPECT_FALSE(d->refreshing());

    clock.advanceMs(4999);
    EXPECT_TRUE(api.pending.empty());
    clock.advanceMs(1);
    EXPECT_EQ(api.pendingOps(), QStringList{QStringLiteral("containers")});
    api.answerNext();
    EXPECT_EQ(api.calls.count(QStringLiteral("containers")), 3);
}

TEST_F(DockerRefresh, SectionsDecideWhatLoadsAndFormsLoadNothing)
{
    DockerSessionDriver* d = openConnected();
    api.answerNext();
    d->setSection(DockerSection::Dashboard);
    for (const QString op : {QStringLiteral("containers"), QStringLiteral("images"), QStringLiteral("volumes"),
                             QStringLiteral("networks")}) {
        EXPECT_EQ(api.pendingOps(), QStringList{op});
        api.answerNext();
    }
    EXPECT_TRUE(api.pending.empty());

    d->setSection(DockerSection::Compose);
    clock.advanceMs(5000);
    d->refresh();
    EXPECT_TRUE(api.pending.empty());
    d->setSection(DockerSection::Build);
    clock.advanceMs(5000);
    EXPECT_TRUE(api.pending.empty());

    // A section change during the containers call: the loads follow the section it ended in.
    d->setSection(DockerSection::Volumes);
    d->setSection(DockerSection::Images);
    EXPECT_EQ(api.pendingOps(), QStringList{QStringLiteral("containers")});
    api.answerNext();
    EXPECT_EQ(api.pendingOps(), QStringList{QStringLiteral("images")});
    api.answerNext();
    // The second ask (from the second change) runs once more for the same section.
    EXPECT_EQ(api.pendingOps(), QStringList{QStringLiteral("containers")});
    api.answerNext();
    api.answerNext();
    EXPECT_TRUE(api.pending.empty());
}

TEST_F(DockerRefresh, AFailedRefreshKeepsTheListsAndTheNextSuccessClearsTheBanner)
{
    api.containers = {container(QStringLiteral("web"), QStringLiteral("running"))};
    DockerSessionDriver* d = openConnected();
    api.answerNext();
    ASSERT_EQ(d->state().containers.size(), 1);

    api.containers.clear();
    clock.advanceMs(5000);
    api.answerNext(QStringLiteral("NativeError(channel closed)"));
    EXPECT_EQ(d->state().refreshError, QStringLiteral("NativeError(channel closed)"));
    EXPECT_EQ(d->state().containers.size(), 1);

    clock.advanceMs(5000);
    api.answerNext();
    EXPECT_FALSE(d->state().refreshError);
    EXPECT_TRUE(d->state().containers.isEmpty());
}

TEST_F(DockerRefresh, AFailedConnectStaysUntilTheRefreshAfterARetryAndClosingDropsLateAnswers)
{
    DockerSessionDriver* d = open();
    api.answerNext(QStringLiteral("NativeError(Connection refused)"));
    EXPECT_EQ(d->state().connectError, QStringLiteral("NativeError(Connection refused)"));
    EXPECT_TRUE(api.pending.empty());
    clock.advanceMs(20000);
    EXPECT_TRUE(api.pending.empty()) << "no refresh without a connection";

    (void)d->connectDocker();
    EXPECT_EQ(d->state().connectError, QStringLiteral("NativeError(Connection refused)"));
    api.answerNext();
    EXPECT_EQ(d->state().connectError, QStringLiteral("NativeError(Connection refused)"));
    api.answerNext();
    EXPECT_FALSE(d->state().connectError);

    // Closing while a refresh waits: its answer changes nothing and the timer has stopped.
    clock.advanceMs(5000);
    ASSERT_EQ(api.pendingOps(), QStringList{QStringLiteral("containers")});
    api.containers = {container(QStringLiteral("late"), QStringLiteral("running"))};
    int changes = 0;
    QObject::connect(d, &DockerSessionDriver::changed, [&] { ++changes; });
    d->close();
    EXPECT_TRUE(api.calls.contains(QStringLiteral("close")));
    api.answerNext();
    EXPECT_EQ(changes, 0);
    clock.advanceMs(20000);
    EXPECT_TRUE(api.pending.empty());
}

TEST_F(DockerRefresh, TheAppTunnelGateStopsTheConnectBeforeTheNativeSide)
{
    env.tunnelBlock = QStringLiteral("App Tunnel is required for this host.");
    DockerSessionDriver* d = open();
    QWidget* notice = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->isVisible() && w != &env.window)
                    notice = w;
            }
            return notice != nullptr;
        },
        5000));
    notice->close();
    ASSERT_TRUE(waitUntil([&] { return d->state().connectError.has_value(); }, 5000));
    EXPECT_FALSE(api.calls.contains(QStringLiteral("open")));
}

TEST_F(DockerRefresh, ThePaneDrawsCountsMenusAndRemoteTextAsIs)
{
    api.containers = {container(QStringLiteral("a"), QStringLiteral("running")),
                      container(QStringLiteral("b"), QStringLiteral("Running")),
                      container(QStringLiteral("evil\x1b[2J<b>x</b>"), QStringLiteral("exited"))};
    api.images = {{.id = QStringLiteral("abc"), .repository = {}, .tag = {}, .size = {}, .created = {}}};
    DockerSessionDriver* d = openConnected();
    DockerDashboardPane pane;
    pane.showSession(state.sessions().last());
    api.answerNext();
    EXPECT_EQ(pane.shownSessionId(), d->sessionId());

    QStringList titles;
    for (QLabel* l : pane.findChildren<QLabel*>(QStringLiteral("dockerRowTitle"))) {
        EXPECT_EQ(l->textFormat(), Qt::PlainText);
        titles.append(l->text());
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("evil\u241b[2J<b>x</b>")}));
    QList<QStringList> menus;
    for (QToolButton* b : pane.findChildren<QToolButton*>(QStringLiteral("dockerContainerMenu"))) {
        QStringList entries;
        for (QAction* a : b->menu()->actions())
            entries.append(a->text());
        menus.append(entries);
    }
    const QStringList runningMenu{QStringLiteral("Stop"), QStringLiteral("Restart"), QStringLiteral("Kill"),
                                  QStringLiteral("Remove")};
    EXPECT_EQ(menus, (QList<QStringList>{runningMenu, runningMenu,
                                         {QStringLiteral("Start"), QStringLiteral("Kill"), QStringLiteral("Remove")}}));

    pane.selectSection(DockerSection::Dashboard);
    for (int i = 0; i < 4; ++i)
        api.answerNext();
    QStringList values;
    for (QLabel* l : pane.findChildren<QLabel*>(QStringLiteral("dockerStatValue")))
        values.append(l->text());
    EXPECT_EQ(values, (QStringList{QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("0")}));
    EXPECT_EQ(pane.findChildren<QLabel*>(QStringLiteral("dockerStatSubtitle")).first()->text(),
              QStringLiteral("2 running"));

    pane.selectSection(DockerSection::Images);
    api.answerNext();
    api.answerNext();
    EXPECT_EQ(pane.findChild<QLabel*>(QStringLiteral("dockerRowTitle"))->text(), QStringLiteral(":"));
    EXPECT_EQ(pane.findChild<QLabel*>(QStringLiteral("dockerRowSubtitle"))->text(),
              QStringLiteral("ID: abc \u2022 Size: "));

    // A command whose answer comes after the session closed shows no dialog.
    pane.runDiagnostics();
    ASSERT_EQ(api.pendingOps(), QStringList{QStringLiteral("exec")});
    state.closeSessionPane(d->sessionId());
    pane.showSession(nullptr);
    api.answerNext();
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<DockerOutputDialog*>(w) && w->isVisible());
}

} // namespace
} // namespace velkor::test

#include "DockerRefreshTest.moc"
