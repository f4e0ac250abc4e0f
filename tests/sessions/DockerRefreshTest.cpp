/*
 * Checks the rules by which the driver loads its lists, and what the pane and its panels make of
 * the answers. Calls to the scripted native side wait in a queue; answerNext releases the next
 * one, as a success or with an error text, and advanceMs fires the timers. A test can therefore
 * stop between a question and its answer and look at the driver's state, at pendingOps for what
 * waits, and at calls for what was ever asked. Opening a session leaves its "open" call waiting,
 * and the first listing is asked for once that is answered.
 */
#include <gtest/gtest.h>

#include <deque>

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <qcorosignal.h>

#include "core/ManualClock.h"
#include "native/NativeApi.h"
#include "sessions/DockerScriptedApi.h"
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

// The id follows from the name, so web becomes web-id: the same name gives the same container
// across listings, and another name gives another container.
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
    // The state member is already constructed when this body runs, as members come before the
    // constructor's body. It works because the kind is looked up later, when a session is opened.
    DockerRefresh() { kinds.add(ConnectionKind::Docker, std::make_unique<DockerSessionKind>(clock)); }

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

    // Returns with the native open still unanswered, so a test can watch the connecting state or
    // let the open fail. The result is null if the session's driver is of another type.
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
    // The waiting calls are compared as a whole list, which also rules out a second call beside
    // the expected one.
    EXPECT_EQ(api.pendingOps(), QStringList{QStringLiteral("open")});
    api.answerNext();
    EXPECT_FALSE(d->state().connecting);
    // The start section is the containers one: containers only.
    EXPECT_EQ(api.pendingOps(), QStringList{QStringLiteral("containers")});

    // Ticks, the Refresh button and a section change while it waits start nothing beside it.
    clock.advanceMs(5000);
    clock.advanceMs(5000);
    d->refreshDocker();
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

    // The clock has moved by 10000 so far, so the next tick falls at 15000: nothing may be asked
    // at 14999, and one listing follows a millisecond later.
    clock.advanceMs(4999);
    EXPECT_TRUE(api.pending.empty());
    clock.advanceMs(1);
    EXPECT_EQ(api.pendingOps(), QStringList{QStringLiteral("containers")});
    api.answerNext();
    // The three are the listing after the connect, the single one that stood for all the asks made
    // meanwhile, and the one from the tick.
    EXPECT_EQ(api.calls.count(QStringLiteral("containers")), 3);
}

TEST_F(DockerRefresh, SectionsDecideWhatLoadsAndFormsLoadNothing)
{
    DockerSessionDriver* d = openConnected();
    // Finishes the first listing, so that the section change below starts its own load and is not
    // held back behind another.
    api.answerNext();
    d->setSection(DockerSection::Dashboard);
    // The lists are loaded strictly one by one: the next call appears only after the one before it
    // is answered. Loading them in parallel would fail the comparison with a single entry.
    for (const QString& op : {QStringLiteral("containers"), QStringLiteral("images"),
                              QStringLiteral("volumes"), QStringLiteral("networks")}) {
        EXPECT_EQ(api.pendingOps(), QStringList{op});
        api.answerNext();
    }
    EXPECT_TRUE(api.pending.empty());

    // Neither the change to a form, nor a tick, nor an explicit refresh may ask for anything here,
    // as the forms show no list.
    d->setSection(DockerSection::Compose);
    clock.advanceMs(5000);
    d->refreshDocker();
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
    // The repeated refresh makes both its calls again, containers and then images, hence two
    // answers before the queue is empty.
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

    // The scripted host is empty from now on. A list that still holds one entry after the failure
    // must therefore be the kept one.
    api.containers.clear();
    clock.advanceMs(5000);
    api.answerNext(QStringLiteral("NativeError(channel closed)"));
    EXPECT_EQ(d->state().refreshError, QStringLiteral("NativeError(channel closed)"));
    EXPECT_EQ(d->state().containers.size(), 1);

    // A failed refresh does not stop the timer: the next tick asks again, and its success replaces
    // the list, here with an empty one, as well as clearing the error.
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
    // Four refresh intervals pass without a connection.
    clock.advanceMs(20000);
    EXPECT_TRUE(api.pending.empty()) << "no refresh without a connection";

    (void)d->connectDocker();
    // The error outlives two steps: the start of the new attempt and the successful open answered
    // next. It goes only with the first listing that succeeds, so the user does not see it flicker
    // away before data is there.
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
    // Connected after the tick, so the count holds only the changes signalled from the close
    // onwards.
    QObject::connect(d, &DockerSessionDriver::changed, [&] { ++changes; });
    d->close();
    EXPECT_TRUE(api.calls.contains(QStringLiteral("close")));
    // The listing asked for before the close is answered now, with a container in it. Any signal
    // would mean that a closed session still takes in data.
    api.answerNext();
    EXPECT_EQ(changes, 0);
    clock.advanceMs(20000);
    EXPECT_TRUE(api.pending.empty());
}

