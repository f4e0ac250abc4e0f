/*
 * Drives the Docker operations end to end: requests are written by hand, dispatched through the op
 * table and run on a test host reached over SSH. The fixture's helpers each encode one request
 * shape and return the raw reply, whose action is 0 on success and 1 on error. A session is opened
 * under an id of the test's choosing, and later requests name that id until op 4 closes it.
 */
#include <gtest/gtest.h>

#include "core/OpTable.h"
#include "peers/DockerPeer.h"
#include "ssh/SshHostKey.h"
#include "ssh/SshTestSupport.h"
#include "ssh/StreamText.h"

namespace velkor::native {
// Declared by hand, so the name, namespace and parameter have to match the definition or the test
// does not link.
void registerDockerOps(OpTable& table);
}

namespace velkor::native::test {
namespace {

using velkor::test::DockerPeer;
using velkor::test::str;

// Ops 2 to 9 through the library's dispatch, as the app encodes them.
class DockerOps : public testing::Test
{
protected:
    // start answers with the reason it failed, and an empty text means the host is up. A machine
    // that cannot run the host skips these tests instead of failing them.
    void SetUp() override
    {
        if (const QString why = peer.start(); !why.isEmpty())
            GTEST_SKIP() << str(why);
    }
    // The values carry no names in the request, so they must be put in the order op 2 reads them.
    // With trusted false the target is built without trust in the host's key, which makes the open
    // fail.
    Bytes open(const std::string& id, bool trusted = true)
    {
        const SshTarget t = velkor::test::sshTarget(peer.sshd(), {}, trusted);
        WireWriter w;
        w.putText(id);
        w.putText(t.host);
        w.putU16(t.port);
        w.putText(t.username);
        w.putText(t.auth); // the credential text in the password argument
        w.putBool(false);
        return ops.reply(ops.call(2, std::move(w).bytes()));
    }
    // Serves the ops whose one argument is the session id: 4 closes, 5 lists containers, 6 images,
    // 7 networks and 8 volumes.
    Bytes byId(std::int32_t op, const std::string& id)
    {
        WireWriter w;
        w.putText(id);
        return ops.reply(ops.call(op, std::move(w).bytes()));
    }
    // The container and action go out unchecked, so a test can send shell syntax in either and see
    // what the library makes of it.
    Bytes command(const std::string& id, const std::string& container, const std::string& action)
    {
        WireWriter w;
        w.putText(id);
        w.putText(container);
        w.putText(action);
        return ops.reply(ops.call(3, std::move(w).bytes()));
    }
    Bytes exec(const std::string& id, const std::string& line)
    {
        WireWriter w;
        w.putText(id);
        w.putText(line);
        return ops.reply(ops.call(9, std::move(w).bytes()));
    }
    std::vector<DockerContainer> containers(const std::string& id)
    {
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method has to
        // return one.
        const Bytes reply = byId(5, id);
        EXPECT_EQ(actionOf(reply), 0) << messageText(reply);
        return OpHarness::decode<contract::List<contract::DockerContainer>>(reply);
    }

    // Declared before ops and therefore destroyed after it, so the host outlives the harness that
    // talks to it.
    DockerPeer peer;
    OpHarness ops{&registerDockerOps};
};

TEST_F(DockerOps, EveryOperationAgainstTheHost)
{
    // The container and the volume are the only ones the host may have, since the row counts below
    // are exactly one.
    ASSERT_FALSE(peer.runContainer(QStringLiteral("app-1")).isEmpty());
    ASSERT_EQ(peer.docker({QStringLiteral("volume"), QStringLiteral("create"), QStringLiteral("vol-a")}), 0);
    const Bytes opened = open("d1");
    ASSERT_EQ(actionOf(opened), 0) << messageText(opened);

    std::vector<DockerContainer> rows = containers("d1");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].names, "app-1");
    EXPECT_EQ(rows[0].state, "running");

