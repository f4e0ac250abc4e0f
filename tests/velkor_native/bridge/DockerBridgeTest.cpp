/*
 * Drives a container host through the bridge and compares what the API reports with what the test
 * peer has set up. The session id ties the calls together: dockerOpen registers it, the listings,
 * container commands and exec name it, and dockerClose ends it. Container states are read back
 * through a new listing after each action, not taken from the action's own result. Besides the
 * full run of operations, the tests cover hostile container ids and an open without a trusted host
 * key.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "bridge/BridgeProbe.h"
#include "native/SshAuth.h"
#include "peers/DockerPeer.h"

// The Docker dashboard's operations 2 to 9 as the app calls them, through the bridge and the real
// library, against sshd with podman's docker command line.

namespace velkor::test {
namespace {

class DockerThroughBridge : public testing::Test
{
protected:
    void SetUp() override
    {
        // start() returns the reason it could not run, or an empty string. A skip in SetUp also
        // keeps the test body from running.
        if (const QString why = peer.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
    }
    // The password argument carries the credential text with the trusted host keys.
    Result<void> open(const QString& id, bool trusted = true)
    {
        // Without trust the list is empty, so the server's key is unknown to the library, not
        // different from a stored one.
        const KnownHostList known =
            trusted ? KnownHostList{{peer.sshd().hostKeyId(), peer.sshd().hostKeyFingerprint()}}
                    : KnownHostList{};
        return await(
            bridgeApi().dockerOpen(id, QStringLiteral("127.0.0.1"), peer.sshd().port(), SshdPeer::userName(),
                                   packSshAuth(known, SshdPeer::userPassword(), std::nullopt), false));
    }
    // Gives nullopt both when the name is absent and when the listing fails. The failed listing is
    // also recorded as a test failure, so a check that a container is gone cannot pass because of
    // it.
    std::optional<wire::DockerContainer> container(const QString& id, const QString& name)
    {
        const auto rows = await(bridgeApi().dockerContainers(id));
        EXPECT_TRUE(rows) << rows.error().message.toStdString();
        if (rows)
            for (const auto& row : *rows)
                if (row.names == name)
                    return row;
        return std::nullopt;
    }

    DockerPeer peer;
};

TEST_F(DockerThroughBridge, EachOperationAgainstTheHost)
{
    NativeApi& api = bridgeApi();
    const QString id = QStringLiteral("dock-1");
    ASSERT_FALSE(peer.runContainer(QStringLiteral("web")).isEmpty());
    ASSERT_EQ(peer.docker({QStringLiteral("volume"), QStringLiteral("create"), QStringLiteral("web-data")}),
              0);

    const auto opened = open(id); // 2
    // The text after << is evaluated only when the assertion fails, so error() is not called on a
    // successful result.
    ASSERT_TRUE(opened) << opened.error().message.toStdString();

    const auto web = container(id, QStringLiteral("web")); // 5
    // Must stop the test here on failure, because web->id is used by the container commands
    // further down.
    ASSERT_TRUE(web.has_value());
    EXPECT_EQ(web->state, QStringLiteral("running"));
    EXPECT_EQ(web->image, DockerPeer::imageName());

    const auto images = await(api.dockerImages(id)); // 6
    ASSERT_TRUE(images) << images.error().message.toStdString();
    ASSERT_EQ(images->size(), 1);
    // Repository and tag arrive as separate fields and are joined with a colon to compare with the
    // peer's full image name.
    EXPECT_EQ(images->at(0).repository + QLatin1Char(':') + images->at(0).tag, DockerPeer::imageName());

    const auto networks = await(api.dockerNetworks(id)); // 7
    ASSERT_TRUE(networks) << networks.error().message.toStdString();
    EXPECT_FALSE(networks->isEmpty());

    const auto volumes = await(api.dockerVolumes(id)); // 8
    ASSERT_TRUE(volumes) << volumes.error().message.toStdString();
    ASSERT_EQ(volumes->size(), 1);
    EXPECT_EQ(volumes->at(0).name, QStringLiteral("web-data"));
    EXPECT_EQ(volumes->at(0).driver, QStringLiteral("local"));

    // 9: the dashboard's diagnostics command, unchanged.
    const auto output = await(api.dockerExec(
        id, QStringLiteral("docker info && docker ps -a && docker network ls && docker volume ls")));
    ASSERT_TRUE(output) << output.error().message.toStdString();
    EXPECT_TRUE(output->contains(QStringLiteral("web"))) << output->toStdString();
    // The commands are chained with && and the volume listing is last, so the volume's name shows
    // that the chain got to its end.
    EXPECT_TRUE(output->contains(QStringLiteral("web-data")));

    // 3: the five actions.
    EXPECT_TRUE(await(api.dockerContainerCommand(id, web->id, QStringLiteral("stop"))));
    // The order of the actions matters: start needs the container stopped first, and rm comes
    // after kill because a plain docker rm refuses a running container.
    EXPECT_EQ(container(id, QStringLiteral("web"))->state, QStringLiteral("exited"));
    EXPECT_TRUE(await(api.dockerContainerCommand(id, web->id, QStringLiteral("start"))));
    EXPECT_EQ(container(id, QStringLiteral("web"))->state, QStringLiteral("running"));
    EXPECT_TRUE(await(api.dockerContainerCommand(id, web->id, QStringLiteral("restart"))));
    EXPECT_EQ(container(id, QStringLiteral("web"))->state, QStringLiteral("running"));
    EXPECT_TRUE(await(api.dockerContainerCommand(id, web->id, QStringLiteral("kill"))));
    EXPECT_NE(container(id, QStringLiteral("web"))->state, QStringLiteral("running"));
    EXPECT_TRUE(await(api.dockerContainerCommand(id, web->id, QStringLiteral("rm"))));
    EXPECT_FALSE(container(id, QStringLiteral("web")).has_value());

    EXPECT_TRUE(await(api.dockerClose(id))); // 4
    const auto after = await(api.dockerContainers(id));
    ASSERT_FALSE(after);
    // The closed id is no longer known, and the message names it.
    EXPECT_EQ(after.error().message, QStringLiteral("No Docker session dock-1"));
}

TEST_F(DockerThroughBridge, AnInjectionInAContainerIdDoesNotRun)
{
    NativeApi& api = bridgeApi();
    const QString id = QStringLiteral("dock-2");
    ASSERT_FALSE(peer.runContainer(QStringLiteral("target")).isEmpty());
    ASSERT_TRUE(open(id));
    const QString witness =
        QDir::temp().filePath(QStringLiteral("velkor-bridge-injected-%1").arg(peer.sshd().port()));
    QFile::remove(witness);
    // Four ways out of an argument: a second command after a semicolon, a command substitution, a
    // quote that closes a single-quoted string, and an option in the place of an id.
    for (const QString& evil : QStringList{QStringLiteral("target; touch ") + witness,
                                           QStringLiteral("$(touch ") + witness + QLatin1Char(')'),
                                           QStringLiteral("x' ; touch ") + witness + QStringLiteral(" ; '"),
                                           QStringLiteral("--all")}) {
        const auto r = await(api.dockerContainerCommand(id, evil, QStringLiteral("rm")));
        EXPECT_FALSE(r) << evil.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(witness)) << "a container id ran a command on the host";
    // Two of the ids begin with this container's name or would select all containers, so it must
    // still be there and running.
    const auto target = container(id, QStringLiteral("target"));
    ASSERT_TRUE(target.has_value()) << "no container went away";
    EXPECT_EQ(target->state, QStringLiteral("running"));
    static_cast<void>(await(api.dockerClose(id)));
}

TEST_F(DockerThroughBridge, AnUntrustedHostKeyFailsTheOpenWithTheMarker)
{
    // Here the open itself fails and the marker sits inside the error message; the SSH shell
    // delivers it as terminal output instead.
    const auto opened = open(QStringLiteral("dock-3"), false);
    ASSERT_FALSE(opened);
    ASSERT_TRUE(containsKnownHostMarker(opened.error().message)) << opened.error().message.toStdString();
    const auto marker = parseKnownHostMarkerError(opened.error().message);
    ASSERT_TRUE(marker.has_value());
    // The status is "new" because no key was stored for this host.
    EXPECT_EQ(marker->status, QStringLiteral("new"));
    EXPECT_EQ(marker->hostKeyId, peer.sshd().hostKeyId());
    // Read to the end of the error's text form, the fingerprint still comes out exactly.
    EXPECT_EQ(marker->presented, peer.sshd().hostKeyFingerprint());
}

} // namespace
} // namespace velkor::test