// The connection-error screen's "Retry" is the filled main action, and it connects again.
TEST_F(DockerRefresh, TheConnectionErrorOffersAFilledRetry)
{
    DockerSessionDriver* d = open();
    DockerDashboardPane pane;
    pane.showSession(state.sessions().last());
    api.answerNext(QStringLiteral("NativeError(Connection refused)"));
    auto* retry = pane.findChild<QPushButton*>(QStringLiteral("dockerConnectRetry"));
    ASSERT_TRUE(retry);
    // The pane is never shown in this test, so isVisible would be false for all its children.
    // isVisibleTo asks whether the button would show if the pane did.
    EXPECT_TRUE(retry->isVisibleTo(&pane));
    EXPECT_EQ(retry->property("velkorButton").toString(), QStringLiteral("filled"));
    retry->click();
    // Holds right after the click because the new open is still waiting for its answer.
    EXPECT_TRUE(d->state().connecting);
}

// Comparing the whole list checks the order and completeness of allDockerSections along with the
// texts, so a new or moved section has to be entered here as well.
TEST(DockerSectionText, IsTheTypeNameAndTheValueName)
{
    const QStringList expected{
        QStringLiteral("DockerSection.dashboard"), QStringLiteral("DockerSection.containers"),
        QStringLiteral("DockerSection.images"),    QStringLiteral("DockerSection.volumes"),
        QStringLiteral("DockerSection.networks"),  QStringLiteral("DockerSection.compose"),
        QStringLiteral("DockerSection.build")};
    QStringList texts;
    for (const DockerSection section : allDockerSections)
        texts.append(dockerSectionText(section));
    EXPECT_EQ(texts, expected);
}

// The blocked connect first shows a notice and records its error after the notice is closed, so
// the test has to close the window itself before it waits for the error.
TEST_F(DockerRefresh, TheAppTunnelGateStopsTheConnectBeforeTheNativeSide)
{
    env.tunnelBlock = QStringLiteral("App Tunnel is required for this host.");
    DockerSessionDriver* d = open();
    QWidget* notice = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            // The notice is recognised as any visible top-level window other than the
            // environment's own, without relying on its type or title.
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->isVisible() && w != &env.window)
                    notice = w;
            }
            return notice != nullptr;
        },
        5000));
    notice->close();
    ASSERT_TRUE(waitUntil([&] { return d->state().connectError.has_value(); }, 5000));
    // Reads the record of all calls and not the waiting ones, so an open that had been made and
    // answered would be found too.
    EXPECT_FALSE(api.calls.contains(QStringLiteral("open")));
}

