// Sync runs of two installations of one account against the real backend engine, whose schema
// lets each user see only their own records.
#include <gtest/gtest.h>

#include "ScriptedHttpServer.h"
#include "cloud/SyncService.h"
#include "core/ManualClock.h"
#include "core/logs/LogStore.h"
#include "native/NativeLib.h"
#include "peers/BackendPeer.h"
#include "platform/MemorySecureStore.h"
#include "support/MemoryPreferencesStore.h"
#include "support/TestSupport.h"

namespace velkor {
namespace {

using test::await;

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

const QString kSealed = s("velkor-enc-v1|c2FsdA|bm9uY2U|Y2lwaGVy|dGFn");

VaultHost host(const char* id, const char* title, QString password = {})
{
    VaultHost::Fields f;
    f.id = s(id);
    f.title = s(title);
    f.host = s("10.0.0.1");
    f.port = 2222;
    f.username = s("root");
    f.password = std::move(password);
    f.tags = {HostTag(s("prod"), 0xFFFF0000)};
    f.kind = ConnectionKind::Sftp;
    f.ftpDataMode = FtpDataMode::ExtendedPassive;
    return VaultHost(std::move(f));
}

QStringList titles(const QList<VaultHost>& hosts)
{
    QStringList out;
    for (const VaultHost& h : hosts)
        out.append(h.id() + QLatin1Char('=') + h.title());
    return out;
}

class SyncRuns : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const QString why = peer.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        const auto opened = native.init();
        ASSERT_TRUE(opened) << opened.error().message.toStdString();
    }

    struct Install
    {
        test::MemoryPreferencesStore preferences;
        MemorySecureStore secure;
        ManualClock clock;
        SettingsStore settings{preferences, secure};
        HostStore hosts{preferences, settings};
        SshKeyStore keys{preferences, settings};
    };
    void signIn(Install& install, bool signUp)
    {
        ASSERT_TRUE(await(install.settings.saveBackendEndpoint(peer.url().toString())).ok());
        const AccountBackend account(AccountStore(install.preferences, install.secure),
                                     SharingKeyStore(install.secure, native));
        const BackendClient client(peer.url(), s("account"));
        const Result<AccountSession> session =
            signUp ? await(account.signUp(client, SignUpFields{email, s("pw"), s("S"), s("Y"), {s("1")}}, 30))
                   : await(account.signIn(client, email, s("pw"), 30));
        ASSERT_TRUE(session.ok()) << session.error().message.toStdString();
    }
    Result<SyncCounts> run(Install& install)
    {
        return await(SyncService(install.preferences, install.secure, native, install.clock).run());
    }
    QList<BackendRow> rows(Install& install, const QString& statement)
    {
        const AccountSession session =
            *await(AccountStore(install.preferences, install.secure).load()).value();
        const Result<SqlReply> reply =
            await(BackendClient(peer.url(), s("account")).sql(statement, session.accessToken));
        EXPECT_TRUE(reply.ok());
        return reply ? firstStatementRows(*reply) : QList<BackendRow>();
    }

    test::BackendPeer peer;
    NativeLib native;
    QString email = s("sync@velkor.test");
};

