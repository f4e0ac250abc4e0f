#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vault/VaultEdits.h"

namespace velkor {
namespace {

using namespace vaultEdits;

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

VaultHost titled(const char* id, const char* title)
{
    return VaultHost({.id = s(id), .title = s(title)});
}

TEST(VaultEdits, DuplicateTitlesCountUpFromTheTrimmedTitle)
{
    struct Case
    {
        QList<VaultHost> hosts;
        const char* title;
        const char* expected;
    };
    const QList<Case> cases{
        {{titled("1", "Web")}, "Web", "Web (1)"},
        {{titled("1", "Web"), titled("2", "Web (1)")}, "Web", "Web (2)"},
        {{titled("1", "Web"), titled("2", "Web (1)")}, "Web (1)", "Web (1) (1)"},
        {{titled("1", "  Web  "), titled("2", " Web (1) ")}, "  Web  ", "Web (2)"},
        {{titled("1", "Web"), titled("2", "Web (2)")}, "Web", "Web (1)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(duplicateTitle(c.hosts, s(c.title)), s(c.expected)) << c.expected;
}

TEST(VaultEdits, ADuplicateKeepsEverythingButIdTitleAndPopularity)
{
    const VaultHost original({.id = s("a"),
                              .groupId = s("g"),
                              .title = s(" Web "),
                              .kind = ConnectionKind::Ftp,
                              .host = s("h"),
                              .port = 2121,
                              .username = s("u"),
                              .password = s("velkor-enc-v1|x|y|z|w"),
                              .tags = {HostTag(s("t"), 0xFFF44336)},
                              .popularity = 7,
                              .sshKeyId = s("k"),
                              .sshLegacyCompat = true,
                              .ftpUseExplicitTls = true,
                              .ftpDataMode = FtpDataMode::Active,
                              .enableSmartAutocomplete = false,
                              .appTunnelMode = AppTunnelRoutingMode::Require});
    const VaultHost copy = duplicateOf({original}, original, s("b"));
    EXPECT_EQ(copy.id(), s("b"));
    EXPECT_EQ(copy.title(), s("Web (1)"));
    EXPECT_EQ(copy.popularity(), 0);
    VaultHost::Fields expected = original.fields();
    expected.id = s("b");
    expected.title = s("Web (1)");
    expected.popularity = 0;
    EXPECT_EQ(copy.toJson(), VaultHost(expected).toJson());
}

TEST(VaultEdits, EditingKeepsIdPlaceAndPopularity)
{
    const QList<VaultHost> hosts{
        titled("1", "a"), VaultHost({.id = s("2"), .title = s("b"), .popularity = 5}), titled("3", "c")};
    HostEditorResult result;
    result.title = s("B2");
    result.host = s("new");
    const QList<VaultHost> edited = withHostEdited(hosts, s("2"), result);
    ASSERT_EQ(edited.size(), 3);
    EXPECT_EQ(edited[1].id(), s("2"));
    EXPECT_EQ(edited[1].title(), s("B2"));
    EXPECT_EQ(edited[1].popularity(), 5);
    EXPECT_EQ(edited[0].title(), s("a"));
    EXPECT_EQ(hosts[1].title(), s("b")) << "the old snapshot is untouched";
}

TEST(VaultEdits, GroupDeletionKeepsOrDropsOnlyThatGroupsHosts)
{
    const QList<VaultHost> hosts{VaultHost({.id = s("1"), .groupId = s("g")}),
                                 VaultHost({.id = s("2"), .groupId = s("o")}), VaultHost({.id = s("3")}),
                                 VaultHost({.id = s("4"), .groupId = s("g")})};
    const QList<VaultHost> kept = hostsAfterGroupDeleted(hosts, s("g"), DeleteGroupHostsDecision::KeepHosts);
    ASSERT_EQ(kept.size(), 4);
    EXPECT_FALSE(kept[0].groupId());
    EXPECT_EQ(kept[1].groupId(), s("o"));
    EXPECT_FALSE(kept[3].groupId());
    const QList<VaultHost> dropped =
        hostsAfterGroupDeleted(hosts, s("g"), DeleteGroupHostsDecision::DeleteHosts);
    ASSERT_EQ(dropped.size(), 2);
    EXPECT_EQ(dropped[0].id(), s("2"));
    EXPECT_EQ(dropped[1].id(), s("3"));
}

TEST(VaultEdits, HostsLoseADeletedKeyAndNothingElse)
{
    const VaultHost user({.id = s("1"),
                          .title = s("t"),
                          .host = s("h"),
                          .port = 2200,
                          .username = s("u"),
                          .password = s("p"),
                          .tags = {HostTag(s("x"))},
                          .popularity = 3,
                          .sshKeyId = s("k"),
                          .sshPreferredKex = s("kex"),
                          .ftpImplicitTls = true,
                          .enableSmartAutocomplete = true,
                          .appTunnelMode = AppTunnelRoutingMode::Prefer});
    const VaultHost other({.id = s("2"), .sshKeyId = s("other")});
    const QList<VaultHost> after = hostsWithoutKey({user, other, user}, s("k"));
    VaultHost::Fields expected = user.fields();
    expected.sshKeyId.reset();
    EXPECT_EQ(after[0].toJson(), VaultHost(expected).toJson());
    EXPECT_EQ(after[1].sshKeyId(), s("other"));
    EXPECT_FALSE(after[2].sshKeyId());
}

TEST(VaultEdits, LogLines)
{
    const VaultHost h({.title = s("Web"),
                       .kind = ConnectionKind::Sftp,
                       .host = s("10.0.0.1"),
                       .port = 22,
                       .username = s("root")});
    EXPECT_EQ(createdHostMessage(h), s("Created host: Web (SFTP root@10.0.0.1:22)."));
    EXPECT_EQ(duplicatedHostMessage(s(" Web "), s("Web (1)")), s("Duplicated host:  Web  -> Web (1)."));
    EXPECT_EQ(renamedGroupMessage(s("A"), s("B")), s("Edited group: A \u2192 B."));
    EXPECT_EQ(deletedSnippetMessage(s("x")), s("Deleted snippet: x."));
}

} // namespace
} // namespace velkor