// One pane is led through three sections, each drawn from scripted lists, and ends with a command
// that outlives its session.
TEST_F(DockerRefresh, ThePaneDrawsCountsMenusAndRemoteTextAsIs)
{
    // The states differ in case on purpose: "running" and "Running" must get the same menu and
    // both be counted. The third name carries an escape character and markup, as a remote host
    // might send.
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
    // The escape character 0x1b is drawn as its visible symbol U+241B, while the tags stay as
    // typed because the label takes plain text.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("a"), QStringLiteral("b"),
                                   QStringLiteral("evil\u241b[2J<b>x</b>")}));
    QList<QStringList> menus;
    for (QToolButton* b : pane.findChildren<QToolButton*>(QStringLiteral("dockerContainerMenu"))) {
        QStringList entries;
        for (QAction* a : b->menu()->actions())
            entries.append(a->text());
        menus.append(entries);
    }
    const QStringList runningMenu{QStringLiteral("Stop"), QStringLiteral("Restart"), QStringLiteral("Kill"),
                                  QStringLiteral("Remove")};
    EXPECT_EQ(menus, (QList<QStringList>{
                         runningMenu,
                         runningMenu,
                         {QStringLiteral("Start"), QStringLiteral("Kill"), QStringLiteral("Remove")}}));

    pane.selectSection(DockerSection::Dashboard);
    // Four lists are loaded for this section (containers, images, volumes, networks), although
    // three numbers are drawn from them.
    for (int i = 0; i < 4; ++i)
        api.answerNext();
    QStringList values;
    for (QLabel* l : pane.findChildren<QLabel*>(QStringLiteral("dockerStatValue")))
        values.append(l->text());
    EXPECT_EQ(values, (QStringList{QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("0")}));
    // Counts a and b; the exited container is in the total of 3 but not here.
    EXPECT_EQ(pane.findChildren<QLabel*>(QStringLiteral("dockerStatSubtitle")).first()->text(),
              QStringLiteral("2 running"));

    pane.selectSection(DockerSection::Images);
    // The first answer is for the containers, which are loaded in this section too, and the second
    // for the images.
    api.answerNext();
    api.answerNext();
    // The title joins repository and tag with a colon, so two empty values leave the colon alone.
    EXPECT_EQ(pane.findChild<QLabel*>(QStringLiteral("dockerRowTitle"))->text(), QStringLiteral(":"));
    EXPECT_EQ(pane.findChild<QLabel*>(QStringLiteral("dockerRowSubtitle"))->text(), QStringLiteral("ID: abc"))
        << "no label nor bullet for the size the native side left empty";

    // A command whose answer comes after the session closed shows no dialog.
    pane.runDiagnostics();
    ASSERT_EQ(api.pendingOps(), QStringList{QStringLiteral("exec")});
    // The session is closed and taken off the pane while exec still waits; the answer released
    // afterwards finds no session to report to.
    state.closeSessionPane(d->sessionId());
    pane.showSession(nullptr);
    api.answerNext();
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<DockerOutputDialog*>(w) && w->isVisible());
}

// What the native side leaves empty (podman's network scope, a container without ports) takes
// its label and bullet with it: no "Scope:" alone, no status ending in a bullet.
TEST(DockerPanelText, EmptyValuesLeaveNoLabelOrBulletBehind)
{
    // Takes over the panel it is given, which has no parent to delete it. The texts are copied
    // first because the labels die with the panel.
    const auto subtitles = [](QWidget* panel) {
        QStringList texts;
        for (QLabel* l : panel->findChildren<QLabel*>(QStringLiteral("dockerRowSubtitle")))
            texts << l->text();
        delete panel;
        return texts;
    };
    // Two networks that differ in having a scope: the first line must end after the driver, and
    // the second shows that label and bullet do appear when there is a value.
    EXPECT_EQ(
        subtitles(makeDockerNetworksPanel({{.id = QStringLiteral("n1"),
                                            .name = QStringLiteral("podman"),
                                            .driver = QStringLiteral("bridge"),
                                            .scope = QString()},
                                           {.id = QStringLiteral("n2"),
                                            .name = QStringLiteral("host"),
                                            .driver = QStringLiteral("host"),
                                            .scope = QStringLiteral("local")}})),
        (QStringList{QStringLiteral("Driver: bridge"), QStringLiteral("Driver: host \u2022 Scope: local")}));
    const auto container = [](const QString& ports) {
        return wire::DockerContainer{.id = QStringLiteral("c1"),
                                     .names = QStringLiteral("web"),
                                     .image = QStringLiteral("busybox"),
                                     .state = QStringLiteral("running"),
                                     .status = QStringLiteral("Up 2 minutes"),
                                     .created = {},
                                     .ports = ports};
    };
    // The callback for the menu actions is empty, as this test only reads what is drawn.
    QWidget* panel =
        makeDockerContainersPanel({container(QString()), container(QStringLiteral("8080->80/tcp"))},
                                  [](const QString&, const QString&) {});
    QStringList texts;
    // The wanted label is found by its text, which starts with the image name and a line break;
    // this passes over the title and the other labels of the card.
    for (QLabel* l : panel->findChildren<QLabel*>())
        if (l->text().startsWith(QStringLiteral("busybox\n")))
            texts << l->text();
    delete panel;
    // With ports the status goes on with a bullet and the mapping; without them it stops at "Up 2
    // minutes".
    EXPECT_EQ(texts, (QStringList{QStringLiteral("busybox\nUp 2 minutes"),
                                  QStringLiteral("busybox\nUp 2 minutes \u2022 8080->80/tcp")}));
}

} // namespace
} // namespace velkor::test