    const Bytes images = byId(6, "d1");
    ASSERT_EQ(actionOf(images), 0) << messageText(images);
    const auto imageRows = OpHarness::decode<contract::List<contract::DockerImage>>(images);
    ASSERT_EQ(imageRows.size(), 1u);
    EXPECT_EQ(imageRows[0].repository + ":" + imageRows[0].tag, str(DockerPeer::imageName()));

    const Bytes networks = byId(7, "d1");
    ASSERT_EQ(actionOf(networks), 0) << messageText(networks);
    // Not an exact count, as a Docker host brings default networks of its own.
    EXPECT_FALSE(OpHarness::decode<contract::List<contract::DockerNetwork>>(networks).empty());

    const Bytes volumes = byId(8, "d1");
    ASSERT_EQ(actionOf(volumes), 0) << messageText(volumes);
    const auto volumeRows = OpHarness::decode<contract::List<contract::DockerVolume>>(volumes);
    ASSERT_EQ(volumeRows.size(), 1u);
    EXPECT_EQ(volumeRows[0].name, "vol-a");

    // The shell turns $((3*3)) into 9. The text "done-9" is nowhere in the line sent, so finding
    // it shows that the line ran and was not merely echoed.
    const Bytes output = exec("d1", "docker ps --format '{{.Names}}'; echo done-$((3*3))");
    ASSERT_EQ(actionOf(output), 0) << messageText(output);
    const std::string text = OpHarness::decode<contract::Text>(output);
    EXPECT_NE(text.find("app-1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("done-9"), std::string::npos);

    // Stop has to come first: docker rm without a force flag refuses a running container.
    EXPECT_EQ(actionOf(command("d1", rows[0].id, "stop")), 0);
    EXPECT_EQ(containers("d1").at(0).state, "exited");
    EXPECT_EQ(actionOf(command("d1", rows[0].id, "rm")), 0);
    EXPECT_TRUE(containers("d1").empty());

    // Closing forgets the id, so the next request under it gets an error that names it.
    EXPECT_EQ(actionOf(byId(4, "d1")), 0);
    const Bytes afterClose = byId(5, "d1");
    EXPECT_EQ(actionOf(afterClose), 1);
    EXPECT_EQ(messageText(afterClose), "No Docker session d1");
}

TEST_F(DockerOps, UntrustedKeyFailsTheOpenWithTheMarkerAndInjectionDoesNotRun)
{
    const Bytes untrusted = open("d1", false);
    ASSERT_EQ(actionOf(untrusted), 1);
    // The error text is the marker itself, built from the key's id and fingerprint, so it must
    // match to the last character.
    EXPECT_EQ(messageText(untrusted), knownHostMarker("new", str(peer.sshd().hostKeyId()),
                                                      str(peer.sshd().hostKeyFingerprint()), ""));
    EXPECT_EQ(actionOf(byId(5, "d1")), 1) << "a failed open leaves no session";

    // The container must be running before the attempts, as its survival is what the end of the
    // test checks.
    ASSERT_FALSE(peer.runContainer(QStringLiteral("victim")).isEmpty());
    ASSERT_EQ(actionOf(open("d2")), 0);
    // The whole text is taken as one container name. No container is called that, so the stop
    // fails and the part after the semicolon never becomes a command.
    const Bytes injected = command("d2", "victim; docker rm -f -t 0 victim", "stop");
    EXPECT_EQ(actionOf(injected), 1);
    const Bytes badAction = command("d2", "victim", "stop; docker rm -f victim");
    EXPECT_EQ(actionOf(badAction), 1);
    EXPECT_NE(messageText(badAction).find("Unknown container action"), std::string::npos);
    // Had either attempt reached the shell as commands, the row would be missing or no longer
    // running.
    const auto rows = containers("d2");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, "running");
    byId(4, "d2");
}

} // namespace
} // namespace velkor::native::test
