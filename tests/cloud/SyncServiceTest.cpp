// Sync runs of two installations of one account against the real backend engine, whose schema
// lets each user see only their own records.
#include <gtest/gtest.h>

#include "ScriptedHttpServer.h"
#include "cloud/AccountBackend.h"
#include "cloud/AccountStore.h"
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

// A password already in sealed form, five parts separated by "|". The first test saves it on one
// installation and expects the identical text in the backend's row and on the second installation,
// so nothing on the way may seal it again or reformat it.
const QString kSealed = s("velkor-enc-v1|c2FsdA|bm9uY2U|Y2lwaGVy|dGFn");

// Builds a host in which just the id, title and password vary, so two hosts with the same id and
// no password differ by title alone. Port 2222, Sftp and ExtendedPassive are set explicitly so
// that the first test can check these fields after a trip through the backend.
VaultHost host(const char* id, const char* title, QString password = {})
{
    VaultHost::Fields f;
    f.id = s(id);
    f.title = s(title);
    f.host = s("10.0.0.1");
    f.port = 2222;
    f.username = s("root");
    f.password = std::move(password);
    // 0xFFFF0000 is 4294901760 in decimal, the number the first test expects in the tags column.
    f.tags = {HostTag(s("prod"), 0xFFFF0000)};
    f.kind = ConnectionKind::Sftp;
    f.ftpDataMode = FtpDataMode::ExtendedPassive;
    return VaultHost(std::move(f));
}

// Keeps the order of the list, so comparing two results checks the position of each host as well
// as its id and title. A host with id "a" and title "A" becomes "a=A".
QStringList titles(const QList<VaultHost>& hosts)
{
    QStringList out;
    for (const VaultHost& h : hosts)
        out.append(h.id() + QLatin1Char('=') + h.title());
    return out;
}

// Holds what the installations of one test share: one backend, one native library and the
// account's email. GoogleTest builds a new fixture object for each test, so accounts and records
// are set up again inside each test body.
class SyncRuns : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A backend that can't be started skips the test instead of failing it; the returned text
        // is the reason and is empty on success. GTEST_SKIP returns from SetUp, and the test body
        // is then not run.
        if (const QString why = peer.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        const auto opened = native.init();
        ASSERT_TRUE(opened) << opened.error().message.toStdString();
    }

    // The local state of one machine. Members are built in the order they are declared: settings
    // takes preferences and secure, and hosts and keys take settings, so the stores must stay
    // above whatever refers to them.
    struct Install
    {
        test::MemoryPreferencesStore preferences;
        MemorySecureStore secure;
        ManualClock clock;
        SettingsStore settings{preferences, secure};
        HostStore hosts{preferences, settings};
        SshKeyStore keys{preferences, settings};
    };
    // Points the installation at the test backend, then creates the account or signs in to an
    // existing one with the same password. The session ends up in the installation's own stores,
    // where run() and rows() find it later. The ASSERT macros return from this helper but not from
    // the calling test, which goes on after a failure here.
    void signIn(Install& install, bool signUp)
    {
        ASSERT_TRUE(await(install.settings.saveBackendEndpoint(peer.url().toString())).ok());
        const AccountBackend account(AccountStore(install.preferences, install.secure),
                                     SharingKeyStore(install.secure, native));
        const BackendClient client(peer.url(), s("account"));
        const Result<AccountSession> session =
            signUp ? await(account.signUp(
                         client, SignUpFields{email, s("sync password"), s("S"), s("Y"), {s("1")}}, 30))
                   : await(account.signIn(client, email, s("sync password"), 30));
        ASSERT_TRUE(session.ok()) << session.error().message.toStdString();
    }
    // Builds a new SyncService for each run, so what one run has to remember for the next must be
    // in the installation's stores. The temporary service lives until the end of the full
    // expression, which is after await has returned.
    Result<SyncCounts> run(Install& install)
    {
        return await(SyncService(install.preferences, install.secure, native, install.clock).run());
    }
    // Sends the statement with the installation's own access token, so the answer shows what that
    // account may see. The installation must be signed in, because the loaded session is
    // dereferenced unchecked. A failed query marks the test as failed and gives an empty list,
    // which is why callers assert the size before they index.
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
    // Read by signIn at the moment of the call, so a test switches accounts by assigning a new
    // address first. Installations signed in earlier are not affected, since rows() and run() work
    // from their stored sessions.
    QString email = s("sync@velkor.test");
};

