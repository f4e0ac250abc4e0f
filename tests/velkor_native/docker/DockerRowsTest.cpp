/*
 * Checks the functions that turn the Docker command line's output into rows, and those that build
 * a container command and print a size. The parsers take the whole output as text and return
 * either rows or an error, so each test looks at ok() before it reads rows. Two layouts are
 * covered, one JSON object a line and a single JSON array, along with output that is empty, not
 * JSON or nested too deep.
 */
#include <gtest/gtest.h>

#include "docker/DockerRows.h"

namespace velkor::test {
namespace {

using namespace native;

// What the Docker command line prints with --format '{{json .}}': one object a line.
TEST(DockerRows, ReadTheDockerCommandLinesJsonLines)
{
    // Raw strings keep the backslashes, so the \" inside Command reaches the parser as a JSON
    // escape. The newline after the last object must not count as a third row.
    const std::string ps =
        R"({"Command":"\"nginx -g 'daemon of…\"","CreatedAt":"2024-05-01 10:00:00 +0000 UTC","ID":"3f4a1b2c9d8e","Image":"nginx:1.25","Labels":"","LocalVolumes":"0","Mounts":"","Names":"web","Networks":"bridge","Ports":"0.0.0.0:8080->80/tcp, :::8080->80/tcp","RunningFor":"2 hours ago","Size":"0B","State":"running","Status":"Up 2 hours"})"
        "\n"
        R"({"Command":"\"sh\"","CreatedAt":"2024-05-01 09:00:00 +0000 UTC","ID":"aa11bb22cc33","Image":"alpine","Labels":"","LocalVolumes":"0","Mounts":"","Names":"job","Networks":"bridge","Ports":"","RunningFor":"3 hours ago","Size":"0B","State":"exited","Status":"Exited (0) 3 hours ago"})"
        "\n";
    auto containers = parseDockerContainers(ps);
    ASSERT_TRUE(containers.ok()) << containers.error().message;
    ASSERT_EQ(containers->size(), 2u);
    const DockerContainer& web = containers->at(0);
    EXPECT_EQ(web.id, "3f4a1b2c9d8e");
    EXPECT_EQ(web.names, "web");
    EXPECT_EQ(web.image, "nginx:1.25");
    EXPECT_EQ(web.state, "running");
    EXPECT_EQ(web.status, "Up 2 hours");
    EXPECT_EQ(web.created, "2024-05-01 10:00:00 +0000 UTC");
    EXPECT_EQ(web.ports, "0.0.0.0:8080->80/tcp, :::8080->80/tcp");
    // A container without published ports keeps an empty text.
    EXPECT_EQ(containers->at(1).ports, "");

    // No newline follows this object: the last line counts without one. Size is already text here
    // and is passed on unchanged.
    auto images = parseDockerImages(
        R"({"Containers":"N/A","CreatedAt":"2024-04-01 12:00:00 +0000 UTC","CreatedSince":"4 weeks ago","Digest":"\u003cnone\u003e","ID":"a8758716bb6a","Repository":"nginx","SharedSize":"N/A","Size":"187MB","Tag":"1.25","UniqueSize":"N/A","VirtualSize":"186.6MB"})");
    ASSERT_TRUE(images.ok());
    ASSERT_EQ(images->size(), 1u);
    EXPECT_EQ(images->at(0).id, "a8758716bb6a");
    EXPECT_EQ(images->at(0).repository, "nginx");
    EXPECT_EQ(images->at(0).tag, "1.25");
    EXPECT_EQ(images->at(0).size, "187MB");
    EXPECT_EQ(images->at(0).created, "2024-04-01 12:00:00 +0000 UTC");

    auto networks = parseDockerNetworks(
        R"({"CreatedAt":"2024-04-01 12:00:00 +0000 UTC","Driver":"bridge","ID":"9b1c2d3e4f50","IPv6":"false","Internal":"false","Labels":"","Name":"bridge","Scope":"local"})");
    ASSERT_TRUE(networks.ok());
    ASSERT_EQ(networks->size(), 1u);
    EXPECT_EQ(networks->at(0).id, "9b1c2d3e4f50");
    EXPECT_EQ(networks->at(0).name, "bridge");
    EXPECT_EQ(networks->at(0).driver, "bridge");
    EXPECT_EQ(networks->at(0).scope, "local");

    auto volumes = parseDockerVolumes(
        R"({"Availability":"N/A","Driver":"local","Group":"N/A","Labels":"","Links":"N/A","Mountpoint":"/var/lib/docker/volumes/data/_data","Name":"data","Scope":"local","Size":"N/A","Status":"N/A"})");
    ASSERT_TRUE(volumes.ok());
    ASSERT_EQ(volumes->size(), 1u);
    EXPECT_EQ(volumes->at(0).name, "data");
    EXPECT_EQ(volumes->at(0).driver, "local");
    EXPECT_EQ(volumes->at(0).mountpoint, "/var/lib/docker/volumes/data/_data");
}

