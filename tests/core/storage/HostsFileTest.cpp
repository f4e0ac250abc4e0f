#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/storage/HostsFile.h"
#include "core/storage/VaultCrypto.h"
#include "support/TestSupport.h"

namespace velkor::test {

namespace {

HostGroup group(const char* id, const char* name)
{
    return HostGroup({.id = QString::fromUtf8(id), .name = QString::fromUtf8(name)});
}

VaultHost host(const char* id, const char* address, const char* user = "root",
               std::optional<QString> groupId = {}, qint64 port = 22,
               ConnectionKind kind = ConnectionKind::Ssh)
{
    return VaultHost({.id = QString::fromUtf8(id),
                      .groupId = std::move(groupId),
                      .title = QString::fromUtf8(id),
                      .kind = kind,
                      .host = QString::fromUtf8(address),
                      .port = port,
                      .username = QString::fromUtf8(user),
                      .password = QStringLiteral("pw-") + QString::fromUtf8(id)});
}

HostsFile::Content readOk(const QByteArray& bytes)
{
    Result<HostsFile::Content> content = HostsFile::read(bytes);
    EXPECT_TRUE(content.ok()) << (content.ok() ? "" : content.error().message.toStdString());
    return content.ok() ? content.value() : HostsFile::Content{};
}

} // namespace

TEST(HostsFile, DuplicateKeyTrimsAndLowerCasesAddressAndUser)
{
    EXPECT_EQ(HostsFile::hostDuplicateKey(host("a", " 10.0.0.5 ", " Admin")),
              QStringLiteral("ssh|10.0.0.5|22|admin"));
    EXPECT_EQ(HostsFile::hostDuplicateKey(host("a", "Example.COM", "u", {}, 2121, ConnectionKind::Ftp)),
              QStringLiteral("ftp|example.com|2121|u"));
}

TEST(HostsFile, WrittenFileHasItsKeysInOrderAndPlainPasswords)
{
    const QByteArray bytes =
        HostsFile::write({group("g1", "Prod")}, {host("h1", "a.example", "u", QStringLiteral("g1"))}, 1234);
    const Json json = Json::parse(bytes.toStdString());
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "exportedAtMs", "groups", "hosts"}));
    EXPECT_EQ(json["version"], 1);
    EXPECT_EQ(json["exportedAtMs"], 1234);
    EXPECT_EQ(json["hosts"][0]["password"], "pw-h1");
    EXPECT_EQ(bytes.indexOf('\n'), -1) << "compact";
}

TEST(HostsFile, RoundTripIntoAnEmptyVaultAddsEverythingAndIntoTheSameVaultNothing)
{
    const QList<HostGroup> groups{group("g1", "Prod"), group("g2", "Lab")};
    const QList<VaultHost> hosts{host("h1", "a", "u", QStringLiteral("g1")),
                                 host("h2", "b", "u", QStringLiteral("g2")), host("h3", "c")};
    const HostsFile::Content content = readOk(HostsFile::write(groups, hosts, 1));

    const HostsFile::Merge fresh = HostsFile::merge({}, {}, content);
    EXPECT_EQ(fresh.imported, 3);
    EXPECT_EQ(fresh.addedGroups, 2);
    ASSERT_EQ(fresh.hosts.size(), 3);
    EXPECT_EQ(fresh.hosts[0].toJson(), hosts[0].toJson());
    EXPECT_EQ(fresh.message(QStringLiteral("/tmp/f.json")),
              QStringLiteral("Imported 3 hosts (no duplicates), added 2 groups from /tmp/f.json"));

    const HostsFile::Merge again = HostsFile::merge(groups, hosts, content);
    EXPECT_FALSE(again.changed());
    EXPECT_EQ(again.skipped, 3);
    EXPECT_EQ(again.hosts.size(), 3);
}

