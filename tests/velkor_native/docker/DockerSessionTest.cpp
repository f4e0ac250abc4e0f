/*
 * Runs DockerSession against a real SSH server with a docker command behind it and checks what
 * comes back, both for calls that work and for calls that must fail. The session API is
 * asynchronous, so a helper turns each callback into a blocking answer with a time limit, and the
 * fixture wraps the frequent calls on top of that. A test first prepares containers through the
 * peer, then opens the session, then acts and lists again to see the effect. The session has to be
 * open before it is used, and closed and waited for before the peer goes away.
 */
#include <future>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "docker/DockerSession.h"
#include "peers/DockerPeer.h"
#include "ssh/SshHostKey.h"
#include "ssh/SshTestSupport.h"

namespace velkor::test {
namespace {

using native::DockerSession;
using native::SshResult;

// Runs one asynchronous session call and waits for its answer.
template<typename T, typename Call> SshResult<T> wait(Call call)
{
    // The promise is shared with the callback because the callback may still fire after this
    // function has given up. With a promise on the stack, a late answer would write into a dead
    // frame.
    auto promise = std::make_shared<std::promise<SshResult<T>>>();
    auto future = promise->get_future();
    call([promise](SshResult<T> r) { promise->set_value(std::move(r)); });
    // A call that never answers turns into an ordinary Timeout error after 60 seconds, so the test
    // fails at its own assertion instead of blocking the whole run.
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        return native::SshError{native::SshErrorKind::Timeout, "test gave up waiting"};
    return future.get();
}

class DockerOverSsh : public testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, but TearDown still runs, at a point
        // where no session exists.
        if (const QString why = peer.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
    }
    void TearDown() override
    {
        // The session is null when the test was skipped or never opened one. A test that already
        // closed its session comes through here too, so close() gets called a second time.
        if (session) {
            session->close();
            EXPECT_TRUE(session->waitFinished(std::chrono::seconds(10)));
        }
    }
    SshResult<void> open(native::SshTarget target)
    {
        // The session is stored even when the open is answered with an error, which lets a test go
        // on to call a session whose open failed.
        return wait<void>([&](auto done) { session = DockerSession::open(target, done); });
    }
    SshResult<void> open() { return open(sshTarget(peer.sshd())); }
    std::vector<native::DockerContainer> containers()
    {
        auto rows = wait<std::vector<native::DockerContainer>>([&](auto done) { session->containers(done); });
        // The streamed message is evaluated only when the expectation fails, so error() is not
        // touched on a good result.
        EXPECT_TRUE(rows.ok()) << rows.error().message;
        // A failed listing is recorded above and then reads as an empty list, so callers can loop
        // over it without a check of their own.
        return rows.ok() ? rows.value() : std::vector<native::DockerContainer>{};
    }
    std::optional<native::DockerContainer> container(const std::string& name)
    {
        // Each lookup fetches a new listing from the host, so a state read after an action
        // reflects that action and not an earlier answer.
        for (const auto& row : containers())
            if (row.names == name)
                return row;
        return std::nullopt;
    }
    SshResult<void> action(const std::string& id, const std::string& what)
    {
        return wait<void>([&](auto done) { session->containerCommand(id, what, done); });
    }