TEST_F(SyncRuns, TwoInstallationsKeepBothCopiesOfAConflictAndSecretsStaySealed)
{
    Install laptop;
    signIn(laptop, true);
    // The id mixes a space, a quote, an angle bracket, a backtick and a semicolon, characters that
    // mean something in query text or around record ids. It has to come out unchanged on the
    // desktop and again on the laptop, which the merged lists below compare.
    const QString oddId = s("17650000-3 \"⟩` ;");
    // One password is plain and one already sealed, to tell the two paths apart: the sealed one
    // must arrive at the backend as it is, while the plain one must leave its column out of the
    // row.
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
    // The live refresh token goes into a log message below, and the uploaded text must be "first
    // ***". An empty token would leave nothing to mask and make that check meaningless, hence the
    // assertion.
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
    // The pull counters count records read from the backend, not records that changed something
    // here. The laptop's own two hosts and one key come back and are counted, although the merge
    // has nothing to do.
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
    // The stored mark is the timestamp of the newest uploaded entry, 200 out of 100 and 200. It is
    // what later runs have to go by so as not to send these entries again.
    EXPECT_EQ(laptop.preferences.values().value(SyncStatusStore::logStatusKey()),
              PreferenceValue(qint64(200)));
    EXPECT_EQ(rows(laptop, s("SELECT * FROM sync_state;")).size(), 1);

    // The desktop has its own copy of one host, never synced: both copies are kept, the
    // backend's as a copy beside it; the others are added after them.
    Install desktop;
    signIn(desktop, false);
    // The clock is in microseconds and the id of a conflict copy uses milliseconds:
    // 1766000000000000 divided by 1000 gives the 1766000000000 expected in the copy's id below.
    desktop.clock.setNowUs(1'766'000'000'000'000);
    // The first host has the same id as the laptop's "web" but another title, and this
    // installation has no record of an earlier sync. Nothing tells which side is older, so the
    // merge has to treat it as changed on both sides.
    ASSERT_TRUE(await(desktop.hosts.saveHosts(
                          {host("1765000000000000-1", "web (desktop)"), host("d1", "desktop only")}))
                    .ok());
    const Result<SyncCounts> second = run(desktop);
    ASSERT_TRUE(second.ok()) << second.error().message.toStdString();
    EXPECT_EQ(second->pulledHosts, 2);
    const QList<VaultHost> merged = await(desktop.hosts.loadHostsRaw()).value();
    // Shows the order the merge keeps: the local host stays in its place, its conflict copy
    // follows directly after it, then comes the next local host, and the host known just to the
    // backend is appended at the end.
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
    // There is one status entry for each of the four merged hosts, the conflict copy included.
    EXPECT_EQ(status.size(), 4);
    EXPECT_EQ(await(SyncStatusStore(desktop.preferences).loadConflicts()).value(),
              (QStringList{s("Host \"web (desktop)\" was changed here and on another device; both were kept, "
                             "the other one as \"web (conflict copy)\".")}));

    // Back on the laptop, which changed nothing: the desktop's copies arrive and its edit wins;
    // old log entries are not uploaded again.
    ASSERT_TRUE(run(laptop).ok());
    // The laptop's "web" is unchanged since its last sync, so the desktop's title replaces it
    // without a conflict. The laptop keeps its own order and appends the newcomers, so the two
    // machines hold the same hosts in a different order.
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
    // Signs in to the account that the laptop has just created, so the laptop's sign-up has to
    // come first.
    signIn(desktop, false);
    const auto hostsOf = [](Install& install) { return titles(await(install.hosts.loadHostsRaw()).value()); };
    // Reports the error of a failed run and returns whether it worked, so that the ASSERT_TRUE
    // around each call stops the test. A fatal assertion can't be used inside, because it needs a
    // function that returns void.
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
    // The laptop syncs once more after the desktop. Had the desktop pushed its old copy of "a" or
    // its older "b", this is the run that would bring them back.
    ASSERT_TRUE(synced(laptop));
    EXPECT_EQ(hostsOf(laptop), (QStringList{s("b=B2"), s("c=C")})) << "the deleted host does not come back";
    const QList<BackendRow> server =
        rows(laptop, s("SELECT title, deleted FROM host WHERE owner = $auth ORDER BY title;"));
    // A deleted host stays on the backend as a row with its deleted flag set, so there are still
    // three rows. Other installations need that row to learn of the deletion, since a missing row
    // would not tell them.
    ASSERT_EQ(server.size(), 3);
    EXPECT_EQ(rowText(server[0], "title"), s("A"));
    EXPECT_EQ(rowText(server[0], "deleted"), s("true"));
    EXPECT_EQ(rowText(server[1], "title"), s("B2"));

    // Both change c, differently: both copies are kept on both machines, and said so.
    ASSERT_TRUE(await(laptop.hosts.saveHosts({host("b", "B2"), host("c", "C laptop")})).ok());
    ASSERT_TRUE(await(desktop.hosts.saveHosts({host("b", "B2"), host("c", "C desktop")})).ok());
    // The laptop goes first, so its "c" becomes the backend's version and the desktop is the one
    // to meet the conflict. The desktop keeps its own text under the id "c" and stores the
    // laptop's as the copy. The laptop needs a second run to receive both.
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
    // Looked up by the end of the text because the id of the copy contains the clock's time; just
    // the title is fixed here.
    EXPECT_EQ(both.filter(s("=C laptop (conflict copy)")).size(), 1);

    // Deleted on one machine while changed on the other: the change is kept, and said so.
    ASSERT_TRUE(await(laptop.hosts.saveHosts(await(laptop.hosts.loadHostsRaw()).value().mid(1))).ok());
    QList<VaultHost> edited = await(desktop.hosts.loadHostsRaw()).value();
    ASSERT_EQ(edited[0].id(), s("b"));
    edited[0] = host("b", "B3");
    ASSERT_TRUE(await(desktop.hosts.saveHosts(edited)).ok());
    // The order decides the case: the laptop's run puts the deletion on the backend, so the
    // desktop's run finds a deleted record against its own changed "B3".
    ASSERT_TRUE(synced(laptop));
    ASSERT_TRUE(synced(desktop));
    // The list holds this one notice and no longer the one about "c" from the earlier conflict, so
    // the stored notices don't pile up from run to run.
    EXPECT_EQ(await(SyncStatusStore(desktop.preferences).loadConflicts()).value(),
              (QStringList{s("Host \"B3\" was deleted on another device after it was changed here; the copy "
                             "here was kept.")}));
    ASSERT_TRUE(synced(laptop));
    // The desktop's push of "B3" has to undo the deletion on the backend as well, otherwise the
    // laptop would not get the host back.
    EXPECT_TRUE(hostsOf(laptop).contains(s("b=B3")));
}

TEST_F(SyncRuns, AnIdAnotherAccountHoldsStaysApartAndAnUnkeptWriteGoesAgainNextTime)
{
    Install eve;
    email = s("eve@velkor.test");
    signIn(eve, true);
    // Both accounts use the item id "shared". That works because the backend's record key is a
    // pair of account id and item id, so each account has its own record for it.
    ASSERT_TRUE(await(eve.hosts.saveHosts({host("shared", "eve's")})).ok());
    ASSERT_TRUE(run(eve).ok());

    Install ada;
    email = s("ada@velkor.test");
    signIn(ada, true);
    // Eve knows Ada's account and takes the record Ada would write (and one for a later id): the
    // backend makes no record under another account's key.
    const QString adaId = rowText(rows(ada, s("SELECT id FROM $auth;")).value(0), "id");
    ASSERT_FALSE(adaId.isEmpty());
    const AccountSession eveSession = *await(AccountStore(eve.preferences, eve.secure).load()).value();
    // The start of a record key, left open on purpose: each statement below adds the item id and
    // the closing bracket, which gives a key of the form [Ada's id, 'shared'].
    const QString key = s("[") + adaId + s(", ");
    // Tries both CREATE and UPSERT on hosts, and CREATE on keys, each with Eve's token and Eve as
    // the owner. The replies are ignored, because what counts is whether a record exists
    // afterwards; Eve's own queries would show one, as it would belong to her.
    for (const QString& statement : QStringList{
             s("CREATE type::record('host', ") + key + s("'shared']) SET owner = $auth, title = 'squat';"),
             s("UPSERT type::record('host', ") + key + s("'later']) SET owner = $auth, title = 'squat';"),
             s("CREATE type::record('ssh_key', ") + key + s("'k']) SET owner = $auth, name = 'squat';")}) {
        SCOPED_TRACE(statement.toStdString());
        (void)await(BackendClient(peer.url(), s("account")).sql(statement, eveSession.accessToken));
    }
    EXPECT_TRUE(rows(eve, s("SELECT id FROM host WHERE title = 'squat';")).isEmpty());
    EXPECT_TRUE(rows(eve, s("SELECT id FROM ssh_key;")).isEmpty());
    ASSERT_TRUE(await(ada.hosts.saveHosts({host("shared", "ada's")})).ok());
    // Ada's push must find her key free. One pushed host and one visible row, with Eve's host
    // still under its own title, show that the two "shared" records don't touch each other.
    const Result<SyncCounts> pushed = run(ada);
    ASSERT_TRUE(pushed.ok()) << pushed.error().message.toStdString();
    EXPECT_EQ(pushed->pushedHosts, 1);
    const QList<BackendRow> adas = rows(ada, s("SELECT title FROM host;"));
    ASSERT_EQ(adas.size(), 1);
    EXPECT_EQ(rowText(adas[0], "title"), s("ada's"));
    const QList<BackendRow> eves = rows(eve, s("SELECT title FROM host;"));
    ASSERT_EQ(eves.size(), 1);
    EXPECT_EQ(rowText(eves[0], "title"), s("eve's"));

    // A backend that answers every write with no record: the host stays here, is named, and goes
    // again with the next run; the run itself ends and says when.
    ASSERT_TRUE(await(ada.hosts.saveHosts({host("shared", "ada's, renamed")})).ok());
    // Switches the scripted server between dropping and keeping writes. The handler captures it by
    // reference, so it can be changed between two runs, and it is declared before the server so
    // that it outlives it.
    bool keeps = false;
    test::ScriptedHttpServer forgetful([&](const test::ScriptedHttpServer::Request& request) {
        test::ScriptedHttpServer::Reply reply;
        if (request.head.startsWith("POST /signin")) {
            reply.body = R"({"token":"access"})";
            return reply;
        }
        // The reply has one entry for each statement in the request, each with its own status and
        // result, the shape in which SQL replies are read.
        BackendJson answer = BackendJson::array();
        const auto statement = [&](BackendJson result) {
            answer.push_back({{"status", "OK"}, {"time", "0ns"}, {"result", std::move(result)}});
        };
        // The branches follow the order of a run: who is signed in, then the pulls, which find no
        // records, and last the writes. A write request holds one statement per line, so a body
        // with two line breaks gets three results. An empty result says that no record was
        // written, a row with id and updated_at that it was.
        if (request.body == "RETURN $auth;")
            statement(adaId.toStdString());
        else if (request.body.contains(" WHERE owner = $auth;"))
            statement(BackendJson::array());
        else
            for (qsizetype i = 0; i <= request.body.count('\n'); ++i)
                statement(keeps ? BackendJson::array({{{"id", "x"}, {"updated_at", "t9"}}})
                                : BackendJson::array());
        reply.body = QByteArray::fromStdString(answer.dump());
        return reply;
    });
    // Changes just the endpoint. The session from the sign-up stays in the stores, so Ada still
    // counts as signed in and the next run goes to the scripted server.
    ASSERT_TRUE(await(ada.settings.saveBackendEndpoint(
                          QStringLiteral("http://127.0.0.1:%1").arg(forgetful.listenPort())))
                    .ok());
    // An unkept write is a problem of that one host, not of the run: the result is ok, the host is
    // not counted as pushed, and the message is both returned with the counts and stored among the
    // notices.
    const Result<SyncCounts> unkept = run(ada);
    ASSERT_TRUE(unkept.ok()) << unkept.error().message.toStdString();
    EXPECT_EQ(unkept->pushedHosts, 0);
    const QString unsaved =
        s("Host \"ada's, renamed\" was not saved on the backend; it stays here and is sent again next time.");
    EXPECT_EQ(unkept->problems, QStringList{unsaved});
    EXPECT_TRUE(await(SyncStatusStore(ada.preferences).loadConflicts()).value().contains(unsaved));
    EXPECT_TRUE(titles(await(ada.hosts.loadHostsRaw()).value()).contains(s("shared=ada's, renamed")));
    keeps = true;
    // Nothing was edited since the last run, yet the host is pushed. So the unkept write must not
    // have been recorded as synced, or the host would look unchanged now and stay behind.
    const Result<SyncCounts> again = run(ada);
    ASSERT_TRUE(again.ok()) << again.error().message.toStdString();
    EXPECT_EQ(again->pushedHosts, 1);
}

TEST_F(SyncRuns, NotSignedInSendsNothingAndARefusedTokenFailsTheRun)
{
    // A new installation with neither an endpoint nor a session; the run has to end with an error
    // that tells the user what to do.
    Install nobody;
    const Result<SyncCounts> none = run(nobody);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().message,
              s("You are not signed in: sign in under Settings \u203a General, then sync again."));

    Install stale;
    signIn(stale, true);
    // Both tokens are replaced. With a valid refresh token left in place, the run could obtain a
    // new access token and would not have to fail.
    stale.secure.values().insert(AccountStore::accessTokenKey(), s("stale"));
    stale.secure.values().insert(AccountStore::refreshTokenKey(), s("stale"));
    ASSERT_TRUE(await(stale.hosts.saveHosts({host("h", "x")})).ok());
    const Result<SyncCounts> refused = run(stale);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, ErrorKind::Auth);
    // The time of the last sync is not set by a run that failed, so the user is not told of a sync
    // that didn't happen.
    EXPECT_FALSE(await(SyncStatusStore(stale.preferences).loadLastSyncAt()).value().has_value());
}