TEST_F(SyncRuns, TwoInstallationsKeepBothCopiesOfAConflictAndSecretsStaySealed)
{
    Install laptop;
    signIn(laptop, true);
    const QString oddId = s("17650000-3 \"⟩` ;");
    ASSERT_TRUE(await(laptop.hosts.saveHosts({host("1765000000000000-1", "web", s("plain pw")),
                                              host(oddId.toUtf8().constData(), "db", kSealed)}))
                    .ok());
    ASSERT_TRUE(
        await(laptop.keys.saveKeys({SshKey(SshKey::Fields{.id = s("k1"),
                                                          .name = s("laptop key"),
                                                          .privateKeyPem = s("-----BEGIN PLAIN-----"),
                                                          .passphrase = s(""),
                                                          .publicKeyOpenSsh = s("ssh-ed25519 AAAA")})}))
            .ok());
    const QString refresh = laptop.secure.values().value(AccountStore::refreshTokenKey());
    ASSERT_FALSE(refresh.isEmpty());
    ASSERT_TRUE(
        await(LogStore(laptop.preferences)
                  .saveLogs({LogEntry({.id = s("l1"), .timestampMs = 100, .message = s("first ") + refresh}),
                             LogEntry({.id = s("l2"), .timestampMs = 200, .message = s("sec\"ond")})}))
            .ok());

    const Result<SyncCounts> first = run(laptop);
    ASSERT_TRUE(first.ok()) << first.error().message.toStdString();
    EXPECT_EQ(first->pushedHosts, 2);
    EXPECT_EQ(first->pushedKeys, 1);
    EXPECT_EQ(first->pulledHosts, 0) << "the pull comes before the push";
    EXPECT_EQ(first->pulledKeys, 0);
    // A second run with nothing changed anywhere writes nothing.
    const Result<SyncCounts> quiet = run(laptop);
    ASSERT_TRUE(quiet.ok()) << quiet.error().message.toStdString();
    EXPECT_EQ(quiet->pushedHosts, 0);
    EXPECT_EQ(quiet->pushedKeys, 0);
    EXPECT_EQ(quiet->pulledHosts, 2);
    EXPECT_EQ(quiet->pulledKeys, 1);

    // Only sealed or empty secrets reached the server.
    const QList<BackendRow> pushed =
        rows(laptop, s("SELECT title, password_enc, tags, port FROM host ORDER BY title;"));
    ASSERT_EQ(pushed.size(), 2);
    EXPECT_EQ(rowText(pushed[0], "title"), s("db"));
    EXPECT_EQ(rowText(pushed[0], "password_enc"), kSealed);
    EXPECT_EQ(rowText(pushed[0], "tags"), s(R"([{"colorValue":4294901760,"name":"prod"}])"));
    EXPECT_FALSE(pushed[1].contains("password_enc")) << "a plain password is never sent";
    const QList<BackendRow> key = rows(laptop, s("SELECT * FROM ssh_key;"));
    ASSERT_EQ(key.size(), 1);
    EXPECT_FALSE(key[0].contains("private_key_pem_enc"));
    EXPECT_EQ(rowText(key[0], "passphrase_enc"), QString());
    const QList<BackendRow> logs = rows(laptop, s("SELECT message FROM client_log ORDER BY message;"));
    ASSERT_EQ(logs.size(), 2);
    EXPECT_EQ(rowText(logs[0], "message"), s("first ***")) << "no token leaves with the logs";
    EXPECT_EQ(laptop.preferences.values().value(SyncStatusStore::logStatusKey()),
              PreferenceValue(qint64(200)));
    EXPECT_EQ(rows(laptop, s("SELECT * FROM sync_state;")).size(), 1);

    // The desktop has its own copy of one host, never synced: both copies are kept, the
    // backend's as a copy beside it; the others are added after them.
    Install desktop;
    signIn(desktop, false);
    desktop.clock.setNowUs(1'766'000'000'000'000);
    ASSERT_TRUE(await(desktop.hosts.saveHosts(
                          {host("1765000000000000-1", "web (desktop)"), host("d1", "desktop only")}))
                    .ok());
    const Result<SyncCounts> second = run(desktop);
    ASSERT_TRUE(second.ok()) << second.error().message.toStdString();
    EXPECT_EQ(second->pulledHosts, 2);
    const QList<VaultHost> merged = await(desktop.hosts.loadHostsRaw()).value();
    EXPECT_EQ(titles(merged), (QStringList{s("1765000000000000-1=web (desktop)"),
                                           s("1765000000000000-1-copy-1766000000000=web (conflict copy)"),
                                           s("d1=desktop only"), oddId + s("=db")}));
    EXPECT_EQ(merged[3].password(), kSealed);
    EXPECT_EQ(merged[3].port(), 2222);
    EXPECT_EQ(merged[3].kind(), ConnectionKind::Sftp);
    EXPECT_EQ(merged[3].ftpDataMode(), FtpDataMode::ExtendedPassive);
    ASSERT_EQ(merged[3].tags().size(), 1);
    EXPECT_EQ(merged[3].tags()[0].colorValue(), 0xFFFF0000);
    EXPECT_EQ(await(desktop.keys.loadKeysRaw()).value().size(), 1);
    const SyncStatusMap status = await(SyncStatusStore(desktop.preferences).loadHostStatus()).value();
    EXPECT_EQ(status.size(), 4);
    EXPECT_EQ(await(SyncStatusStore(desktop.preferences).loadConflicts()).value(),
              (QStringList{s("Host \"web (desktop)\" was changed here and on another device; both were kept, "
                             "the other one as \"web (conflict copy)\".")}));

    // Back on the laptop, which changed nothing: the desktop's copies arrive and its edit wins;
    // old log entries are not uploaded again.
    ASSERT_TRUE(run(laptop).ok());
    EXPECT_EQ(
        titles(await(laptop.hosts.loadHostsRaw()).value()),
        (QStringList{s("1765000000000000-1=web (desktop)"), oddId + s("=db"),
                     s("1765000000000000-1-copy-1766000000000=web (conflict copy)"), s("d1=desktop only")}));
    EXPECT_TRUE(await(SyncStatusStore(laptop.preferences).loadConflicts()).value().isEmpty());
    EXPECT_EQ(rows(laptop, s("SELECT * FROM client_log;")).size(), 2);

    // Another account sees none of it.
    Install stranger;
    email = s("eve@velkor.test");
    signIn(stranger, true);
    const Result<SyncCounts> theirs = run(stranger);
    ASSERT_TRUE(theirs.ok());
    EXPECT_EQ(theirs->pulledHosts, 0);
    EXPECT_EQ(theirs->pulledKeys, 0);
}

TEST_F(SyncRuns, DeletionsTravelAsDeletionsAndANewerEditIsNeverOverwrittenByAnOlderCopy)
{
    Install laptop;
    signIn(laptop, true);
    Install desktop;
    signIn(desktop, false);
    const auto hostsOf = [](Install& install) { return titles(await(install.hosts.loadHostsRaw()).value()); };
    const auto synced = [&](Install& install) {
        const Result<SyncCounts> counts = run(install);
        EXPECT_TRUE(counts.ok()) << counts.error().message.toStdString();
        return counts.ok();
    };
    ASSERT_TRUE(await(laptop.hosts.saveHosts({host("a", "A"), host("b", "B"), host("c", "C")})).ok());
    ASSERT_TRUE(synced(laptop));
    ASSERT_TRUE(synced(desktop));
    EXPECT_EQ(hostsOf(desktop), (QStringList{s("a=A"), s("b=B"), s("c=C")}));

    // The laptop deletes a and edits b; the desktop, which changed nothing, follows and does not
    // push its older b.
    ASSERT_TRUE(await(laptop.hosts.saveHosts({host("b", "B2"), host("c", "C")})).ok());
    ASSERT_TRUE(synced(laptop));
    ASSERT_TRUE(synced(desktop));
    EXPECT_EQ(hostsOf(desktop), (QStringList{s("b=B2"), s("c=C")}));
    ASSERT_TRUE(synced(laptop));
    EXPECT_EQ(hostsOf(laptop), (QStringList{s("b=B2"), s("c=C")})) << "the deleted host does not come back";
    const QList<BackendRow> server =
        rows(laptop, s("SELECT title, deleted FROM host WHERE owner = $auth ORDER BY title;"));
    ASSERT_EQ(server.size(), 3);
    EXPECT_EQ(rowText(server[0], "title"), s("A"));
    EXPECT_EQ(rowText(server[0], "deleted"), s("true"));
    EXPECT_EQ(rowText(server[1], "title"), s("B2"));

    // Both change c, differently: both copies are kept on both machines, and said so.
    ASSERT_TRUE(await(laptop.hosts.saveHosts({host("b", "B2"), host("c", "C laptop")})).ok());
    ASSERT_TRUE(await(desktop.hosts.saveHosts({host("b", "B2"), host("c", "C desktop")})).ok());
    ASSERT_TRUE(synced(laptop));
    ASSERT_TRUE(synced(desktop));
    const QStringList notices = await(SyncStatusStore(desktop.preferences).loadConflicts()).value();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].startsWith(s("Host \"C desktop\" was changed here and on another device")))
        << notices[0].toStdString();
    ASSERT_TRUE(synced(laptop));
    const QStringList both = hostsOf(desktop);
    EXPECT_EQ(hostsOf(laptop), both);
    EXPECT_EQ(both.size(), 3);
    EXPECT_TRUE(both.contains(s("c=C desktop")));
    EXPECT_EQ(both.filter(s("=C laptop (conflict copy)")).size(), 1);

    // Deleted on one machine while changed on the other: the change is kept, and said so.
    ASSERT_TRUE(await(laptop.hosts.saveHosts(await(laptop.hosts.loadHostsRaw()).value().mid(1))).ok());
    QList<VaultHost> edited = await(desktop.hosts.loadHostsRaw()).value();
    ASSERT_EQ(edited[0].id(), s("b"));
    edited[0] = host("b", "B3");
    ASSERT_TRUE(await(desktop.hosts.saveHosts(edited)).ok());
    ASSERT_TRUE(synced(laptop));
    ASSERT_TRUE(synced(desktop));
    EXPECT_EQ(await(SyncStatusStore(desktop.preferences).loadConflicts()).value(),
              (QStringList{s("Host \"B3\" was deleted on another device after it was changed here; the copy "
                             "here was kept.")}));
    ASSERT_TRUE(synced(laptop));
    EXPECT_TRUE(hostsOf(laptop).contains(s("b=B3")));
}