    // Members are destroyed in reverse order, so the session declared below lets go of its
    // connection before the server stops.
    DockerPeer peer;
    std::shared_ptr<DockerSession> session;
};

TEST_F(DockerOverSsh, ListsContainersImagesNetworksAndVolumes)
{
    ASSERT_FALSE(peer.runContainer(QStringLiteral("web-1")).isEmpty());
    ASSERT_EQ(peer.docker({QStringLiteral("volume"), QStringLiteral("create"), QStringLiteral("data-1")}), 0);
    ASSERT_TRUE(open().ok());

    const auto web = container("web-1");
    ASSERT_TRUE(web.has_value());
    EXPECT_FALSE(web->id.empty());
    EXPECT_EQ(web->image, str(DockerPeer::imageName()));
    EXPECT_EQ(web->state, "running");
    EXPECT_NE(web->status.find("Up"), std::string::npos) << web->status;
    EXPECT_FALSE(web->created.empty());

    auto images = wait<std::vector<native::DockerImage>>([&](auto done) { session->images(done); });
    ASSERT_TRUE(images.ok()) << images.error().message;
    // Exactly one image is expected, so an additional row from a badly split output line would
    // fail here.
    ASSERT_EQ(images->size(), 1u);
    EXPECT_EQ(images->at(0).repository, "localhost/velkor-test-busybox");
    EXPECT_EQ(images->at(0).tag, "1");
    EXPECT_FALSE(images->at(0).size.empty());
    EXPECT_FALSE(images->at(0).id.empty());

    auto networks = wait<std::vector<native::DockerNetwork>>([&](auto done) { session->networks(done); });
    ASSERT_TRUE(networks.ok()) << networks.error().message;
    ASSERT_FALSE(networks->empty());
    EXPECT_FALSE(networks->at(0).name.empty());
    EXPECT_FALSE(networks->at(0).driver.empty());

    auto volumes = wait<std::vector<native::DockerVolume>>([&](auto done) { session->volumes(done); });
    ASSERT_TRUE(volumes.ok()) << volumes.error().message;
    ASSERT_EQ(volumes->size(), 1u);
    EXPECT_EQ(volumes->at(0).name, "data-1");
    EXPECT_EQ(volumes->at(0).driver, "local");
    // Only the tail of the mount point is compared, because the storage root in front of it
    // depends on how the peer is set up.
    EXPECT_TRUE(volumes->at(0).mountpoint.ends_with("/data-1/_data")) << volumes->at(0).mountpoint;
}

TEST_F(DockerOverSsh, TheFiveContainerActionsDoWhatTheySay)
{
    ASSERT_FALSE(peer.runContainer(QStringLiteral("svc")).isEmpty());
    ASSERT_TRUE(open().ok());
    // The id is read once and kept, because the name resolves to nothing after the removal while
    // the id is still needed for the failing start.
    const std::string id = container("svc")->id;

    ASSERT_TRUE(action(id, "stop").ok());
    EXPECT_EQ(container("svc")->state, "exited");
    ASSERT_TRUE(action(id, "start").ok());
    EXPECT_EQ(container("svc")->state, "running");
    ASSERT_TRUE(action(id, "restart").ok());
    EXPECT_EQ(container("svc")->state, "running");
    ASSERT_TRUE(action(id, "kill").ok());
    // After a kill it only matters that the container no longer runs; the exact state word is left
    // open.
    EXPECT_NE(container("svc")->state, "running");
    ASSERT_TRUE(action(id, "rm").ok());
    EXPECT_FALSE(container("svc").has_value());

    // The removed id makes docker itself fail. The error quotes the command as it was sent, so an
    // id of abc would read: docker start -- 'abc' failed.
    auto missing = action(id, "start");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().message.find("docker start -- '" + id + "' failed"), std::string::npos)
        << missing.error().message;
    // Docker knows a pause command, but the session does not accept it as an action. The Input
    // kind tells this refusal apart from a failure reported by the host.
    auto unknown = action(id, "pause");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().kind, native::SshErrorKind::Input);
}