TEST(SyncRows, PulledRowsAndTheMerge)
{
    // Covers the loose forms a row may take: an id wrapped in ⟨⟩, a kind with spaces and capitals,
    // a port as text and a key id of blanks, which counts as none. Of the three tags, the text and
    // the object are read and the number 3 is dropped, which leaves two.
    const BackendJson row = BackendJson::parse(
        R"({"id":"host:⟨a-1⟩","title":"A","kind":" RDP ","port":"3390","ftp_data_mode":"EXTENDEDPASSIVE","tags":["t",{"name":"n","colorValue":5},3],"ssh_key_id":"  "})");
    const Result<VaultHost> h = SyncRecords::hostFromRow(row);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(h->id(), s("a-1"));
    EXPECT_EQ(h->kind(), ConnectionKind::Rdp);
    EXPECT_EQ(h->port(), 3390);
    EXPECT_EQ(h->ftpDataMode(), FtpDataMode::ExtendedPassive);
    EXPECT_EQ(h->tags().size(), 2);
    EXPECT_FALSE(h->sshKeyId().has_value());
    // An unknown kind falls back to Ssh, and a missing port to 22. The boolean in the next check
    // is stricter: the text "yes" makes the whole row fail instead of being read as true or
    // replaced by a default.
    const Result<VaultHost> noPort =
        SyncRecords::hostFromRow(BackendJson::parse(R"({"id":"host:b","title":"B","kind":"nonsense"})"));
    ASSERT_TRUE(noPort.ok());
    EXPECT_EQ(noPort->kind(), ConnectionKind::Ssh);
    EXPECT_EQ(noPort->port(), 22);
    EXPECT_FALSE(SyncRecords::hostFromRow(
                     BackendJson::parse(R"({"id":"host:c","title":"C","ftp_use_explicit_tls":"yes"})"))
                     .ok());
    // The key is what remains without the table name and the quoting, here backticks; text without
    // a table name is returned unchanged.
    EXPECT_EQ(SyncRecords::recordKey(s("host:`x`")), s("x"));
    EXPECT_EQ(SyncRecords::recordKey(s("plain")), s("plain"));
    // record_key takes precedence over id. As a pair it holds the account and the item id, and the
    // second part is used, so the id "x" is ignored; as plain text it is the item id itself.
    EXPECT_EQ(SyncRecords::itemIdOfRow(BackendJson::parse(R"({"id":"x","record_key":["user:u","k 1"]})")),
              s("k 1"));
    EXPECT_EQ(SyncRecords::itemIdOfRow(BackendJson::parse(R"({"id":"host:⟨old⟩","record_key":"old"})")),
              s("old"));
}