TEST(HostsFile, MergeSkipsDuplicatesByKeyAndSettlesGroups)
{
    const QList<HostGroup> vaultGroups{group("v1", "Prod")};
    const QList<VaultHost> vaultHosts{host("old", "10.0.0.5", "admin")};
    HostsFile::Content file;
    file.groups = {group("f1", "PROD"), group("f2", " Prod"), group("", "nameless"), group("f3", "")};
    file.hosts = {
        host("n1", " 10.0.0.5 ", "Admin"),               // duplicate of "old" by its key
        host("n2", "b", "u", QStringLiteral("f1")),      // lands in the vault group of the same name
        host("n3", "c", "u", QStringLiteral("f2")),      // " Prod" is a new group
        host("n4", "d", "u", QStringLiteral("nowhere")), // unknown group: none
        host("n5", "e", "u", QStringLiteral("v1")),      // a vault group's id stays
        host("  ", "f"),                                 // blank id: skipped
        host("old", "g"),                                // known id: skipped
    };
    const HostsFile::Merge merge = HostsFile::merge(vaultGroups, vaultHosts, file);
    EXPECT_EQ(merge.imported, 4);
    EXPECT_EQ(merge.skipped, 3);
    EXPECT_EQ(merge.addedGroups, 1);
    ASSERT_EQ(merge.groups.size(), 2);
    EXPECT_EQ(merge.groups[1].id(), QStringLiteral("f2"));
    ASSERT_EQ(merge.hosts.size(), 5);
    EXPECT_EQ(merge.hosts[1].groupId(), QStringLiteral("v1"));
    EXPECT_EQ(merge.hosts[2].groupId(), QStringLiteral("f2"));
    EXPECT_EQ(merge.hosts[3].groupId(), std::nullopt);
    EXPECT_EQ(merge.hosts[4].groupId(), QStringLiteral("v1"));
}

TEST(HostsFile, MessageUsesSingularForOne)
{
    HostsFile::Merge merge;
    merge.imported = 1;
    merge.skipped = 1;
    EXPECT_EQ(merge.message(QStringLiteral("p")),
              QStringLiteral("Imported 1 host (skipped 1 duplicate) from p"));
    merge.imported = 2;
    merge.skipped = 4;
    merge.addedGroups = 1;
    EXPECT_EQ(merge.message(QStringLiteral("p")),
              QStringLiteral("Imported 2 hosts (skipped 4 duplicates), added 1 group from p"));
}

TEST(HostsFile, ReadsTheVaultOfASettingsFile)
{
    const QByteArray settings =
        R"({"version":1,"settings":{},"vault":{"groups":[{"id":"g","name":"G"}],"hosts":[{"id":"h","host":"x","groupId":"g"}]}})";
    const HostsFile::Content content = readOk(settings);
    ASSERT_EQ(content.groups.size(), 1);
    ASSERT_EQ(content.hosts.size(), 1);
    EXPECT_EQ(content.hosts[0].host(), QStringLiteral("x"));
}

TEST(HostsFile, SkipsElementsThatAreNotObjects)
{
    const HostsFile::Content content = readOk(R"({"hosts":[1,"x",{"id":"h","host":"a"},null]})");
    EXPECT_EQ(content.hosts.size(), 1);
    EXPECT_TRUE(content.groups.isEmpty());
}

TEST(HostsFile, OpensPasswordsCountingThoseNoKeyOpens)
{
    const QString key = QStringLiteral("master");
    const QString mine = await(VaultCrypto::encryptSecret(key, QStringLiteral("s3cret"))).value();
    const QString foreign =
        await(VaultCrypto::encryptSecret(QStringLiteral("other"), QStringLiteral("x"))).value();
    QList<VaultHost> hosts{host("a", "a"), host("b", "b"), host("c", "c")};
    hosts[0] = hosts[0].copyWith({.password = mine});
    hosts[1] = hosts[1].copyWith({.password = foreign});
    QList<int> progress;
    Result<HostsFile::OpenedPasswords> opened =
        await(HostsFile::openPasswords(hosts, {key}, [&progress](int done) { progress.append(done); }));
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(opened->hosts[0].password(), QStringLiteral("s3cret"));
    EXPECT_EQ(opened->hosts[1].password(), QString());
    EXPECT_EQ(opened->hosts[2].password(), QStringLiteral("pw-c"));
    EXPECT_EQ(opened->undecryptable, 1);
    EXPECT_EQ(progress, (QList<int>{1, 2, 3}));

    // Plain passwords need no key; an encrypted one without any key refuses the export.
    EXPECT_TRUE(await(HostsFile::openPasswords({host("p", "p")}, {})).ok());
    const Result<HostsFile::OpenedPasswords> refused = await(HostsFile::openPasswords(hosts, {}));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message,
              QStringLiteral("Cannot export plaintext: passwords are encrypted and no master key is set."));
}