TEST_F(DockerOverSsh, ContainerIdsCannotInjectCommandsOrOptions)
{
    ASSERT_FALSE(peer.runContainer(QStringLiteral("keep-1")).isEmpty());
    ASSERT_FALSE(peer.runContainer(QStringLiteral("keep-2")).isEmpty());
    ASSERT_TRUE(open().ok());
    // The peer shares this machine's file system, so a command injected on the server would leave
    // its file where the test can look. The port keeps the names of parallel runs apart.
    const QString witness =
        QDir::temp().filePath(QStringLiteral("velkor-injected-%1").arg(peer.sshd().port()));
    // A file left by an earlier run would look like a successful injection.
    QFile::remove(witness);
    const std::string touch = "touch " + witness.toStdString();
    // Each id tries another way out of the argument: a separator, two forms of substitution, a
    // closing quote, a newline and a conditional. The fourth is the one that ends plain single
    // quotes: wrapped as it stands it would read 'x' ; touch FILE ; '' and run the middle part.
    for (const std::string& id : {"x; " + touch, "$(" + touch + ")", "`" + touch + "`",
                                  "x' ; " + touch + " ; '", "x\n" + touch, "x && " + touch}) {
        auto result = action(id, "stop");
        EXPECT_FALSE(result.ok()) << id;
    }
    EXPECT_FALSE(QFileInfo::exists(witness)) << "a container id ran a command";
    // An id that looks like an option stays an id: nothing is removed.
    EXPECT_FALSE(action("--all", "rm").ok());
    EXPECT_FALSE(action("-a", "rm").ok());
    // Both containers are looked up, since an id taken as an option for all containers would hit
    // more than one.
    EXPECT_TRUE(container("keep-1").has_value());
    EXPECT_TRUE(container("keep-2").has_value());
}

TEST_F(DockerOverSsh, ExecReturnsTheCommandsOutput)
{
    ASSERT_FALSE(peer.runContainer(QStringLiteral("shown")).isEmpty());
    ASSERT_TRUE(open().ok());
    auto names =
        wait<std::string>([&](auto done) { session->exec("docker ps -a --format '{{.Names}}'", done); });
    ASSERT_TRUE(names.ok()) << names.error().message;
    EXPECT_NE(names->find("shown"), std::string::npos) << names.value();

    // Both streams arrive in one string. Nothing is asserted about which comes first, as the two
    // travel separately.
    auto both = wait<std::string>([&](auto done) { session->exec("echo to-out; echo to-err >&2", done); });
    ASSERT_TRUE(both.ok());
    EXPECT_NE(both->find("to-out\n"), std::string::npos);
    EXPECT_NE(both->find("to-err\n"), std::string::npos);

    // A non-zero exit status makes the call fail, and the error text has to carry both the status
    // and what the command wrote to stderr.
    auto failing = wait<std::string>([&](auto done) { session->exec("echo why >&2; exit 3", done); });
    ASSERT_FALSE(failing.ok());
    EXPECT_NE(failing.error().message.find("exit status 3"), std::string::npos) << failing.error().message;
    EXPECT_NE(failing.error().message.find("why"), std::string::npos);
}

TEST_F(DockerOverSsh, ALongCommandDoesNotHoldUpTheListings)
{
    ASSERT_TRUE(open().ok());
    // This call is not waited for through the helper, because the test thread must be free to list
    // while the command sleeps.
    auto slow = std::make_shared<std::promise<SshResult<std::string>>>();
    auto slowDone = slow->get_future();
    session->exec("sleep 3; echo slept", [slow](SshResult<std::string> r) { slow->set_value(std::move(r)); });
    const auto started = std::chrono::steady_clock::now();
    containers();
    // A listing queued behind the sleeping command would take about the full three seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    ASSERT_EQ(slowDone.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(slowDone.get().value(), "slept\n");
}

TEST_F(DockerOverSsh, UntrustedHostKeyFailsTheOpenWithTheMarker)
{
    auto opened = open(sshTarget(peer.sshd(), {}, false));
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().kind, native::SshErrorKind::HostKey);
    // The whole message is compared, not a part of it, so the marker has to match knownHostMarker
    // exactly, with the key id and fingerprint of this server.
    EXPECT_EQ(opened.error().message, native::knownHostMarker("new", str(peer.sshd().hostKeyId()),
                                                              str(peer.sshd().hostKeyFingerprint()), ""));
    // A session that never opened must still answer later calls with an error instead of leaving
    // their callbacks waiting.
    auto after = wait<std::vector<native::DockerContainer>>([&](auto done) { session->containers(done); });
    EXPECT_FALSE(after.ok());
}