// What podman's Docker-compatible command line prints for the same template: one array.
TEST(DockerRows, ReadPodmansJsonArray)
{
    auto containers = parseDockerContainers(R"([
  {"Command": ["/bin/sleep", "600"], "CreatedAt": "8 seconds ago", "Id": "aa2729a93bbe9b56", "Image": "localhost/img:1",
   "Names": ["web1"], "Ports": [{"host_ip": "", "container_port": 80, "host_port": 8080, "range": 1, "protocol": "tcp"}],
   "State": "running", "Status": "Up 8 seconds ago", "Created": 1797377988}
])");
    ASSERT_TRUE(containers.ok()) << containers.error().message;
    ASSERT_EQ(containers->size(), 1u);
    EXPECT_EQ(containers->at(0).id, "aa2729a93bbe9b56");
    EXPECT_EQ(containers->at(0).names, "web1");
    EXPECT_EQ(containers->at(0).created, "8 seconds ago");
    EXPECT_EQ(containers->at(0).ports, "0.0.0.0:8080->80/tcp");

    auto images = parseDockerImages(R"([{"Id": "87e3981425fe40e8", "RepoTags": null, "Size": 1997895,
        "Names": ["localhost/velkor-test-busybox:1"], "CreatedAt": "2026-12-15T23:35:43Z"},
        {"Id": "ffff", "Size": 4261000, "CreatedAt": "x"}])");
    ASSERT_TRUE(images.ok());
    ASSERT_EQ(images->size(), 2u);
    EXPECT_EQ(images->at(0).repository, "localhost/velkor-test-busybox");
    EXPECT_EQ(images->at(0).tag, "1");
    EXPECT_EQ(images->at(0).size, "2MB");
    EXPECT_EQ(images->at(1).repository, "<none>");
    EXPECT_EQ(images->at(1).tag, "<none>");
    EXPECT_EQ(images->at(1).size, "4.26MB");

    auto networks = parseDockerNetworks(R"([{"name": "podman", "id": "2f259bab93aa", "driver": "bridge"}])");
    ASSERT_TRUE(networks.ok());
    EXPECT_EQ(networks->at(0).name, "podman");
    EXPECT_EQ(networks->at(0).id, "2f259bab93aa");
    // A field the output lacks becomes an empty text, not an error.
    EXPECT_EQ(networks->at(0).scope, "");
}

TEST(DockerRows, EmptyOutputIsNoRowsAndGarbageIsAnError)
{
    // A host with nothing to list prints a bare newline or an empty array; both are a success with
    // zero rows.
    auto none = parseDockerContainers("\n");
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
    auto podmanNone = parseDockerVolumes("[]\n");
    ASSERT_TRUE(podmanNone.ok());
    EXPECT_TRUE(podmanNone->empty());
    auto garbage = parseDockerImages("Cannot connect to the Docker daemon\n");
    ASSERT_FALSE(garbage.ok());
    // The error carries the output's own text, so the caller sees what the command line complained
    // about.
    EXPECT_NE(garbage.error().message.find("Cannot connect to the Docker daemon"), std::string::npos);
    // A field nested far deeper than Docker ever prints is refused, not printed as text.
    const std::string deep =
        R"({"ID":"c1","Names":)" + std::string(100000, '[') + std::string(100000, ']') + "}\n";
    auto nested = parseDockerContainers(deep);
    ASSERT_FALSE(nested.ok());
    EXPECT_NE(nested.error().message.find("nests too deep"), std::string::npos);
}