// A hosts file with an extra member nested levels deep, counting the file's own object.
QByteArray nestedHostsFile(int levels)
{
    QByteArray file(R"({"hosts":[],"extra":)");
    file.append(QByteArray(levels - 1, '['));
    file.append(QByteArray(levels - 1, ']'));
    file.append('}');
    return file;
}

TEST(HostsFile, ReadsNestingUpToItsLimitAndBracketsInsideTexts)
{
    EXPECT_TRUE(HostsFile::read(nestedHostsFile(128)).ok());
    const Result<HostsFile::Content> deeper = HostsFile::read(nestedHostsFile(129));
    ASSERT_FALSE(deeper.ok());
    EXPECT_EQ(deeper.error().message, QStringLiteral("The file nests values more than 128 levels deep."));
    const QByteArray brackets(1000, '[');
    const Result<HostsFile::Content> text =
        HostsFile::read(R"({"hosts":[{"id":"h","title":")" + brackets + R"(\"["}]})");
    ASSERT_TRUE(text.ok()) << text.error().message.toStdString();
    EXPECT_EQ(text->hosts.value(0).title(), QString::fromLatin1(brackets) + QStringLiteral("\"["));
}

struct BadFile
{
    const char* name;
    QByteArray bytes;
    const char* message; // a part of the error's text
};

class HostsFileRefuses : public testing::TestWithParam<BadFile>
{
};

TEST_P(HostsFileRefuses, WithAMessageAndNothingRead)
{
    const Result<HostsFile::Content> content = HostsFile::read(GetParam().bytes);
    ASSERT_FALSE(content.ok());
    EXPECT_TRUE(content.error().message.contains(QString::fromUtf8(GetParam().message)))
        << content.error().message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostsFileRefuses,
    testing::Values(
        BadFile{"empty", "", "empty"},
        BadFile{"truncated", R"({"version":1,"groups":[{"id":"g","name":"G"}],"hosts":[{"id":"h")",
                "truncated"},
        BadFile{"notJson", "hosts: none", "not valid JSON"},
        BadFile{"notUtf8", "{\"hosts\":[{\"id\":\"\xff\xfe\"}]}", "not UTF-8"},
        BadFile{"topLevelArray", "[]", "does not hold a hosts export"},
        BadFile{"noArrays", R"({"groups":{},"hosts":"x"})", "no hosts or groups"},
        BadFile{"hostTitleIsNumber", R"({"hosts":[{"id":"h","title":22}]})", "hosts[0]"},
        BadFile{"groupNameIsNumber", R"({"groups":[{"id":"g","name":5}]})", "groups[0]"},
        BadFile{"portBeyondADouble", R"({"hosts":[{"id":"h","port":1e400}]})", "number out of range"},
        BadFile{"portBelowADouble", R"({"hosts":[{"id":"h","port":-1e400}]})", "number out of range"},
        BadFile{"portBeyond64Bits", R"({"hosts":[{"id":"h","port":99999999999999999999999}]})",
                "VaultHost.port: expected an integer"},
        BadFile{"idIsNumber", R"({"hosts":[{"id":7}]})", "VaultHost.id: expected a text"},
        BadFile{"nestedTooDeep", nestedHostsFile(100000), "more than 128 levels deep"},
        BadFile{"unclosedTooDeep", QByteArray(100000, '['), "more than 128 levels deep"}),
    [](const testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

} // namespace velkor::test
