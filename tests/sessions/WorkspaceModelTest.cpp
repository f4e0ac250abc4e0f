/*
 * Checks session values and tab bookkeeping by comparing them with fixed expectations, with no
 * server or initialised native library behind them. The first tests feed host statistics, host-key
 * markers and colour schemes through their conversion functions. The later ones share a fixture
 * that opens sessions one after another in a WorkspaceState, then selects, closes or renames tabs
 * and reads back the order, active index and labels. Opening order matters there: it gives the tab
 * order, and the session opened last is the active one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/theme/TerminalThemePreset.h"
#include "sessions/HostKeyPrompt.h"
#include "sessions/HostStats.h"
#include "sessions/TabOnlyKinds.h"
#include "sessions/TerminalSchemeColors.h"
#include "sessions/WorkspaceState.h"
#include "sessions/WorkspaceTestEnvironment.h"

// The session records and the workspace's bookkeeping that need no server.

namespace velkor::test {
namespace {

// Builds the expected list in the type the list of titles has, so a failed comparison prints both
// lists whole.
QStringList texts(std::initializer_list<const char*> items)
{
    QStringList out;
    for (const char* item : items)
        out << QString::fromUtf8(item);
    return out;
}

TEST(HostStatsRecord, CountersSaturateAndEveryFieldIsReadOnItsOwn)
{
    // The wire carries unsigned 64-bit counters and the records hold signed ones. Values up to
    // 9223372036854775807 pass unchanged and larger ones stop there. 1ull << 63 is one above that
    // limit, and a plain cast would turn it into the most negative number.
    EXPECT_EQ(wireCounterToInt(0), 0);
    EXPECT_EQ(wireCounterToInt(42), 42);
    EXPECT_EQ(wireCounterToInt(static_cast<quint64>(std::numeric_limits<qint64>::max())),
              std::numeric_limits<qint64>::max());
    EXPECT_EQ(wireCounterToInt(std::numeric_limits<quint64>::max()), std::numeric_limits<qint64>::max());
    EXPECT_EQ(wireCounterToInt(1ull << 63), std::numeric_limits<qint64>::max());

    // No event gives no record at all, which is different from a record with empty fields.
    EXPECT_FALSE(HostStats::fromEvent(std::nullopt));
    // Three fields are set and the rest stay absent. The oversized memory total is capped without
    // disturbing the host name or the disk figure beside it, and the absent os reads as an empty
    // string.
    wire::HostStatsEvent event;
    event.hostname = QStringLiteral("box");
    event.memTotalBytes = std::numeric_limits<quint64>::max();
    event.diskUsedBytes = 7;
    const auto stats = HostStats::fromEvent(event);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->hostname, QStringLiteral("box"));
    EXPECT_EQ(stats->memTotalBytes, std::numeric_limits<qint64>::max());
    EXPECT_EQ(stats->diskUsedBytes, 7);
    EXPECT_EQ(stats->os, QString());
}

TEST(HostStatsRecord, ContentNeedsAHostNameOrAFigureAboveZero)
{
    struct Case
    {
        HostStats stats;
        bool content;
    };
    // Three spaces count as no name, so a blank host name alone is not content.
    HostStats blank;
    blank.hostname = QStringLiteral("   ");
    HostStats named;
    named.hostname = QStringLiteral("box");
    HostStats cpu;
    cpu.cpuPercent = 0.5;
    // NaN compares false with every number, so a test for "above zero" rejects it, while one
    // written as "not zero" would take it for a figure.
    HostStats nanCpu;
    nanCpu.cpuPercent = std::nan("");
    HostStats uptime;
    uptime.uptimeSeconds = 1;
    HostStats usedOnly; // used figures alone say nothing
    usedOnly.memUsedBytes = 10;
    usedOnly.diskUsedBytes = 10;
    // A total of one byte is enough: the limit is above zero, not some sensible minimum.
    HostStats disk;
    disk.diskTotalBytes = 1;
    for (const Case& c : {Case{blank, false}, Case{named, true}, Case{cpu, true}, Case{nanCpu, false},
                          Case{uptime, true}, Case{usedOnly, false}, Case{disk, true}})
        EXPECT_EQ(c.stats.hasContent(), c.content)
            << c.stats.hostname.toStdString() << " " << c.stats.cpuPercent;
}

TEST(HostKeyPromptText, FirstContactAndMismatch)
{
    // Two different fingerprints, one for the key the server presents and one for the key expected
    // from before, so a message that swapped them would fail.
    const QString fp = QStringLiteral("SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU");
    const QString old = QStringLiteral("SHA256:y6BrVzb69n5UsHtWHq6UOV53TFF6fZEKVDaeEmPM+9Q");
    // The fields between the bars are the kind, the host id, the presented fingerprint and the
    // expected one. On first contact nothing is expected, so that field is empty.
    const auto first = HostKeyPrompt::forMarker(*parseKnownHostMarker(
        QString(QStringLiteral("velkor-knownhost-v1|new|example:22|") + fp + QStringLiteral("||"))));
    EXPECT_EQ(first.title, QStringLiteral("Trust this host key?"));
    EXPECT_EQ(first.message, QStringLiteral("First time connecting to example:22.\n\nServer fingerprint:\n") +
                                 fp + QStringLiteral("\n\nTrust this key to continue?"));
    EXPECT_EQ(first.acceptLabel, QStringLiteral("Trust"));
    EXPECT_FALSE(first.changed);

    // A mismatch whose expected field is empty still gives the changed-key prompt, with
    // "(unknown)" standing where the old fingerprint would be.
    const auto unknown = HostKeyPrompt::forMarker(*parseKnownHostMarker(
        QString(QStringLiteral("velkor-knownhost-v1|mismatch|h:22|") + fp + QStringLiteral("||"))));
    EXPECT_EQ(unknown.title, QStringLiteral("Host key changed"));
    EXPECT_TRUE(unknown.message.contains(QStringLiteral("Expected:\n(unknown)\n\nPresented:\n") + fp));
    EXPECT_EQ(unknown.acceptLabel, QStringLiteral("Update key"));

    // With both fingerprints given, the whole message is compared, so their order under "Expected"
    // and "Presented" is fixed as well as the wording.
    const auto known = HostKeyPrompt::forMarker(
        *parseKnownHostMarker(QString(QStringLiteral("velkor-knownhost-v1|mismatch|h:22|") + fp +
                                      QLatin1Char('|') + old + QLatin1Char('|'))));
    EXPECT_EQ(
        known.message,
        QStringLiteral("The server key for h:22 does not match what was previously trusted.\n\nExpected:\n") +
            old + QStringLiteral("\n\nPresented:\n") + fp +
            QStringLiteral("\n\nOnly continue if you expected this change (e.g. server rebuild)."));
}

TEST(HostKeyPromptText, TheSessionsKeyIdIsItsHostLowerCasedAndPort)
{
    // The id is the key under which a host's fingerprint is stored, so "Example.ORG" and
    // "example.org" on one port have to give the same text.
    EXPECT_EQ(sshHostKeyId(QStringLiteral("Example.ORG"), 2222), QStringLiteral("example.org:2222"));
    EXPECT_EQ(sshHostKeyId(QStringLiteral("127.0.0.1"), 22), QStringLiteral("127.0.0.1:22"));
}

TEST(TerminalSchemeColorsTest, EveryRoleReachesTheView)
{
    // Three roles are compared for each preset. rgba() packs alpha and colour into one number, so
    // a lost alpha fails here too.
    for (const TerminalThemePreset& preset : terminalThemePresets()) {
        const TerminalColors colors = toTerminalColors(preset.scheme);
        EXPECT_EQ(colors.background.rgba(), preset.scheme.background) << preset.id;
        EXPECT_EQ(colors.brightMagenta.rgba(), preset.scheme.brightMagenta) << preset.id;
        EXPECT_EQ(colors.searchHitForeground.rgba(), preset.scheme.searchHitForeground) << preset.id;
    }
    // The view's own defaults are the "default" preset.
    EXPECT_EQ(toTerminalColors(terminalThemePresetById(std::nullopt).scheme), TerminalColors{});
}

// SFTP sessions open without any native call, so the tab bookkeeping runs on its own here.
class WorkspaceTabs : public ::testing::Test
{
protected:
    // The title doubles as the host id, so two hosts opened as "A" are the same host as far as the
    // workspace can tell. Their sessions still need ids of their own.
    VaultHost host(const QString& title, ConnectionKind kind = ConnectionKind::Sftp)
    {
        VaultHost::Fields f;
        f.id = title;
        f.title = title;
        f.kind = kind;
        f.host = QStringLiteral("10.0.0.1");
        f.username = QStringLiteral("me");
        return VaultHost(f);
    }

    // Host titles in tab order, read from the fixture's own state.
    QStringList titles() const
    {
        QStringList out;
        for (const auto& s : state.sessions())
            out << s->host().title();
        return out;
    }

    // Each connect is awaited before the next begins, so the names given are the tab order from
    // left to right.
    void open(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            await(state.connectNewSession(host(QString::fromLatin1(name))));
    }

    // The environment is built from the library and the state from the environment. Members are
    // constructed in this order and destroyed in reverse, so it must not be changed.
    NativeLib lib; // never initialised: nothing here may reach it
    WorkspaceTestEnvironment env{lib};
    WorkspaceState state{env, tabOnlyKinds()};
};

TEST_F(WorkspaceTabs, OpeningAppendsAnActiveConnectedTabWithItsLabel)
{
    // Counts signals from before the first open. The later check asks for at least two, one per
    // opened tab, because a single open may report more than one change.
    int changes = 0;
    QObject::connect(&state, &WorkspaceState::changed, [&] { ++changes; });
    open({"A", "A"});
    ASSERT_EQ(state.sessions().size(), 2);
    EXPECT_NE(state.sessions()[0]->id(), state.sessions()[1]->id());
    EXPECT_EQ(state.activeSessionIndex(), 1);
    // A session opened on its own forms a group of one whose id is the session's id, which is why
    // the group lookups below can take s->id().
    for (const auto& s : state.sessions()) {
        EXPECT_EQ(s->groupId(), s->id());
        EXPECT_EQ(s->status(), ConnectionStatus::Connected);
        EXPECT_EQ(s->terminal(), nullptr);
        EXPECT_EQ(state.splitGroupLabels().value(s->id()), QStringLiteral("A"));
        EXPECT_EQ(state.splitGroupFocus(s->id()), s->id());
        EXPECT_FALSE(state.splitGroupSelectAll(s->id()));
    }
    EXPECT_GE(changes, 2);
    EXPECT_TRUE(env.logs.isEmpty()); // SFTP sessions log nothing when they open
}

TEST_F(WorkspaceTabs, ABlankTitleGivesNoLabel)
{
    await(state.connectNewSession(host(QStringLiteral("   "))));
    EXPECT_FALSE(state.splitGroupLabels().contains(state.sessions().first()->id()));
}

TEST_F(WorkspaceTabs, ClosingKeepsTheIndexNumberClampedToTheList)
{
    // The rule is that the active index keeps its number and is only lowered when it runs past the
    // end. With A, B, C and index 1, closing A leaves B, C and index 1, so C is active where B
    // was.
    struct Case
    {
        const char* name;
        int active;
        int close;
        QStringList left;
        int activeAfter;
    };
    const QList<Case> cases{
        {"before the active one: the next one becomes active", 1, 0, texts({"B", "C"}), 1},
        {"the active one: the one after it", 1, 1, texts({"A", "C"}), 1},
        {"the active last one: the new last one", 2, 2, texts({"A", "B"}), 1},
        {"after the active one: no change", 0, 2, texts({"A", "B"}), 0},
    };
    for (const Case& c : cases) {
        // A new state for each case, so the tabs and active index of one case can't leak into the
        // next.
        WorkspaceState fresh{env, tabOnlyKinds()};
        for (const char* name : {"A", "B", "C"})
            await(fresh.connectNewSession(host(QString::fromLatin1(name))));
        fresh.selectSessionTab(c.active);
        fresh.closeSplitGroup(c.close);
        QStringList left;
        for (const auto& s : fresh.sessions())
            left << s->host().title();
        EXPECT_EQ(left, c.left) << c.name;
        EXPECT_EQ(fresh.activeSessionIndex(), c.activeAfter) << c.name;
    }
}

TEST_F(WorkspaceTabs, ClosingUnknownOrOutOfRangeChangesNothingAndTheLastCloseEmpties)
{
    open({"A", "B"});
    // With two tabs the valid indexes are 0 and 1, so -1 and 2 are the nearest values outside on
    // either side.
    state.closeSplitGroup(-1);
    state.closeSplitGroup(2);
    state.closeSessionPane(QStringLiteral("no-such-id"));
    EXPECT_EQ(titles(), texts({"A", "B"}));
    // Taken before the close, as the session leaves the list with it. The label and focus stored
    // for the group have to go when its last pane does.
    const QString firstGroup = state.sessions().first()->groupId();
    state.closeSessionPane(state.sessions().first()->id());
    EXPECT_FALSE(state.splitGroupLabels().contains(firstGroup));
    EXPECT_FALSE(state.splitGroupFocus(firstGroup));
    state.closeActiveSplitGroup();
    EXPECT_TRUE(state.sessions().isEmpty());
    // An empty workspace reports index 0, the same as one with its first tab active. The null
    // active session is what tells the two apart.
    EXPECT_EQ(state.activeSessionIndex(), 0);
    EXPECT_EQ(state.activeSession(), nullptr);
    state.closeActiveSplitGroup(); // nothing to close
}

TEST_F(WorkspaceTabs, RenamingStoresATrimmedLabelAndLocksIt)
{
    open({"A"});
    const QString group = state.sessions().first()->groupId();
    // A blank name is ignored: the old label stays, and the group is not locked by the attempt.
    state.renameSplitGroup(group, QStringLiteral("   "));
    EXPECT_EQ(state.splitGroupLabels().value(group), QStringLiteral("A"));
    EXPECT_FALSE(state.splitGroupLabelLocked(group));
    state.renameSplitGroup(group, QStringLiteral("  Mine "));
    EXPECT_EQ(state.splitGroupLabels().value(group), QStringLiteral("Mine"));
    EXPECT_TRUE(state.splitGroupLabelLocked(group));
    // A refresh must not overwrite a label the user has typed, which is what the lock is for.
    state.refreshSplitGroupLabel(group);
    EXPECT_EQ(state.splitGroupLabels().value(group), QStringLiteral("Mine"));
}

TEST_F(WorkspaceTabs, ActiveSessionClampsTheIndex)
{
    open({"A", "B"});
    // The index is stored as given and clamped on reading. With two tabs, 7 reads as 1 and gives
    // B, and -3 reads as 0 and gives A, while activeSessionIndex() still answers 7.
    state.selectSessionTab(7);
    EXPECT_EQ(state.activeSessionIndex(), 7);
    EXPECT_EQ(state.activeSession()->host().title(), QStringLiteral("B"));
    state.selectSessionTab(-3);
    EXPECT_EQ(state.activeSession()->host().title(), QStringLiteral("A"));
}

TEST_F(WorkspaceTabs, SessionsWithoutAConnectionOfTheirOwnYetGetNoTerminalText)
{
    // Unlike an SFTP session, which is connected once its open has finished, a Docker session
    // stays in Connecting here.
    await(state.connectNewSession(host(QStringLiteral("Dock"), ConnectionKind::Docker)));
    const auto s = state.sessions().first();
    EXPECT_EQ(s->terminal(), nullptr);
    EXPECT_EQ(s->status(), ConnectionStatus::Connecting);
    EXPECT_TRUE(env.logs.isEmpty());
}

} // namespace
} // namespace velkor::test