TEST_F(DockerOverSsh, ClosingFailsWhatIsStillRunningAndLaterCalls)
{
    ASSERT_TRUE(open().ok());
    auto pending = std::make_shared<std::promise<SshResult<std::string>>>();
    auto pendingDone = pending->get_future();
    const QString pidFile =
        QDir::temp().filePath(QStringLiteral("velkor-docker-exec-%1.pid").arg(peer.sshd().port()));
    QFile::remove(pidFile);
    // The shell writes its own process id and then exec replaces it with sleep under the same id,
    // so the file names the very process that has to disappear.
    session->exec("echo $$ > " + pidFile.toStdString() + "; exec sleep 30",
                  [pending](SshResult<std::string> r) { pending->set_value(std::move(r)); });
    QFile f(pidFile);
    // Waits up to 100 times 50 ms, five seconds in all, for the id to be written. The size of a
    // QFile can be asked before it is opened.
    for (int i = 0; i < 100 && f.size() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString proc = QStringLiteral("/proc/") + QString::fromUtf8(f.readAll().trimmed());
    // Proves that the process was alive before the close; otherwise its absence afterwards would
    // show nothing.
    ASSERT_TRUE(QFileInfo::exists(proc));
    session->close();
    // Ten seconds is well below the 30 second sleep, so an answer in time comes from the close and
    // not from the command ending by itself.
    ASSERT_EQ(pendingDone.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(pendingDone.get().ok());
    // The command that was given up on is stopped, not left running on the host (a zombie's
    // command line reads empty).
    const auto runs = [&] {
        QFile cmdline(proc + QStringLiteral("/cmdline"));
        // A process that is gone has no such file, so the failing open counts as stopped.
        return cmdline.open(QIODevice::ReadOnly) && !cmdline.readAll().isEmpty();
    };
    for (int i = 0; i < 100 && runs(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(runs()) << "the remote command still runs";
    QFile::remove(pidFile);
    ASSERT_TRUE(session->waitFinished(std::chrono::seconds(10)));
    // Even after the session has finished, a new call gets its callback, with an error that says
    // the session is closed.
    auto later = wait<std::string>([&](auto done) { session->exec("echo late", done); });
    ASSERT_FALSE(later.ok());
    EXPECT_NE(later.error().message.find("closed"), std::string::npos);
}

// A host without the docker command line: the listing fails with the shell's own reason.
TEST(DockerWithoutDocker, ListingFailsWithTheHostsReason)
{
    SshdPeer::Options options;
    // With a search path that leads nowhere the remote shell cannot find docker and exits with
    // 127, the usual status for a command not found.
    options.extraConfig = QStringLiteral("SetEnv PATH=/nonexistent\n");
    SshdPeer peer(options);
    if (const QString why = peer.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    std::shared_ptr<DockerSession> session;
    // The open succeeds without docker on the host; the lack of it shows only when a listing is
    // asked for.
    ASSERT_TRUE(wait<void>([&](auto done) { session = DockerSession::open(sshTarget(peer), done); }).ok());
    auto rows = wait<std::vector<native::DockerContainer>>([&](auto done) { session->containers(done); });
    ASSERT_FALSE(rows.ok());
    EXPECT_NE(rows.error().message.find("exit status 127"), std::string::npos) << rows.error().message;
    EXPECT_NE(rows.error().message.find("docker"), std::string::npos) << rows.error().message;
    // This test has no fixture, so it closes the session and waits for it by itself while the peer
    // still exists.
    session->close();
    EXPECT_TRUE(session->waitFinished(std::chrono::seconds(10)));
}

} // namespace
} // namespace velkor::test