TEST_F(SyncRuns, AnIdAnotherAccountHoldsStaysApartAndAWriteThatKeptNothingFailsTheRun)
{
    Install eve;
    email = s("eve@velkor.test");
    signIn(eve, true);
    ASSERT_TRUE(await(eve.hosts.saveHosts({host("shared", "eve's")})).ok());
    ASSERT_TRUE(run(eve).ok());

    Install ada;
    email = s("ada@velkor.test");
    signIn(ada, true);
    ASSERT_TRUE(await(ada.hosts.saveHosts({host("shared", "ada's")})).ok());
    const Result<SyncCounts> pushed = run(ada);
    ASSERT_TRUE(pushed.ok()) << pushed.error().message.toStdString();
    EXPECT_EQ(pushed->pushedHosts, 1);
    const QList<BackendRow> adas = rows(ada, s("SELECT title FROM host;"));
    ASSERT_EQ(adas.size(), 1);
    EXPECT_EQ(rowText(adas[0], "title"), s("ada's"));
    const QList<BackendRow> eves = rows(eve, s("SELECT title FROM host;"));
    ASSERT_EQ(eves.size(), 1);
    EXPECT_EQ(rowText(eves[0], "title"), s("eve's"));

    // A backend that answers every write with no record: the run fails and records no success.
    const std::optional<qint64> before = await(SyncStatusStore(ada.preferences).loadLastSyncAt()).value();
    ASSERT_TRUE(await(ada.hosts.saveHosts({host("shared", "ada's, renamed")})).ok());
    test::ScriptedHttpServer empty(200, "application/json", R"([{"status":"OK","time":"0ns","result":[]}])");
    ASSERT_TRUE(
        await(ada.settings.saveBackendEndpoint(QStringLiteral("http://127.0.0.1:%1").arg(empty.listenPort())))
            .ok());
    const Result<SyncCounts> kept = run(ada);
    ASSERT_FALSE(kept.ok());
    EXPECT_EQ(kept.error().message,
              s("The backend kept no record of host \"ada's, renamed\"; the sync stopped."));
    EXPECT_EQ(await(SyncStatusStore(ada.preferences).loadLastSyncAt()).value(), before);
}