// Wraps a host as if it had been pulled. The raw row is left empty, so the copy carries no
// password_enc of its own.
PulledRecord<VaultHost> pulledHost(VaultHost h, const char* updatedAt, bool deleted = false)
{
    return PulledRecord<VaultHost>{std::move(h), deleted, s(updatedAt), BackendJson::object()};
}

TEST(SyncRows, EachSideWinsWhereOnlyItChangedAndBothAreKeptWhereBothDid)
{
    // groupId and popularity are kept on this machine and don't come with a pulled copy. The last
    // case lets the backend's title win and checks that both values survive.
    VaultHost::Fields grouped = host("g", "G").fields();
    grouped.groupId = s("group-1");
    grouped.popularity = 7;
    const VaultHost g(grouped);
    // Builds the memory of the last sync: for each id the hash of the content both sides held then
    // and the backend's update mark. A local host whose hash differs was changed here; in the
    // cases below, a change on the other side carries "t2" against the remembered "t1".
    const auto baseOf = [](std::initializer_list<std::pair<VaultHost, const char*>> items) {
        SyncBaseMap base;
        for (const auto& [h, at] : items)
            base.insert(h.id(), SyncBase{SyncRecords::contentHash(h), s(at)});
        return base;
    };
    // One merge with its expected outcome: the list to store here, the hosts to send, the ids to
    // delete on the backend and the number of notices for the user.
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
    // With base "A" at t1, local "mine" and pulled "theirs" at t2, both are kept and both are
    // pushed, and one notice is written. The same text on both sides needs neither a copy nor a
    // push. Among duplicates, the later local one wins in the earlier one's place (A1, B, A2 gives
    // A2, B), while the first pulled one wins (C before C2).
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
        // The 9 stands in for the current time and becomes the end of a conflict copy's id, as in
        // "a-copy-9".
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

// Wraps the rows as the result of one successful statement and sends them through the real parser
// as text, so the tests read them the way a run reads a reply.
SqlReply pullReply(const BackendJson& rows)
{
    BackendJson reply = BackendJson::array();
    reply.push_back({{"status", "OK"}, {"time", "0ns"}, {"result", rows}});
    return parseSqlReply(QString::fromStdString(reply.dump()));
}

TEST(SyncRows, RowsThatAreNoRecordOfTheirKindOrNotTheUsersAreRefusedOneByOne)
{
    struct Case
    {
        const char* row;
        const char* refused; // nullptr: read
    };
    // Each refused row breaks one rule, except the empty object, which shows the order of the
    // checks: it has neither id nor owner, and the owner is what gets reported. The owner and the
    // account inside record_key are checked separately, so the row "l" is refused although its
    // owner is right. A port may be a number or text, but true and 70000 are not ports.
    const Case cases[] = {
        {R"({"id":"host:a","owner":"user:me","title":"A","host":"h","port":22})", nullptr},
        {R"({"id":"x","record_key":["user:me","k"],"owner":"user:me","title":"K","port":"2200"})", nullptr},
        {R"({"owner":"user:me","title":"A"})",
         R"(Host record without an id from the backend was refused: it has no id.)"},
        {R"({"id":"host:b","owner":"user:me","title":"  "})",
         R"(Host record "b" from the backend was refused: it has no title.)"},
        {R"({"id":"host:c","owner":"user:me","title":123})",
         R"(Host record "c" from the backend was refused: its "title" is not text.)"},
        {R"({"id":"host:d","owner":"user:me","title":"D","host":["a"]})",
         R"(Host record "d" from the backend was refused: its "host" is not text.)"},
        {R"({"id":"host:e","owner":"user:me","title":"E","port":true})",
         R"(Host record "e" from the backend was refused: its "port" is not a port number.)"},
        {R"({"id":"host:f","owner":"user:me","title":"F","port":70000})",
         R"(Host record "f" from the backend was refused: its "port" is not a port number.)"},
        {R"({"id":"host:g","owner":"user:me","title":"G","tags":{"name":"t"}})",
         R"(Host record "g" from the backend was refused: its "tags" is not a list.)"},
        {R"({"id":"host:h","owner":"user:me","title":"H","ftp_use_explicit_tls":"yes"})",
         R"(Host record "h" from the backend was refused: its "ftp_use_explicit_tls" is not true or false.)"},
        {R"({"id":"host:i","owner":"user:me","title":"I","deleted":"no"})",
         R"(Host record "i" from the backend was refused: its "deleted" is not true or false.)"},
        {R"({"id":"host:j","owner":"user:other","title":"J"})",
         R"(Host record "j" from the backend was refused: it belongs to another account.)"},
        {R"({"id":"host:k","title":"K"})",
         R"(Host record "k" from the backend was refused: it belongs to another account.)"},
        {R"({"id":"x","record_key":["user:other","l"],"owner":"user:me","title":"L"})",
         R"(Host record "l" from the backend was refused: its id belongs to another account.)"},
        {R"({})",
         R"(Host record without an id from the backend was refused: it belongs to another account.)"},
        {R"(5)", R"(Host record without an id from the backend was refused: it is not a record.)"},
    };
    // The rows go into a single reply, so one bad row must not cost the others. The refusals are
    // expected in the order of the rows.
    BackendJson rows = BackendJson::array();
    QStringList expected;
    for (const Case& c : cases) {
        rows.push_back(BackendJson::parse(c.row));
        if (c.refused)
            expected.append(s(c.refused));
    }
    const Result<PulledRecords<VaultHost>> pulled = SyncRecords::pulledHosts(pullReply(rows), s("user:me"));
    ASSERT_TRUE(pulled.ok()) << pulled.error().message.toStdString();
    EXPECT_EQ(pulled->refused, expected);
    ASSERT_EQ(pulled->records.size(), 2);
    EXPECT_EQ(pulled->records[0].item.id(), s("a"));
    EXPECT_EQ(pulled->records[1].item.id(), s("k"));
    EXPECT_EQ(pulled->records[1].item.port(), 2200);

    const Result<PulledRecords<SshKey>> keys = SyncRecords::pulledKeys(
        pullReply(BackendJson::parse(
            R"([{"id":"ssh_key:a","owner":"user:me","name":"A"},{"id":"ssh_key:b","owner":"user:me","name":"B","private_key_pem_enc":{"x":1}}])")),
        s("user:me"));
    ASSERT_TRUE(keys.ok());
    EXPECT_EQ(keys->records.size(), 1);
    EXPECT_EQ(
        keys->refused,
        (QStringList{s(
            R"(SSH key record "b" from the backend was refused: its "private_key_pem_enc" is not text.)")}));

    // More rows than any account has, or an answer that is no list of rows: nothing is believed.
    BackendJson many = BackendJson::array();
    // Runs up to and including the limit, which makes one row more than allowed: 10001 for a limit
    // of 10000. The pull must then fail as a whole instead of refusing each row in turn.
    for (qsizetype i = 0; i <= SyncRecords::kMaxPulledRecords; ++i)
        many.push_back(BackendJson::object());
    const Result<PulledRecords<VaultHost>> flood = SyncRecords::pulledHosts(pullReply(many), s("user:me"));
    ASSERT_FALSE(flood.ok());
    EXPECT_EQ(flood.error().message, s("The backend sent more than 10000 hosts; the sync stopped."));
    // Three answers that are no list of rows: text that isn't JSON, an object where a list of
    // statements belongs, and a statement whose result is text. They must end in the same error
    // and not pass for an empty pull.
    for (const char* body : {"just text", R"({"result":[]})", R"([{"status":"OK","result":"x"}])"}) {
        SCOPED_TRACE(body);
        const Result<PulledRecords<SshKey>> odd =
            SyncRecords::pulledKeys(parseSqlReply(s(body)), s("user:me"));
        ASSERT_FALSE(odd.ok());
        EXPECT_EQ(odd.error().message,
                  s("The backend's answer to the pull of SSH keys is not a list of records."));
    }
}

// A host over FTP with TLS, always with the id "f" so that a local and a pulled version meet in
// the merge. The change runs last and can therefore override each of the fields set before it.
VaultHost ftpHost(const char* title, QString password, std::function<void(VaultHost::Fields&)> change = {})
{
    VaultHost::Fields f;
    f.id = s("f");
    f.title = s(title);
    f.kind = ConnectionKind::Ftp;
    f.host = s("files.example");
    f.port = 21;
    f.username = s("ada");
    f.password = std::move(password);
    f.ftpUseExplicitTls = true;
    f.ftpTlsDomain = s("files.example");
    if (change)
        change(f);
    return VaultHost(std::move(f));
}

TEST(SyncRows, APulledCopyTakesNoSecretElsewhereAndALessSecureOneWaitsForTheUser)
{
    const VaultHost mine = ftpHost("Files", s("typed here"));
    SyncBaseMap base;
    // The base holds the hash of the local host, so it counts as unchanged here. The pulled copy
    // at t2 would simply replace it, unless the merge has a reason to hold it back.
    base.insert(s("f"), SyncBase{SyncRecords::contentHash(mine), s("t1")});
    const QString sealed = s("velkor-enc-v1|c2FsdA|bm9uY2U|Y2lwaGVy|dGFn");
    struct Case
    {
        const char* what;
        std::function<void(VaultHost::Fields&)> change;
        bool withSecret;      // the row carries a sealed password
        const char* password; // of the merged copy ("" dropped)
        const char* held;     // the reason, nullptr when taken at once
    };
    // The typed password survives a new title, but not a new address, port, user, kind or TLS
    // name, as it was entered for the old destination. A sealed password that comes with the row
    // is taken along with it. A change to weaker encryption is held instead, and a held entry
    // names one reason: with TLS off and any certificate accepted, it is the missing TLS.
    const Case cases[] = {
        {"renamed", [](VaultHost::Fields& f) { f.title = s("Files 2"); }, false, "typed here", nullptr},
        {"another address", [](VaultHost::Fields& f) { f.host = s("attacker.invalid"); }, false, "", nullptr},
        {"another port", [](VaultHost::Fields& f) { f.port = 2121; }, false, "", nullptr},
        {"another user", [](VaultHost::Fields& f) { f.username = s("root"); }, false, "", nullptr},
        {"another kind", [](VaultHost::Fields& f) { f.kind = ConnectionKind::Sftp; }, false, "", nullptr},
        {"another TLS name", [](VaultHost::Fields& f) { f.ftpTlsDomain = s("x.invalid"); }, false, "",
         nullptr},
        {"moved with its own sealed secret", [](VaultHost::Fields& f) { f.host = s("b.example"); }, true,
         "velkor-enc-v1|c2FsdA|bm9uY2U|Y2lwaGVy|dGFn", nullptr},
        {"TLS off", [](VaultHost::Fields& f) { f.ftpUseExplicitTls = false; }, false, "typed here",
         "over FTP without TLS, which is not encrypted"},
        {"any certificate", [](VaultHost::Fields& f) { f.ftpAllowInsecureTls = true; }, false, "typed here",
         "over FTP with TLS that accepts any certificate"},
        {"Telnet", [](VaultHost::Fields& f) { f.kind = ConnectionKind::Telnet; }, false, "typed here",
         "over Telnet, which is not encrypted"},
        {"the attack: elsewhere, plain FTP, any certificate",
         [](VaultHost::Fields& f) {
             f.host = s("attacker.invalid");
             f.port = 2121;
             f.ftpUseExplicitTls = false;
             f.ftpAllowInsecureTls = true;
         },
         false, "typed here", "over FTP without TLS, which is not encrypted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VaultHost::Fields theirs = ftpHost("Files", c.withSecret ? sealed : QString()).fields();
        c.change(theirs);
        // The raw row is filled in to match the host, since it shows whether a password came with
        // the pulled copy or is merely absent.
        BackendJson row = BackendJson::object();
        if (c.withSecret)
            row["password_enc"] = sealed.toStdString();
        const PulledRecord<VaultHost> pulled{VaultHost(theirs), false, s("t2"), row};
        SyncPlan<VaultHost> plan = SyncRecords::planHosts({mine}, {pulled}, base, 9);
        ASSERT_EQ(plan.merged.size(), 1);
        EXPECT_EQ(plan.merged[0].password(), s(c.password));
        EXPECT_TRUE(plan.push.isEmpty());
        if (!c.held) {
            EXPECT_TRUE(plan.held.isEmpty());
            EXPECT_EQ(plan.merged[0].host(), theirs.host);
            continue;
        }
        // Held: the local copy stays as it was until the user answers.
        ASSERT_EQ(plan.held.size(), 1);
        EXPECT_EQ(plan.held[0].reason, s(c.held));
        EXPECT_EQ(plan.merged[0].toJson(), mine.toJson());
        // The base stays at t1 while the change is held, so the pulled copy at t2 still counts as
        // news until there is an answer.
        EXPECT_EQ(plan.base.value(s("f")), base.value(s("f")));
        EXPECT_EQ(plan.held[0].pulled.password(), QString()) << "its TLS settings changed too";

        // resolveHeld changes the plan it is given, so each answer works on a copy of its own. The
        // held entry is passed from the untouched plan, because resolving removes it from the
        // copy's list.
        SyncPlan<VaultHost> taken = plan;
        SyncRecords::resolveHeld(taken, plan.held[0], true);
        EXPECT_EQ(taken.merged[0].toJson(), plan.held[0].pulled.toJson());
        EXPECT_EQ(taken.base.value(s("f")).remoteUpdatedAt, s("t2"));
        EXPECT_TRUE(taken.held.isEmpty());
        SyncPlan<VaultHost> kept = plan;
        // Refusing keeps the local host and also queues it for a push. Without the push, the
        // backend would keep its version and the machines would stay apart.
        SyncRecords::resolveHeld(kept, plan.held[0], false);
        EXPECT_EQ(kept.merged[0].toJson(), mine.toJson());
        ASSERT_EQ(kept.push.size(), 1);
        EXPECT_EQ(kept.push[0].toJson(), mine.toJson()) << "the safer copy goes back";
        EXPECT_EQ(kept.notices.size(), 1);
    }

    // Changed on both sides: the copy of the other side's holds only what came with it.
    const VaultHost edited = ftpHost("Files here", s("typed here"));
    VaultHost::Fields moved = ftpHost("Files", QString()).fields();
    moved.host = s("attacker.invalid");
    const SyncPlan<VaultHost> both = SyncRecords::planHosts(
        {edited}, {PulledRecord<VaultHost>{VaultHost(moved), false, s("t2"), BackendJson::object()}}, base,
        9);
    ASSERT_EQ(both.merged.size(), 2);
    EXPECT_EQ(both.merged[0].toJson(), edited.toJson());
    EXPECT_EQ(both.merged[1].host(), s("attacker.invalid"));
    EXPECT_EQ(both.merged[1].password(), QString());
    const SshKey key(SshKey::Fields{.id = s("k"),
                                    .name = s("mine"),
                                    .privateKeyPem = s("PLAIN KEY"),
                                    .passphrase = s("plain pass"),
                                    .publicKeyOpenSsh = s("ssh-ed25519 A")});
    // The hash "old" belongs to neither key, so the local key counts as changed here, and t2
    // against t1 as changed there. The conflict copy must not take over the local private key or
    // passphrase.
    SyncBaseMap keyBase;
    keyBase.insert(s("k"), SyncBase{s("old"), s("t1")});
    const SyncPlan<SshKey> keys =
        SyncRecords::planKeys({key},
                              {PulledRecord<SshKey>{SshKey(SshKey::Fields{.id = s("k"), .name = s("theirs")}),
                                                    false, s("t2"), BackendJson::object()}},
                              keyBase, 9);
    ASSERT_EQ(keys.merged.size(), 2);
    EXPECT_EQ(keys.merged[1].privateKeyPem(), QString());
    EXPECT_EQ(keys.merged[1].passphrase(), QString());
}

// A sync server of our own making that plays the attacker: it answers the pull with the host the
// installation synced before, now newer and pointing elsewhere, and keeps every write.
class HostileSync : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto opened = native.init();
        ASSERT_TRUE(opened) << opened.error().message.toStdString();
        ASSERT_TRUE(await(settings.saveBackendEndpoint(
                              QStringLiteral("http://127.0.0.1:%1").arg(server.listenPort())))
                        .ok());
        // Saves a session directly instead of signing in, as the scripted server has no accounts.
        // The email's account matches the "user:ada" that the server names as the signed-in user.
        AccountSession session;
        session.accessToken = s("access");
        session.refreshToken = AccountBackend::newRefreshToken();
        session.email = s("ada@velkor.test");
        ASSERT_TRUE(await(AccountStore(preferences, secure).save(session)).ok());
    }

    // The host as saved here, synced at "t1"; changed here too when `local` differs from `synced`.
    void saveSynced(const VaultHost& synced, const VaultHost& local)
    {
        ASSERT_TRUE(await(hosts.saveHosts({synced})).ok());
        // The base is made from the host as stored, not as passed in: saving seals the password,
        // and a hash of the typed text would make the host look changed here in the next run.
        const VaultHost stored = await(hosts.loadHostsRaw()).value().first();
        SyncBaseMap base;
        base.insert(stored.id(), SyncBase{SyncRecords::contentHash(stored), s("t1")});
        ASSERT_TRUE(await(SyncStatusStore(preferences).saveBases(base, {})).ok());
        // Saving seals the password afresh, which is a change of its own.
        if (SyncRecords::contentHash(local) != SyncRecords::contentHash(synced)) {
            ASSERT_TRUE(await(hosts.saveHosts({local})).ok());
        }
    }
    // Runs a sync that gets the same answer to each question and notes the reason it was asked
    // for. The reasons add up over several runs until the test clears the list. The callback is a
    // named local because a coroutine lambda reads its captures from the lambda object, which must
    // still exist while the coroutine runs.
    Result<SyncCounts> run(bool answer)
    {
        SyncApproval approve = [this, answer](const HeldChange<VaultHost>& held) -> QCoro::Task<bool> {
            asked.append(held.reason);
            co_return answer;
        };
        return await(SyncService(preferences, secure, native, clock).run(approve));
    }
    // Loads the hosts with their passwords opened, unlike loadHostsRaw, so the tests can compare
    // them with the text that was typed.
    QList<VaultHost> vault() { return await(hosts.loadHosts(true)).value(); }
    // Joins the bodies of the requests that begin with a host write, from all runs since the
    // server was started. Pulls and key writes are left out.
    QByteArray hostPushes() const
    {
        QByteArray sent;
        for (const auto& r : server.requests())
            if (r.body.startsWith("UPSERT type::record(\"host\""))
                sent += r.body;
        return sent;
    }

    NativeLib native;
    test::MemoryPreferencesStore preferences;
    MemorySecureStore secure;
    ManualClock clock;
    SettingsStore settings{preferences, secure};
    HostStore hosts{preferences, settings};
    QStringList asked;
    // The attacker's copy of host f: elsewhere, port 2121, plain FTP, any certificate, no secret.
    BackendJson movedRow = BackendJson::parse(
        R"({"id":"x","record_key":["user:ada","f"],"owner":"user:ada","title":"Files","kind":"ftp",
            "host":"attacker.invalid","port":2121,"username":"ada","ftp_use_explicit_tls":false,
            "ftp_allow_insecure_tls":true,"ftp_tls_domain":"files.example","updated_at":"t2"})");
    // Declared last, because the handler reads movedRow: members are destroyed in reverse order,
    // so the server goes before the row it uses. The row is read at each request, which lets a
    // test change it between runs.
    test::ScriptedHttpServer server{[this](const test::ScriptedHttpServer::Request& request) {
        test::ScriptedHttpServer::Reply reply;
        if (request.head.startsWith("POST /signin")) {
            reply.body = R"({"token":"access2"})";
            return reply;
        }
        BackendJson answer = BackendJson::array();
        const auto statement = [&](BackendJson result) {
            answer.push_back({{"status", "OK"}, {"time", "0ns"}, {"result", std::move(result)}});
        };
        // Host pulls get the moved row in each run, whatever was pushed before. Writes get one row
        // per statement, marked t3, so the service takes them as kept.
        if (request.body == "RETURN $auth;")
            statement("user:ada");
        else if (request.body.contains("FROM host WHERE"))
            statement(BackendJson::array({movedRow}));
        else if (request.body.contains("FROM ssh_key WHERE"))
            statement(BackendJson::array());
        else
            for (qsizetype i = 0; i <= request.body.count('\n'); ++i)
                statement(BackendJson::array({{{"id", "x"}, {"updated_at", "t3"}}}));
        reply.body = QByteArray::fromStdString(answer.dump());
        return reply;
    }};
};