// Values are read and printed level by level: a host that nests without end must get an error,
// not a stack overflow; brackets inside strings count for nothing.
TEST(DockerRows, RowsThatNestTooDeepAreAnErrorAndBracketsInStringsAreText)
{
    // Wraps the value 1 in depth pairs: nested(2, "[", "]") gives [[1]], and with "{\"k\":" and
    // "}" it gives {"k":{"k":1}}.
    const auto nested = [](int depth, std::string_view open, std::string_view close) {
        std::string s;
        for (int i = 0; i < depth; ++i)
            s += open;
        s += "1";
        for (int i = 0; i < depth; ++i)
            s += close;
        return s;
    };
    const std::string deepLists = "{\"ID\":\"a\",\"Ports\":" + nested(200000, "[", "]") + "}\n";
    const std::string deepObjects = "{\"ID\":\"a\",\"Size\":" + nested(200000, "{\"k\":", "}") + "}\n";
    // The third output puts the deep row inside an array, so the limit is tested in both layouts.
    // The newline left inside the array is plain JSON whitespace.
    for (const std::string& output : {deepLists, deepObjects, "[" + deepLists + "]"}) {
        auto rows = parseDockerContainers(output);
        ASSERT_FALSE(rows.ok());
        EXPECT_NE(rows.error().message.find("nests too deep"), std::string::npos) << rows.error().message;
        // The image parser must refuse the same text, so the limit does not belong to one kind of
        // row.
        EXPECT_FALSE(parseDockerImages(output).ok());
    }
    // A few levels, as real rows have, and brackets in strings, are rows as usual.
    auto fine = parseDockerContainers("{\"ID\":\"b\",\"Names\":\"" + std::string(500, '[') +
                                      "\",\"Ports\":" + nested(10, "[", "]") + "}\n");
    ASSERT_TRUE(fine.ok()) << fine.error().message;
    ASSERT_EQ(fine->size(), 1u);
    EXPECT_EQ(fine->front().names, std::string(500, '['));
    EXPECT_EQ(fine->front().ports, "1");
}

TEST(DockerRows, ContainerActionsAreExactlyFiveAndTheIdIsOneQuotedWord)
{
    for (const char* action : {"start", "stop", "restart", "kill", "rm"}) {
        auto command = dockerContainerActionCommand("web", action);
        ASSERT_TRUE(command.ok()) << action;
        // The -- ends docker's options, so an id that starts with a dash is not read as a flag.
        EXPECT_EQ(command.value(), std::string("docker ") + action + " -- 'web'");
    }
    // The action goes into the command unquoted, so it must match a whole allowed word: "rm -f"
    // fails although "rm" is allowed, and "START" fails on its case.
    for (const char* action : {"pause", "rm -f", "", "START", "exec"}) {
        auto command = dockerContainerActionCommand("web", action);
        ASSERT_FALSE(command.ok()) << action;
        EXPECT_EQ(command.error().kind, SshErrorKind::Input);
    }
    // A single quote cannot be escaped inside single quotes, so it closes the word, adds \' and
    // opens it again: a'b becomes 'a'\''b'. The semicolon and the tilde stay quoted and mean
    // nothing to the shell.
    EXPECT_EQ(dockerContainerActionCommand("a'b; rm -rf ~", "kill").value(),
              "docker kill -- 'a'\\''b; rm -rf ~'");
    EXPECT_FALSE(dockerContainerActionCommand("", "stop").ok());
    // A NUL would end the command early on its way to the server; control bytes belong to no id.
    using namespace std::string_literals;
    // The s suffix keeps the literal's full length. As plain C strings, "web\0; reboot" would
    // shrink to the valid id "web" and "\0" to an empty one, and the NUL would go untested.
    for (const std::string& id : {"web\0; reboot"s, "\0"s, "web\n"s, "we\x1b[2Jb"s, "web\x7f"s, "\tweb"s}) {
        auto command = dockerContainerActionCommand(id, "stop");
        ASSERT_FALSE(command.ok()) << id;
        EXPECT_EQ(command.error().kind, SshErrorKind::Input);
    }
    // The bytes c3 and a9 are negative where char is signed, so a check for control bytes has to
    // compare them as unsigned or it would refuse this name.
    EXPECT_TRUE(dockerContainerActionCommand("caf\xc3\xa9-1", "stop").ok()) << "UTF-8 names stay allowed";
}

TEST(DockerRows, SizesReadLikeTheDockerCommandLine)
{
    // Units step by 1000, not 1024, and three significant digits are kept without trailing zeros:
    // 1997895 is 1.997895 million and prints as 2MB, 186600000 is 186.6 million and prints as
    // 187MB. 999 is still below the first step and stays in bytes.
    EXPECT_EQ(dockerHumanSize(0), "0B");
    EXPECT_EQ(dockerHumanSize(999), "999B");
    EXPECT_EQ(dockerHumanSize(1997895), "2MB");
    EXPECT_EQ(dockerHumanSize(186600000), "187MB");
    EXPECT_EQ(dockerHumanSize(1.5e9), "1.5GB");
}

} // namespace
} // namespace velkor::test