TEST_F(SyncRuns, NotSignedInSendsNothingAndARefusedTokenFailsTheRun)
{
    Install nobody;
    const Result<SyncCounts> none = run(nobody);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().message, s("Exception: Not signed in"));

    Install stale;
    signIn(stale, true);
    stale.secure.values().insert(AccountStore::accessTokenKey(), s("stale"));
    stale.secure.values().insert(AccountStore::refreshTokenKey(), s("stale"));
    ASSERT_TRUE(await(stale.hosts.saveHosts({host("h", "x")})).ok());
    const Result<SyncCounts> refused = run(stale);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, ErrorKind::Auth);
    EXPECT_FALSE(await(SyncStatusStore(stale.preferences).loadLastSyncAt()).value().has_value());
}

TEST(SyncRows, PulledRowsAndTheMerge)
{
    const BackendJson row = BackendJson::parse(
        R"({"id":"host:⟨a-1⟩","kind":" RDP ","port":"3390","ftp_data_mode":"EXTENDEDPASSIVE","tags":["t",{"name":"n","colorValue":5},3],"ssh_key_id":"  "})");
    const Result<VaultHost> h = SyncRecords::hostFromRow(row);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(h->id(), s("a-1"));
    EXPECT_EQ(h->kind(), ConnectionKind::Rdp);
    EXPECT_EQ(h->port(), 3390);
    EXPECT_EQ(h->ftpDataMode(), FtpDataMode::ExtendedPassive);
    EXPECT_EQ(h->tags().size(), 2);
    EXPECT_FALSE(h->sshKeyId().has_value());
    const Result<VaultHost> noPort =
        SyncRecords::hostFromRow(BackendJson::parse(R"({"id":"host:b","kind":"nonsense"})"));
    ASSERT_TRUE(noPort.ok());
    EXPECT_EQ(noPort->kind(), ConnectionKind::Ssh);
    EXPECT_EQ(noPort->port(), 22);
    EXPECT_FALSE(
        SyncRecords::hostFromRow(BackendJson::parse(R"({"id":"host:c","ftp_use_explicit_tls":"yes"})")).ok());
    EXPECT_EQ(SyncRecords::recordKey(s("host:`x`")), s("x"));
    EXPECT_EQ(SyncRecords::recordKey(s("plain")), s("plain"));
    EXPECT_EQ(SyncRecords::itemIdOfRow(BackendJson::parse(R"({"id":"x","record_key":["user:u","k 1"]})")),
              s("k 1"));
    EXPECT_EQ(SyncRecords::itemIdOfRow(BackendJson::parse(R"({"id":"host:⟨old⟩","record_key":"old"})")),
              s("old"));
}