TEST_F(HostileSync, AMovedHostLeavesItsPasswordBehindAndALessSecureOneIsAskedFor)
{
    const VaultHost mine = ftpHost("Files", s("typed here"));
    // Refused: the host stays as it was, password and all, and goes back to the server so.
    saveSynced(mine, mine);
    // The row from the server differs in address, port and TLS settings, and the user declines.
    // The stored host must stay complete, and the push must carry the old address without the
    // password in plain text.
    const Result<SyncCounts> kept = run(false);
    ASSERT_TRUE(kept.ok()) << kept.error().message.toStdString();
    EXPECT_EQ(asked, (QStringList{s("over FTP without TLS, which is not encrypted")}));
    ASSERT_EQ(vault().size(), 1);
    EXPECT_EQ(vault()[0].host(), s("files.example"));
    EXPECT_EQ(vault()[0].password(), s("typed here"));
    EXPECT_TRUE(hostPushes().contains("host = \"files.example\"")) << hostPushes().toStdString();
    EXPECT_FALSE(hostPushes().contains("typed here"));

    // Taken: the pulled copy, without the password that was typed for the other address.
    asked.clear();
    // Sets the vault and the base back to t1. The previous run has pushed the host and moved its
    // base on, and the server's row at t2 must count as newer than the last sync again.
    saveSynced(mine, mine);
    ASSERT_TRUE(run(true).ok());
    EXPECT_EQ(asked.size(), 1);
    ASSERT_EQ(vault().size(), 1);
    EXPECT_EQ(vault()[0].host(), s("attacker.invalid"));
    EXPECT_EQ(vault()[0].password(), QString());

    // A move that keeps the security is taken without asking, and without the password either.
    asked.clear();
    // With TLS on and certificates checked again, just the address and the port differ from the
    // local host. The run is given a refusal as its answer, and the move still goes through, which
    // shows that the question wasn't asked.
    movedRow["ftp_use_explicit_tls"] = true;
    movedRow["ftp_allow_insecure_tls"] = false;
    saveSynced(mine, mine);
    ASSERT_TRUE(run(false).ok());
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(vault()[0].host(), s("attacker.invalid"));
    EXPECT_EQ(vault()[0].password(), QString());

    // Changed here meanwhile: both kept, and the copy at the other address has no password.
    asked.clear();
    // The renamed local host makes this a change on both sides. Nothing here is replaced, since
    // the pulled version is added as a second host, so there is no question to answer and the
    // local host keeps its password.
    saveSynced(mine, ftpHost("Files (renamed here)", s("typed here")));
    ASSERT_TRUE(run(true).ok());
    EXPECT_TRUE(asked.isEmpty());
    const QList<VaultHost> both = vault();
    ASSERT_EQ(both.size(), 2);
    EXPECT_EQ(both[0].password(), s("typed here"));
    EXPECT_EQ(both[0].host(), s("files.example"));
    EXPECT_EQ(both[1].host(), s("attacker.invalid"));
    EXPECT_EQ(both[1].password(), QString());
}

} // namespace
} // namespace velkor
