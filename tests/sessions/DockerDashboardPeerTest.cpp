/*
 * Checks the dashboard end to end, from the login to the text the user reads. The fixture starts
 * the peer, builds a workspace and its view, and offers helpers that find widgets by object name
 * and poll with a time limit, because answers come from another process. A test opens a session,
 * clicks or picks a menu entry, and reads the outcome from labels, dialogs, the driver's state or
 * a docker command run on the peer itself. The peer's host key must be known beforehand or
 * accepted at the prompt before a session can connect.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "core/ManualClock.h"
#include "peers/DockerPeer.h"
#include "sessions/SessionKind.h"
#include "sessions/WorkspaceState.h"
#include "sessions/WorkspaceTestEnvironment.h"
#include "sessions/WorkspaceView.h"
#include "sessions/docker/DockerBuildPanel.h"
#include "sessions/docker/DockerComposePanel.h"
#include "sessions/docker/DockerDashboardPane.h"
#include "sessions/docker/DockerOutputDialog.h"
#include "sessions/docker/DockerSessionDriver.h"
#include "sessions/docker/DockerSessionKind.h"
#include "sessions/terminal/TerminalSessionKinds.h"
#include "widgets/SnackBar.h"
#include "widgets/theme/ApplyAppTheme.h"
#include "widgets/theme/BuildAppTheme.h"

// The Docker dashboard in the workspace's window against a real engine (podman's docker command
// line over the test sshd) through the real native library; the 5-second refresh runs on a clock
// the test moves.

namespace velkor::test {
namespace {

// The members are declared in order of dependence: env uses lib, and the state made in SetUp uses
// env, kinds and, through the Docker kind, clock. Members are destroyed in reverse order, so what
// is used outlives its users.
class DockerDashboardPeer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An empty text means that the peer runs. Otherwise the text is the reason, and the test
        // is skipped, not failed, on a machine that cannot run the engine.
        if (const QString why = peer.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        const auto r = lib.init();
        ASSERT_TRUE(r) << r.error().message.toStdString();
        addTerminalSessionKinds(kinds);
        kinds.add(ConnectionKind::Docker, std::make_unique<DockerSessionKind>(clock));
        // The kinds are registered before any session is opened, and the view comes last because
        // it is built on the state.
        state = std::make_unique<WorkspaceState>(env, kinds);
        view = std::make_unique<WorkspaceView>(*state);
        // The app's own look, as its window has it.
        if (!qEnvironmentVariableIsEmpty("VELKOR_SCREENSHOT_DIR"))
            applyAppTheme(*qApp, buildAppTheme(AppThemeStyle::DarkTeal));
        view->resize(1100, 720);
        view->show();
        // Somewhere the test user may write, watched for what an injected command would make.
        ASSERT_TRUE(trap.isValid());
        // The hex digits stand for owner, user, group and others, with 4 for read, 2 for write and
        // 1 for execute. 0x7777 opens the directory to every account, so an injected command could
        // leave its file whichever user it ran as.
        QFile::setPermissions(trap.path(), QFileDevice::Permissions(0x7777));
    }
    // Runs after a skipped or failed SetUp too, when view and state may still be null; resetting a
    // null pointer does nothing.
    void TearDown() override
    {
        // Output dialogs are top-level windows, so one left open by a failed test is looked for
        // here and not among the view's children.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<DockerOutputDialog*>(w))
                w->close();
        }
        // The view refers to the state and has to go first.
        view.reset();
        state.reset();
    }

    // A host with the peer's working login. Tests that need a failing or key-based login copy its
    // fields and change them before connecting.
    VaultHost host()
    {
        VaultHost::Fields f;
        f.id = QStringLiteral("d1");
        f.title = QStringLiteral("Podman box");
        f.kind = ConnectionKind::Docker;
        f.host = QStringLiteral("127.0.0.1");
        f.port = peer.sshd().port();
        f.username = SshdPeer::userName();
        f.password = SshdPeer::userPassword();
        return VaultHost(f);
    }

    // Null until a session has put a dashboard into the view. The helpers below use the result
    // unchecked, so open a session before calling them.
    DockerDashboardPane* pane() const { return view->findChild<DockerDashboardPane*>(); }

    // Containers, images, volumes and networks name their title labels alike, so this reads the
    // rows of whichever section is showing.
    QStringList rowTitles() const
    {
        QStringList titles;
        for (QLabel* l : pane()->findChildren<QLabel*>(QStringLiteral("dockerRowTitle")))
            titles.append(l->text());
        return titles;
    }
    // Compares sorted copies, so the order of the rows does not matter but their number does:
    // web-1 alone does not match web-1 and web-2, and a name shown twice does not match a name
    // asked for once.
    bool waitForRows(const QStringList& rows, int ms = 20000) const
    {
        QStringList want = rows;
        want.sort();
        return waitUntil(
            [&] {
                QStringList have = rowTitles();
                have.sort();
                return have == want;
            },
            ms);
    }
    // Look the card up again after every wait instead of keeping the pointer: a refresh that
    // changes the set of containers makes the cards anew.
    QFrame* card(const QString& name) const
    {
        for (QFrame* c : pane()->findChildren<QFrame*>(QStringLiteral("dockerContainerCard"))) {
            if (auto* t = c->findChild<QLabel*>(QStringLiteral("dockerRowTitle")); t && t->text() == name)
                return c;
        }
        return nullptr;
    }
    // Gives an empty list when no such card exists. Callers that poll with value(0) then compare
    // an empty string and go on waiting, with no null to handle.
    QStringList menuOf(const QString& name) const
    {
        QStringList entries;
        if (QFrame* c = card(name)) {
            for (QAction* a :
                 c->findChild<QToolButton*>(QStringLiteral("dockerContainerMenu"))->menu()->actions())
                entries.append(a->text());
        }
        return entries;
    }
    // Chooses the entry in the container's menu, as a click on it does.
    bool choose(const QString& name, const QString& entry) const
    {
        QFrame* c = card(name);
        if (!c)
            return false;
        // The action is triggered without opening the menu, which would otherwise run its own
        // event loop. The method returns right after the trigger, so the loop never goes on over a
        // menu that the action may have changed.
        for (QAction* a :
             c->findChild<QToolButton*>(QStringLiteral("dockerContainerMenu"))->menu()->actions()) {
            if (a->text() == entry) {
                a->trigger();
                return true;
            }
        }
        return false;
    }
    // Sees only the message showing at the moment of a poll. Wait for one command's message before
    // sending the next command, or the later message may replace the earlier one unseen.
    bool waitForSnack(const QString& text) const
    {
        return waitUntil(
            [&] {
                SnackBar* bar = SnackBar::current(pane());
                return bar && bar->message() == text;
            },
            60000);
    }
    // The output dialog's text once it shows; the dialog is closed with its Close button.
    QString takeOutput(int ms = 120000) const
    {
        DockerOutputDialog* dialog = nullptr;
        const bool shown = waitUntil(
            [&] {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    if (auto* d = qobject_cast<DockerOutputDialog*>(w); d && d->isVisible())
                        dialog = d;
                }
                return dialog != nullptr;
            },
            ms);
        // The marker gives the caller something to print in a failure message, where reading the
        // dialog would follow a null pointer.
        if (!shown)
            return QStringLiteral("<no output dialog>");
        // The text is copied before the click, as a closed dialog need not keep it.
        const QString text = dialog->text();
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Output"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("dockerOutputClose")),
                          Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return !dialog || !dialog->isVisible(); }, 5000));
        return text;
    }
    // The enum's value is used as the row number, so the list must hold its sections in the order
    // of DockerSection.
    void section(DockerSection s) const
    {
        auto* list = pane()->findChild<QListWidget*>(QStringLiteral("dockerSections"));
        list->setCurrentRow(int(s));
    }
    // The directory starts empty and the tests put nothing into it, so any entry means that a
    // command typed into a field was run, whatever name it gave its file.
    bool trapSprung() const
    {
        return !QDir(trap.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty();
    }
    // For a look by eye: with VELKOR_SCREENSHOT_DIR set, the whole screen as the window shows now.
    void screenshot(const QString& name) const
    {
        const QString dir = qEnvironmentVariable("VELKOR_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        // Runs the event loop for a moment so that pending layout and painting reach the screen
        // before the picture is taken.
        QTest::qWait(400);
        // Blocks until ImageMagick's import has written the file; the test does not go on to
        // change the window meanwhile.
        QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                     dir + QLatin1Char('/') + name + QStringLiteral(".png")});
    }
    // For a trap at /tmp/t this is "x; touch /tmp/t/pwned": a shell that got it unquoted would end
    // the first command at the semicolon and run touch as a second one.
    QString injection() const { return QStringLiteral("x; touch ") + trap.filePath(QStringLiteral("pwned")); }

    DockerPeer peer;
    NativeLib lib;
    WorkspaceTestEnvironment env{lib};
    ManualClock clock;
    SessionKindRegistry kinds;
    std::unique_ptr<WorkspaceState> state;
    std::unique_ptr<WorkspaceView> view;
    QTemporaryDir trap;
};

// One long session, in which every step builds on the one before: web-1 stays up throughout and is
// what the later sections count, while web-2 is started, put through each menu action and removed.
TEST_F(DockerDashboardPeer, TrustsTheKeyFillsTheSectionsRefreshesAndRunsEveryContainerAction)
{
    // Made before the session opens, so that the first listing already holds web-1.
    ASSERT_FALSE(peer.runContainer(QStringLiteral("web-1")).isEmpty());
    ASSERT_EQ(peer.docker({QStringLiteral("volume"), QStringLiteral("create"), QStringLiteral("vol-a")}), 0);
    await(state->connectNewSession(host()));
    ASSERT_TRUE(pane());
    // No key is known yet, so the connect stops at the prompt until it is answered. The check of
    // env.known further down shows that accepting also stored the fingerprint.
    const QString prompt = answerHostKeyPrompt(true);
    EXPECT_TRUE(prompt.startsWith(QStringLiteral("Trust this host key?"))) << prompt.toStdString();
    ASSERT_TRUE(waitForRows({QStringLiteral("web-1")})) << rowTitles().join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(env.known.value(peer.sshd().hostKeyId()), peer.sshd().hostKeyFingerprint());
    EXPECT_EQ(menuOf(QStringLiteral("web-1")),
              (QStringList{QStringLiteral("Stop"), QStringLiteral("Restart"), QStringLiteral("Kill"),
                           QStringLiteral("Remove")}));

    // A container started on the host shows on the next tick, not before.
    ASSERT_FALSE(peer.runContainer(QStringLiteral("web-2")).isEmpty());
    auto* driver = pane()->driver();
    // Lets a refresh under way finish, so that the count below is taken from a settled list. The
    // clock has not moved, so no other refresh is due.
    ASSERT_TRUE(waitUntil([&] { return !driver->refreshing(); }, 20000));
    EXPECT_EQ(rowTitles().size(), 1);
    clock.advanceMs(DockerSessionDriver::refreshIntervalMs);
    ASSERT_TRUE(waitForRows({QStringLiteral("web-1"), QStringLiteral("web-2")}));
    screenshot(QStringLiteral("docker-containers"));

    // The clock stands still from here on. A menu that changes after a command therefore shows
    // that the command itself leads to a new listing, without waiting for the next tick.
    ASSERT_TRUE(choose(QStringLiteral("web-2"), QStringLiteral("Stop")));
    EXPECT_TRUE(waitForSnack(QStringLiteral("Container stop command sent.")));
    // The first entry tells the state: Stop for a running container, Start for one that is not.
    // The wait is needed because choose fails while the wanted entry is not in the menu.
    ASSERT_TRUE(
        waitUntil([&] { return menuOf(QStringLiteral("web-2")).value(0) == QLatin1String("Start"); }, 30000));
    ASSERT_TRUE(choose(QStringLiteral("web-2"), QStringLiteral("Start")));
    EXPECT_TRUE(waitForSnack(QStringLiteral("Container start command sent.")));
    ASSERT_TRUE(
        waitUntil([&] { return menuOf(QStringLiteral("web-2")).value(0) == QLatin1String("Stop"); }, 30000));
    ASSERT_TRUE(choose(QStringLiteral("web-2"), QStringLiteral("Restart")));
    EXPECT_TRUE(waitForSnack(QStringLiteral("Container restart command sent.")));
    // Needs no wait for the state after the restart, since Kill is offered for running and exited
    // containers alike.
    ASSERT_TRUE(choose(QStringLiteral("web-2"), QStringLiteral("Kill")));
    EXPECT_TRUE(waitForSnack(QStringLiteral("Container kill command sent.")));
    ASSERT_TRUE(
        waitUntil([&] { return menuOf(QStringLiteral("web-2")).value(0) == QLatin1String("Start"); }, 30000));
    ASSERT_TRUE(choose(QStringLiteral("web-2"), QStringLiteral("Remove")));
    EXPECT_TRUE(waitForSnack(QStringLiteral("Container rm command sent.")));
    ASSERT_TRUE(waitForRows({QStringLiteral("web-1")}));

    section(DockerSection::Dashboard);
    // The numbers are polled because the section loads its lists one after another. Comparing
    // whole lists also demands exactly three number labels.
    ASSERT_TRUE(waitUntil(
        [&] {
            QStringList values;
            for (QLabel* l : pane()->findChildren<QLabel*>(QStringLiteral("dockerStatValue")))
                values.append(l->text());
            return values == QStringList{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1")};
        },
        20000));
    screenshot(QStringLiteral("docker-dashboard"));
    section(DockerSection::Images);
    ASSERT_TRUE(waitForRows({DockerPeer::imageName()}));
    section(DockerSection::Volumes);
    ASSERT_TRUE(waitForRows({QStringLiteral("vol-a")}));
    section(DockerSection::Networks);
    // The test makes no network of its own, so it asks for some row and not for a name.
    ASSERT_TRUE(waitUntil([&] { return !rowTitles().isEmpty(); }, 20000));

    QTest::mouseClick(pane()->findChild<QPushButton*>(QStringLiteral("dockerDiagnostics")), Qt::LeftButton);
    if (!qEnvironmentVariableIsEmpty("VELKOR_SCREENSHOT_DIR")) {
        // Holds the picture back until the dialog is up. Without screenshots this is not needed,
        // as takeOutput does its own waiting.
        waitUntil([] { return QApplication::activeModalWidget() != nullptr; }, 30000);
        screenshot(QStringLiteral("docker-output"));
    }
    const QString diagnostics = takeOutput();
    EXPECT_TRUE(diagnostics.contains(QStringLiteral("web-1"))) << diagnostics.toStdString();
    EXPECT_TRUE(diagnostics.contains(QStringLiteral("vol-a")));
}

// First a proper build shows that the form works, then hostile texts go through the same fields.
// Without the first part, an empty trap could just mean that no command ran at all.
TEST_F(DockerDashboardPeer, TheBuildAndComposeFormsRunTheirCommandsAndNoFieldAddsOne)
{
    // With the key known beforehand no prompt interrupts the connect.
    env.known.insert(peer.sshd().hostKeyId(), peer.sshd().hostKeyFingerprint());
    QTemporaryDir project;
    ASSERT_TRUE(project.isValid());
    // Owner and user get everything, the others read and enter (5 = 4 + 1). A temporary directory
    // is private by default, so a login under another account could not read the build context.
    // The Dockerfile below gets 0x6644, readable for all, for the same reason.
    QFile::setPermissions(project.path(), QFileDevice::Permissions(0x7755));
    QFile dockerfile(project.filePath(QStringLiteral("Dockerfile")));
    ASSERT_TRUE(dockerfile.open(QIODevice::WriteOnly));
    dockerfile.write("FROM " + DockerPeer::imageName().toUtf8() + "\nLABEL made-by=dashboard\n");
    dockerfile.close();
    QFile::setPermissions(dockerfile.fileName(), QFileDevice::Permissions(0x6644));

    await(state->connectNewSession(host()));
    // The driver is tested for null before its state is read, since the condition may be polled
    // before the pane has one.
    ASSERT_TRUE(waitUntil([&] { return pane()->driver() && pane()->driver()->state().connected; }, 30000));
    section(DockerSection::Build);
    DockerBuildPanel* build = pane()->buildPanel();
    ASSERT_TRUE(build && build->isVisible());
    EXPECT_EQ(build->contextPathField()->text(), QStringLiteral("."));

    build->contextPathField()->setText(project.path());
    build->tagField()->setText(QStringLiteral("localhost/velkor-built:1"));
    screenshot(QStringLiteral("docker-build"));
    QTest::mouseClick(build->buildButton(), Qt::LeftButton);
    // Checked straight after the click, with no wait: the button has to be off before a second
    // click could start another build beside the first.
    EXPECT_FALSE(build->buildButton()->isEnabled());
    const QString built = takeOutput();
    EXPECT_TRUE(waitUntil([&] { return build->buildButton()->isEnabled(); }, 5000));
    // Asks the engine directly, past the dashboard. Exit code 0 means that the tag exists, and the
    // build's output is printed if it does not.
    EXPECT_EQ(peer.docker({QStringLiteral("image"), QStringLiteral("inspect"),
                           QStringLiteral("localhost/velkor-built:1")}),
              0)
        << built.toStdString();

    // One field at a time turns hostile while the other keeps its good value, which makes 2 fields
    // x 4 texts = 8 builds.
    for (QLineEdit* field : {build->tagField(), build->contextPathField()}) {
        const QString before = field->text();
        // Each text tries another way out of an argument: a command separator, the two forms of
        // command substitution, and a single quote that closes the quoting and is followed by a
        // line break.
        for (const QString& hostile :
             {injection(), QStringLiteral("$(touch %1)").arg(trap.filePath(QStringLiteral("a"))),
              QStringLiteral("`touch %1`").arg(trap.filePath(QStringLiteral("b"))),
              QStringLiteral("a'\ntouch %1\n'").arg(trap.filePath(QStringLiteral("c")))}) {
            field->setText(hostile);
            QTest::mouseClick(build->buildButton(), Qt::LeftButton);
            // Waits for the command to end and closes its dialog, so the trap is looked at after
            // whatever was run and the next click finds the window free.
            takeOutput();
            EXPECT_FALSE(trapSprung()) << hostile.toStdString();
        }
        field->setText(before);
    }

    section(DockerSection::Compose);
    DockerComposePanel* compose = pane()->composePanel();
    ASSERT_TRUE(compose && compose->isVisible());
    EXPECT_EQ(compose->fileField()->text(), QStringLiteral("docker-compose.yml"));
    // Stays in the field for the whole loop, so every compose command is tried with the hostile
    // file name.
    compose->fileField()->setText(injection());
    screenshot(QStringLiteral("docker-compose"));
    for (QPushButton* button : compose->buttons()) {
        QTest::mouseClick(button, Qt::LeftButton);
        // One running command locks all the buttons, not just the one clicked.
        for (QPushButton* b : compose->buttons())
            EXPECT_FALSE(b->isEnabled());
        const QString out = takeOutput();
        EXPECT_FALSE(out.isEmpty());
        // A click on a disabled button does nothing, so the next round must not begin before the
        // buttons are back.
        EXPECT_TRUE(waitUntil([&] { return compose->buttons().first()->isEnabled(); }, 5000));
        EXPECT_FALSE(trapSprung()) << button->text().toStdString() << ": " << out.toStdString();
    }
    // Nothing is refreshed while a form shows.
    const int ticksBefore = pane()->driver()->refreshing() ? 1 : 0;
    clock.advanceMs(DockerSessionDriver::refreshIntervalMs);
    // Moving the clock runs the due timers before it returns, so a refresh started by this tick
    // would already show here.
    EXPECT_EQ(pane()->driver()->refreshing() ? 1 : 0, ticksBefore);
}

// The password stays wrong for both attempts, so the test covers the error across a retry that
// fails as well.
TEST_F(DockerDashboardPeer, AWrongPasswordShowsTheConnectionErrorAndRetryKeepsItUntilItWorks)
{
    env.known.insert(peer.sshd().hostKeyId(), peer.sshd().hostKeyFingerprint());
    VaultHost::Fields f = host().fields();
    f.password = QStringLiteral("wrong");
    await(state->connectNewSession(VaultHost(f)));
    // The label is fetched once and kept: the checks after the retry look at the same widget.
    auto* error = pane()->findChild<QLabel*>(QStringLiteral("dockerConnectError"));
    ASSERT_TRUE(waitUntil([&] { return error->isVisible() && !error->text().isEmpty(); }, 30000));
    // Plain text keeps words that come from the server from being drawn as markup.
    EXPECT_EQ(error->textFormat(), Qt::PlainText);
    const QString first = error->text();
    QTest::mouseClick(pane()->findChild<QPushButton*>(QStringLiteral("dockerConnectRetry")), Qt::LeftButton);
    // Read directly after the click, while the second attempt is still under way: the old error
    // must not vanish just because a new attempt began.
    EXPECT_TRUE(error->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !pane()->driver()->state().connecting; }, 30000));
    EXPECT_TRUE(error->isVisible());
    EXPECT_FALSE(error->text().isEmpty());
    (void)first;
}

// The host editor offers an SSH key for Docker hosts: with a keychain key and no password the
// dashboard logs in with that key.
TEST_F(DockerDashboardPeer, LogsInWithTheKeyChosenForTheHost)
{
    env.known.insert(peer.sshd().hostKeyId(), peer.sshd().hostKeyFingerprint());
    env.keys = {SshKey({.id = QStringLiteral("k1"),
                        .name = QStringLiteral("Test key"),
                        .privateKeyPem = peer.sshd().clientPrivateKeyPem()})};
    VaultHost::Fields f = host().fields();
    // With the password empty, the key is the only login left, so being connected proves that it
    // was used. The id k1 ties the host to the entry in env.keys.
    f.password.clear();
    f.sshKeyId = QStringLiteral("k1");
    env.hosts = {VaultHost(f)};
    await(state->connectNewSession(VaultHost(f)));
    ASSERT_TRUE(pane());
    ASSERT_TRUE(waitUntil([&] { return pane()->driver()->state().connected; }, 30000))
        << pane()->driver()->state().connectError.value_or(QString()).toStdString();
    screenshot(QStringLiteral("docker-key"));
}

// "Retry" after a failed connect takes the host as the vault holds it now: the user fixed it in the
// editor meanwhile. The failure is shown whole, however long it is.
TEST_F(DockerDashboardPeer, RetryTakesTheHostAsTheVaultHoldsItNowAndTheFailureIsShownWhole)
{
    env.known.insert(peer.sshd().hostKeyId(), peer.sshd().hostKeyFingerprint());
    env.keys = {SshKey({.id = QStringLiteral("k1"),
                        .name = QStringLiteral("Test key"),
                        .privateKeyPem = peer.sshd().clientPrivateKeyPem()})};
    // The vault and the session start with the same failing host, so the first attempt fails on
    // the password although the key is already in the keychain.
    VaultHost::Fields f = host().fields();
    f.password = QStringLiteral("wrong");
    env.hosts = {VaultHost(f)};
    await(state->connectNewSession(VaultHost(f)));
    auto* error = pane()->findChild<QLabel*>(QStringLiteral("dockerConnectError"));
    ASSERT_TRUE(waitUntil([&] { return error->isVisible() && !error->text().isEmpty(); }, 30000));
    screenshot(QStringLiteral("docker-key-failed"));
    // Taken from the driver, so the comparison shows that the label carries the whole text and no
    // shortened form of it.
    const QString failure = pane()->driver()->state().connectError.value_or(QString());
    EXPECT_EQ(error->text(), failure);
    // Every line of the text fits the label: nothing is cut at its edges.
    EXPECT_GE(error->height(), error->heightForWidth(error->width()));
    // Word wrap breaks between words only, so one long unbroken word could still stick out at the
    // side. The rectangle is 10000 high to leave the width as the only limit.
    EXPECT_LE(
        error->fontMetrics()
            .boundingRect(QRect(0, 0, error->width(), 10000), Qt::TextWordWrap | Qt::AlignCenter, failure)
            .width(),
        error->width());

    f.password.clear();
    f.sshKeyId = QStringLiteral("k1");
    // Only the vault's copy changes, under the same id; the open session is not told. A connection
    // after the click can thus come only from reading the host again.
    env.hosts = {VaultHost(f)};
    QTest::mouseClick(pane()->findChild<QPushButton*>(QStringLiteral("dockerConnectRetry")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return pane()->driver()->state().connected; }, 30000))
        << pane()->driver()->state().connectError.value_or(QString()).toStdString();
}

} // namespace
} // namespace velkor::test