PulledRecord<VaultHost> pulledHost(VaultHost h, const char* updatedAt, bool deleted = false)
{
    return PulledRecord<VaultHost>{std::move(h), deleted, s(updatedAt), BackendJson::object()};
}

TEST(SyncRows, EachSideWinsWhereOnlyItChangedAndBothAreKeptWhereBothDid)
{
    VaultHost::Fields grouped = host("g", "G").fields();
    grouped.groupId = s("group-1");
    grouped.popularity = 7;
    const VaultHost g(grouped);
    const auto baseOf = [](std::initializer_list<std::pair<VaultHost, const char*>> items) {
        SyncBaseMap base;
        for (const auto& [h, at] : items)
            base.insert(h.id(), SyncBase{SyncRecords::contentHash(h), s(at)});
        return base;
    };
    struct Case
    {
        const char* what;
        QList<VaultHost> local;
        QList<PulledRecord<VaultHost>> pulled;
        SyncBaseMap base;
        QStringList merged;
        QStringList pushed;
        QStringList deletions;
        int notices;
    };
    const Case cases[] = {
        {"new here", {host("a", "A")}, {}, {}, {s("a=A")}, {s("a=A")}, {}, 0},
        {"new there", {}, {pulledHost(host("a", "A"), "t1")}, {}, {s("a=A")}, {}, {}, 0},
        {"unchanged",
         {host("a", "A")},
         {pulledHost(host("a", "A"), "t1")},
         baseOf({{host("a", "A"), "t1"}}),
         {s("a=A")},
         {},
         {},
         0},
        {"changed here",
         {host("a", "A2")},
         {pulledHost(host("a", "A"), "t1")},
         baseOf({{host("a", "A"), "t1"}}),
         {s("a=A2")},
         {s("a=A2")},
         {},
         0},
        {"changed there: the older copy here is not pushed",
         {host("a", "A")},
         {pulledHost(host("a", "A2"), "t2")},
         baseOf({{host("a", "A"), "t1"}}),
         {s("a=A2")},
         {},
         {},
         0},
        {"changed on both sides",
         {host("a", "mine")},
         {pulledHost(host("a", "theirs"), "t2")},
         baseOf({{host("a", "A"), "t1"}}),
         {s("a=mine"), s("a-copy-9=theirs (conflict copy)")},
         {s("a=mine"), s("a-copy-9=theirs (conflict copy)")},
         {},
         1},
        {"changed alike on both sides",
         {host("a", "same")},
         {pulledHost(host("a", "same"), "t2")},
         baseOf({{host("a", "A"), "t1"}}),
         {s("a=same")},
         {},
         {},
         0},
        {"deleted here",
         {},
         {pulledHost(host("a", "A"), "t1")},
         baseOf({{host("a", "A"), "t1"}}),
         {},
         {},
         {s("a")},
         0},
        {"deleted here, changed there",
         {},
         {pulledHost(host("a", "A2"), "t2")},
         baseOf({{host("a", "A"), "t1"}}),
         {s("a=A2")},
         {},
         {},
         1},
        {"deleted there",
         {host("a", "A")},
         {pulledHost(host("a", "A"), "t2", true)},
         baseOf({{host("a", "A"), "t1"}}),
         {},
         {},
         {},
         0},
        {"deleted there, changed here",
         {host("a", "A2")},
         {pulledHost(host("a", "A"), "t2", true)},
         baseOf({{host("a", "A"), "t1"}}),
         {s("a=A2")},
         {s("a=A2")},
         {},
         1},
        {"a later local duplicate replaces the earlier in place",
         {host("a", "A1"), host("b", "B"), host("a", "A2")},
         {pulledHost(host("c", "C"), "t1"), pulledHost(host("c", "C2"), "t1")},
         {},
         {s("a=A2"), s("b=B"), s("c=C")},
         {s("a=A2"), s("b=B")},
         {},
         0},
        {"what only this machine keeps stays when the other side wins",
         {g},
         {pulledHost(host("g", "G2"), "t2")},
         baseOf({{g, "t1"}}),
         {s("g=G2")},
         {},
         {},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SyncPlan<VaultHost> plan = SyncRecords::planHosts(c.local, c.pulled, c.base, 9);
        EXPECT_EQ(titles(plan.merged), c.merged);
        EXPECT_EQ(titles(plan.push), c.pushed);
        EXPECT_EQ(plan.deletions, c.deletions);
        EXPECT_EQ(plan.notices.size(), c.notices) << plan.notices.join(u'\n').toStdString();
        for (const VaultHost& h : plan.merged) {
            if (h.id() == s("g")) {
                EXPECT_EQ(h.groupId(), std::optional(s("group-1")));
                EXPECT_EQ(h.popularity(), 7);
            }
        }
        // A deletion keeps its base entry until the backend has it.
        for (const QString& id : plan.deletions)
            EXPECT_TRUE(plan.base.contains(id));
    }
}

} // namespace
} // namespace velkor
