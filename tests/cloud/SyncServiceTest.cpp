// Sync runs of two installations of one account against the real backend engine, whose schema
// lets each user see only their own records.
#include <gtest/gtest.h>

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

TEST_F(SyncRuns, TwoInstallationsMergeWithTheLocalCopyWinningAndSecretsStaySealed)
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
    EXPECT_EQ(first->pulledHosts, 2);
    EXPECT_EQ(first->pulledKeys, 1);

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

    // The desktop has its own copy of one host: its copy wins; the others are added after it.
    Install desktop;
    signIn(desktop, false);
    ASSERT_TRUE(await(desktop.hosts.saveHosts(
                          {host("1765000000000000-1", "web (desktop)"), host("d1", "desktop only")}))
                    .ok());
    const Result<SyncCounts> second = run(desktop);
    ASSERT_TRUE(second.ok()) << second.error().message.toStdString();
    EXPECT_EQ(second->pulledHosts, 3);
    const QList<VaultHost> merged = await(desktop.hosts.loadHostsRaw()).value();
    EXPECT_EQ(titles(merged),
              (QStringList{s("1765000000000000-1=web (desktop)"), s("d1=desktop only"), oddId + s("=db")}));
    EXPECT_EQ(merged[2].password(), kSealed);
    EXPECT_EQ(merged[2].port(), 2222);
    EXPECT_EQ(merged[2].kind(), ConnectionKind::Sftp);
    EXPECT_EQ(merged[2].ftpDataMode(), FtpDataMode::ExtendedPassive);
    ASSERT_EQ(merged[2].tags().size(), 1);
    EXPECT_EQ(merged[2].tags()[0].colorValue(), 0xFFFF0000);
    EXPECT_EQ(await(desktop.keys.loadKeysRaw()).value().size(), 1);
    const SyncStatusMap status = await(SyncStatusStore(desktop.preferences).loadHostStatus()).value();
    EXPECT_EQ(status.size(), 3);

    // Back on the laptop, the desktop's host arrives; old log entries are not uploaded again.
    ASSERT_TRUE(run(laptop).ok());
    EXPECT_EQ(titles(await(laptop.hosts.loadHostsRaw()).value()).size(), 3);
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

TEST_F(SyncRuns, NotSignedInSendsNothingAndARefusedTokenFailsTheRun)
{
    Install nobody;
    const Result<SyncCounts> none = run(nobody);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().message, s("Not signed in"));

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
    const Result<VaultHost> h = SyncService::hostFromRow(row);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(h->id(), s("a-1"));
    EXPECT_EQ(h->kind(), ConnectionKind::Rdp);
    EXPECT_EQ(h->port(), 3390);
    EXPECT_EQ(h->ftpDataMode(), FtpDataMode::ExtendedPassive);
    EXPECT_EQ(h->tags().size(), 2);
    EXPECT_FALSE(h->sshKeyId().has_value());
    const Result<VaultHost> noPort =
        SyncService::hostFromRow(BackendJson::parse(R"({"id":"host:b","kind":"nonsense"})"));
    ASSERT_TRUE(noPort.ok());
    EXPECT_EQ(noPort->kind(), ConnectionKind::Ssh);
    EXPECT_EQ(noPort->port(), 22);
    EXPECT_FALSE(
        SyncService::hostFromRow(BackendJson::parse(R"({"id":"host:c","ftp_use_explicit_tls":"yes"})")).ok());
    EXPECT_EQ(SyncService::recordKey(s("host:`x`")), s("x"));
    EXPECT_EQ(SyncService::recordKey(s("plain")), s("plain"));

    const QList<VaultHost> merged =
        SyncService::mergeHostsById({host("a", "A1"), host("b", "B"), host("a", "A2")},
                                    {host("c", "C"), host("b", "remote B"), host("c", "C2")});
    EXPECT_EQ(titles(merged), (QStringList{s("a=A2"), s("b=B"), s("c=C")}));
}

} // namespace
} // namespace velkor
