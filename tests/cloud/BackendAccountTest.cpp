// The account against the real backend engine (tests/peers/backend): what the server lets each
// user read and change is the server's schema, so these tests also show that the client's
// statements work under those permissions, and that what users type stays data.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "HostileHttpServer.h"
#include "ScriptedHttpServer.h"
#include "app/HomePageState.h"
#include "app/TestHome.h"
#include "cloud/AccountBackend.h"
#include "cloud/AccountFormDialog.h"
#include "cloud/AccountRequests.h"
#include "cloud/BackendAccountService.h"
#include "cloud/SurrealText.h"
#include "peers/BackendPeer.h"
#include "platform/MemorySecureStore.h"
#include "support/MemoryPreferencesStore.h"
#include "support/TestSupport.h"
#include "widgets/SnackBar.h"

namespace velkor {
namespace {

using test::await;

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Starts a backend for each test and gives short ways to act on it: client for raw requests,
// backendOf for the account code over one installation's stores, row to look at the server's side
// as a given user, and signUp for a ready session. Tests use them together, changing something
// through AccountBackend and then reading the server or signing in again to see whether it really
// happened.
class BackendAccount : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // start returns the reason it could not run, or an empty text on success. Without a
        // backend the tests are skipped and not failed, while a native library that does not open
        // is a failure.
        if (const QString why = peer.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        const auto opened = native.init();
        ASSERT_TRUE(opened) << opened.error().message.toStdString();
    }

    // The days choose the access scope the client names in its requests, so a session's length is
    // fixed by the client as well as by the days given to sign-up.
    BackendClient client(int days = 30) const
    {
        return BackendClient(peer.url(), accessScopeForSessionDays(days));
    }

    // One installation: its own stores.
    struct Install
    {
        test::MemoryPreferencesStore preferences;
        MemorySecureStore secure;
    };
    // A new object is built on each call, so what carries over from one call to the next is what
    // lies in the installation's stores.
    AccountBackend backendOf(Install& install) const
    {
        return AccountBackend(AccountStore(install.preferences, install.secure),
                              SharingKeyStore(install.secure, native));
    }

    // The first row of a statement run as the session's user.
    BackendRow row(const QString& token, const QString& statement) const
    {
        // A refused statement is reported as a test failure but does not stop the test: the caller
        // gets an empty object, the same as for a statement that found no row.
        const Result<SqlReply> reply = await(client().sql(statement, token));
        EXPECT_TRUE(reply.ok()) << reply.error().message.toStdString();
        const QList<BackendRow> rows = reply ? firstStatementRows(*reply) : QList<BackendRow>();
        return rows.isEmpty() ? BackendRow::object() : rows.first();
    }

    QString adminToken() const
    {
        const Result<QString> token =
            await(client().signIn(test::BackendPeer::adminEmail(), test::BackendPeer::adminPassword()));
        EXPECT_TRUE(token.ok()) << token.error().message.toStdString();
        return token.valueOr(QString());
    }

    // The same days go to the client's scope and to the sign-up, so access and refresh token are
    // asked for with one length. On failure an empty session comes back after the report, and its
    // tokens are empty.
    AccountSession signUp(Install& install, const QString& email, const QString& password, int days = 30)
    {
        SignUpFields fields{email, password, s("Ada"), s("Lovelace"), {s("+44 1")}};
        const Result<AccountSession> session = await(backendOf(install).signUp(client(days), fields, days));
        EXPECT_TRUE(session.ok()) << session.error().message.toStdString();
        return session.valueOr(AccountSession());
    }

    test::BackendPeer peer;
    // Mutable so that the const backendOf can hand it on as a non-const object.
    mutable NativeLib native;
};

TEST_F(BackendAccount, SignUpSignInRefreshAndTheRegisteredRecords)
{
    Install laptop;
    const AccountSession made = signUp(laptop, s(" ada@velkor.test "), s("pw one two"), 90);
    ASSERT_FALSE(made.accessToken.isEmpty());
    EXPECT_EQ(made.email, s("ada@velkor.test"));
    // 44 characters ending in one equals sign is the shape of 32 bytes in base64: 11 groups of 4
    // characters hold 33 bytes, less one for the padding.
    EXPECT_EQ(made.refreshToken.size(), 44);
    EXPECT_TRUE(made.refreshToken.endsWith(QLatin1Char('=')));
    // The sign-up's session carries no display name, while the store joins one from the two names,
    // so the copy is completed before the whole sessions are compared.
    AccountSession stored = made;
    stored.displayName = s("Ada Lovelace");
    EXPECT_EQ(await(AccountStore(laptop.preferences, laptop.secure).load()).value(), std::optional(stored));

    // The refresh token is registered for 90 days and the sharing key's public half published;
    // its private half went nowhere.
    const BackendRow token =
        row(made.accessToken, s("SELECT token, revoked, time::format(expires_at, '%F') AS day, "
                                "time::format(time::now() + 90d, '%F') AS expected FROM refresh_token;"));
    EXPECT_EQ(rowText(token, "token"), made.refreshToken);
    EXPECT_EQ(rowText(token, "revoked"), s("false"));
    // The server works out both days from its own clock, and only the date is compared, so the
    // moments between sign-up and this read make no difference.
    EXPECT_EQ(rowText(token, "day"), rowText(token, "expected"));
    const BackendRow me = row(made.accessToken, s("SELECT share_pubkey, role, display_name FROM $auth;"));
    // The published key equals the recipient half in the laptop's secure store, which ties the
    // server's record to the pair made on this installation.
    EXPECT_EQ(rowText(me, "share_pubkey"), laptop.secure.values().value(SharingKeyStore::recipientKey()));
    EXPECT_EQ(rowText(me, "role"), s("user"));

    // A refresh gives a new access token and the next refresh token, both stored; a stored refresh
    // token the server never saw leaves the session as it was.
    const AccountSession renewed = await(backendOf(laptop).refreshAccessToken(client(90), made));
    EXPECT_NE(renewed.accessToken, made.accessToken);
    EXPECT_NE(renewed.refreshToken, made.refreshToken);
    EXPECT_EQ(laptop.secure.values().value(AccountStore::accessTokenKey()), renewed.accessToken);
    EXPECT_EQ(laptop.secure.values().value(AccountStore::refreshTokenKey()), renewed.refreshToken);
    // The token has the right form but was not registered, so the refusal must come from the
    // server's lookup and not from a check of its shape.
    const QString forged = AccountBackend::newRefreshToken();
    laptop.secure.values().insert(AccountStore::refreshTokenKey(), forged);
    const AccountSession unchanged = await(backendOf(laptop).refreshAccessToken(client(90), renewed));
    EXPECT_EQ(unchanged.accessToken, renewed.accessToken);
    // The session passed in held renewed's refresh token, yet the result holds the forged one. The
    // refresh therefore reads its token from the store and takes the session argument only for the
    // rest. A refusal shows as an unchanged access token, since this call returns a plain session
    // and no error.
    EXPECT_EQ(unchanged.refreshToken, forged);

    // Sign-in on a second installation replaces the registered refresh token.
    Install desktop;
    const Result<AccountSession> again =
        await(backendOf(desktop).signIn(client(), s("ada@velkor.test"), s("pw one two"), 30));
    ASSERT_TRUE(again.ok()) << again.error().message.toStdString();
    EXPECT_EQ(again->firstName, QString()) << "names come with the profile read";
    // One refresh token is registered per user at a time, so the laptop's newest one died when the
    // desktop signed in. The next check uses up the desktop's token by naming a successor that is
    // not stored.
    EXPECT_FALSE(
        await(client().signInWithRefreshToken(renewed.refreshToken, AccountBackend::newRefreshToken())).ok());
    EXPECT_TRUE(
        await(client().signInWithRefreshToken(again->refreshToken, AccountBackend::newRefreshToken())).ok());

    // Refused sign-ins say why without the password.
    const Result<QString> wrong = await(client().signIn(s("ada@velkor.test"), s("pw two")));
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error().kind, ErrorKind::Auth);
    EXPECT_TRUE(wrong.error().message.startsWith(s("Surreal auth failed (401): ")))
        << wrong.error().message.toStdString();
    // The message quotes the server's answer, so this guards against the typed password reaching a
    // log or the screen through it.
    EXPECT_FALSE(wrong.error().message.contains(s("pw two")));
    EXPECT_FALSE(
        await(backendOf(desktop).signUp(
                  client(), SignUpFields{s("ada@velkor.test"), s("x long enough"), s("A"), s("B"), {s("1")}},
                  30))
            .ok())
        << "the email is taken";
}

TEST_F(BackendAccount, TheServerRefusesASignUpWithAShortPassword)
{
    Install install;
    // The passwords have 3, 7 and 0 characters. They go straight to the account code without a
    // dialog, so the dialog's own check cannot be what refuses them.
    for (const QString& password : {s("abc"), s("seven c"), s("")}) {
        const Result<AccountSession> made = await(backendOf(install).signUp(
            client(), SignUpFields{s("short@velkor.test"), password, s("S"), s("P"), {s("1")}}, 30));
        ASSERT_FALSE(made.ok()) << password.toStdString();
        // A failed reply alone would not show that nothing was stored, so a sign-in with the same
        // password must fail as well.
        EXPECT_FALSE(await(client().signIn(s("short@velkor.test"), password)).ok());
    }
    // Exactly 8 characters pass. The email is the one used in the loop, and a taken email is
    // refused, so this also proves that the three failed attempts left no user behind.
    EXPECT_TRUE(await(backendOf(install).signUp(
                          client(),
                          SignUpFields{s("short@velkor.test"), s("eight ch"), s("S"), s("P"), {s("1")}}, 30))
                    .ok());
}

TEST_F(BackendAccount, ProfileAndPasswordChangesOfTheUsersOwnRecord)
{
    Install install;
    AccountSession session = signUp(install, s("grace@velkor.test"), s("first pw"));
    const AccountBackend account = backendOf(install);

    // The names are given with blanks around them and must reach the server trimmed, as the joined
    // display name below shows.
    Result<AccountSession> edited = await(
        account.updateProfile(client(), session, s(" Grace "), s("Hopper "), {s("+1 555"), s("+1 556")}));
    ASSERT_TRUE(edited.ok()) << edited.error().message.toStdString();
    const BackendRow me = row(session.accessToken, s("SELECT display_name, phone_numbers FROM $auth;"));
    EXPECT_EQ(rowText(me, "display_name"), s("Grace Hopper"));
    // The column holds an array, for which rowText gives compact JSON text.
    EXPECT_EQ(rowText(me, "phone_numbers"), s(R"(["+1 555","+1 556"])"));

    // The profile read brings what the server holds, the role included.
    session.firstName.clear();
    // With names and numbers emptied in the local copy, the values read below can only have come
    // from the server.
    session.phoneNumbers.clear();
    const Result<AccountSession> read = await(account.refreshProfile(client(), session));
    ASSERT_TRUE(read.ok()) << read.error().message.toStdString();
    EXPECT_EQ(read->firstName, s("Grace"));
    EXPECT_EQ(read->lastName, s("Hopper"));
    EXPECT_EQ(read->phoneNumbers, (QStringList{s("+1 555"), s("+1 556")}));
    EXPECT_EQ(read->role, s("user"));
    // The profile read also writes what it learned to the preferences, so the next start shows it
    // without asking the server.
    EXPECT_EQ(install.preferences.text(AccountStore::displayNameKey()), s("Grace Hopper"));

    const QString token = read->accessToken;
    // A wrong current password is a successful call with the answer false. A failed Result is left
    // for requests that could not be carried out, so callers have to look at both.
    EXPECT_EQ(await(account.changePassword(client(), token, s("not it"), s("second pw"))).value(), false);
    EXPECT_TRUE(await(client().signIn(s("grace@velkor.test"), s("first pw"))).ok())
        << "a wrong current password changes nothing";
    EXPECT_EQ(await(account.changePassword(client(), token, s("first pw"), s("second pw"))).value(), true);
    EXPECT_FALSE(await(client().signIn(s("grace@velkor.test"), s("first pw"))).ok());
    EXPECT_TRUE(await(client().signIn(s("grace@velkor.test"), s("second pw"))).ok());
}

TEST_F(BackendAccount, AdministratorActionsAreTheServersToAllow)
{
    Install user;
    const AccountSession alice = signUp(user, s("alice@velkor.test"), s("alice pw"));
    Install other;
    const AccountSession bob = signUp(other, s("bob@velkor.test"), s("bob password"));
    // The account object works over Alice's stores, but these actions take the token as an
    // argument, so the same object serves for Alice and for the administrator below.
    const AccountBackend account = backendOf(user);

    // A plain user is refused by the server whatever the client sends: others' records are not
    // visible, and the user's own role is not theirs to change.
    EXPECT_EQ(
        await(account.adminResetUserPassword(client(), alice.accessToken, s("bob@velkor.test"), s("taken")))
            .value(),
        false);
    EXPECT_EQ(await(account.adminResetUserPassword(client(), alice.accessToken,
                                                   test::BackendPeer::adminEmail(), s("taken")))
                  .value(),
              false);
    // The answer false is not proof enough, so Bob's old password is tried, and further down both
    // roles are read back.
    EXPECT_TRUE(await(client().signIn(s("bob@velkor.test"), s("bob password"))).ok());
    // Alice may see her own record, unlike Bob's, so here it is the rule on the role field that
    // has to hold and not the record's visibility.
    EXPECT_EQ(await(account.adminSetUserRole(client(), alice.accessToken, s("alice@velkor.test"), s("admin")))
                  .value(),
              false);
    EXPECT_EQ(await(account.adminSetUserRole(client(), alice.accessToken, s("bob@velkor.test"), s("admin")))
                  .value(),
              false);
    EXPECT_EQ(rowText(row(alice.accessToken, s("SELECT role FROM $auth;")), "role"), s("user"));
    EXPECT_EQ(rowText(row(bob.accessToken, s("SELECT role FROM $auth;")), "role"), s("user"));

    // The administrator may.
    const QString admin = adminToken();
    // The blanks around the email are trimmed before the lookup; otherwise no record would match
    // and the answer would be false.
    EXPECT_EQ(
        await(account.adminResetUserPassword(client(), admin, s(" bob@velkor.test "), s("reset pw"))).value(),
        true);
    EXPECT_TRUE(await(client().signIn(s("bob@velkor.test"), s("reset pw"))).ok());
    EXPECT_EQ(await(account.adminSetUserRole(client(), admin, s("bob@velkor.test"), s("admin"))).value(),
              true);
    // The reset ended bob's session; his next one reads the new role.
    const Result<AccountSession> bobAgain =
        await(backendOf(other).signIn(client(), s("bob@velkor.test"), s("reset pw"), 30));
    ASSERT_TRUE(bobAgain.ok());
    // The new role reaches the app through a profile read, so a promoted user sees it after the
    // next one.
    const Result<AccountSession> promoted = await(backendOf(other).refreshProfile(client(), *bobAgain));
    ASSERT_TRUE(promoted.ok());
    EXPECT_EQ(promoted->role, s("admin"));
    // An unknown email gives the same false as a refusal did for Alice, so a caller cannot tell
    // the two apart from the answer.
    EXPECT_EQ(await(account.adminSetUserRole(client(), admin, s("nobody@velkor.test"), s("admin"))).value(),
              false);
    EXPECT_EQ(await(account.adminResetUserPassword(client(), admin, s("nobody@velkor.test"), s("x"))).value(),
              false);
}

TEST_F(BackendAccount, TheServerKeepsTheTokenAndPasswordRulesWhateverAStatementSays)
{
    Install install;
    // The session is for 1 day, so the statements that ask for 3650 more days would show clearly
    // in expires_at.
    const AccountSession mallory = signUp(install, s("mallory@velkor.test"), s("mallory pw"), 1);
    Install other;
    const AccountSession victim = signUp(other, s("victim@velkor.test"), s("victim pw"));
    const QString token = mallory.accessToken;
    const QString tokenRow = s("SELECT token, revoked, expires_at FROM refresh_token;");
    // Taken before the attempts and compared as a whole row, so a change to the token, the revoked
    // mark or the expiry is noticed.
    const BackendRow before = row(token, tokenRow);
    ASSERT_EQ(rowText(before, "token"), mallory.refreshToken) << "registered with the sign-up";

    // Each statement a signed-in user might try on the token rules: the server changes nothing.
    struct Case
    {
        const char* what;
        QString statement;
    };
    // The upsert repeats the real token, quoted by surrealString, and matches the user's own row,
    // so the later expiry is the part that would change. The last one aims at another user's row,
    // which the comparison in the loop cannot see; the victim's own token is tried further down
    // for that.
    const Case cases[] = {
        {"extend", s("UPDATE refresh_token SET expires_at = time::now() + 3650d;")},
        {"un-revoke and extend by upsert",
         s("UPSERT refresh_token SET user = $auth, token = ") + surrealString(mallory.refreshToken) +
             s(", revoked = false, expires_at = time::now() + 3650d, updated_at = time::now() WHERE user = "
               "$auth;")},
        {"swap the token", s("UPDATE refresh_token SET token = 'chosen-by-me-0123456789-0123456789';")},
        {"delete it", s("DELETE refresh_token;")},
        {"make one for another user",
         s("CREATE refresh_token SET user = (SELECT VALUE id FROM user WHERE email = "
           "'victim@velkor.test')[0], "
           "token = 'x', revoked = false, expires_at = time::now() + 1d, updated_at = time::now();")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        (void)await(client().sql(c.statement, token));
        // The replies are ignored because a refusal may come as an error or as a statement that
        // touched no row. What counts is that the row is the same afterwards.
        EXPECT_EQ(row(token, tokenRow), before);
    }
    // Users read only their own token.
    const Result<SqlReply> all = await(client().sql(tokenRow, token));
    ASSERT_TRUE(all.ok());
    // Two users have a registered token and the statement has no WHERE, so a single row means that
    // the server filtered by user.
    EXPECT_EQ(firstStatementRows(*all).size(), 1);
    // The victim's token still works, so the attempt to create one in the victim's name did not
    // displace it.
    EXPECT_TRUE(
        await(client().signInWithRefreshToken(victim.refreshToken, AccountBackend::newRefreshToken())).ok());

    // The password: the administrator's statement on one's own record, and a change that leaves
    // out the current password or gives a wrong one, are refused by the server itself.
    for (const QString& statement :
         {s("UPDATE user SET pass_hash = crypto::argon2::generate('taken over') WHERE email = "
            "'mallory@velkor.test';"),
          s("UPDATE $auth SET pass_hash = crypto::argon2::generate('taken over');"),
          s("UPDATE $auth SET pass_hash = crypto::argon2::generate('taken over'), password_check = "
            "'guess';")}) {
        SCOPED_TRACE(statement.toStdString());
        const Result<SqlReply> refused = await(client().sql(statement, token));
        // Unlike the token statements, these must come back as errors. The kind is Protocol and
        // not Auth because the access token is good and only the statement is refused, so the app
        // has no reason to ask for a new sign-in.
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().kind, ErrorKind::Protocol);
    }
    EXPECT_FALSE(await(client().signIn(s("mallory@velkor.test"), s("taken over"))).ok());
    EXPECT_TRUE(await(client().signIn(s("mallory@velkor.test"), s("mallory pw"))).ok());
    // The check is never stored.
    EXPECT_FALSE(row(token, s("SELECT * FROM $auth;")).contains("password_check"));
    // The app's own change still works; it ends the session, whose tokens stop working.
    EXPECT_EQ(await(backendOf(install).changePassword(client(), token, s("mallory pw"), s("new pw"))).value(),
              true);
    // The change ended the session behind the old token, so the record can only be read again
    // after a new sign-in. The field is looked for a second time because the app's change does
    // send the current password for checking.
    const Result<QString> fresh = await(client().signIn(s("mallory@velkor.test"), s("new pw")));
    ASSERT_TRUE(fresh.ok());
    EXPECT_FALSE(row(*fresh, s("SELECT * FROM $auth;")).contains("password_check"));
    EXPECT_FALSE(
        await(client(1).signInWithRefreshToken(mallory.refreshToken, AccountBackend::newRefreshToken()))
            .ok());
}

TEST_F(BackendAccount, SignOutAndAPasswordChangeEndTheSessionAndEachRefreshTokenWorksOnce)
{
    Install install;
    const AccountSession made = signUp(install, s("rot@velkor.test"), s("rot password"));
    const AccountBackend account = backendOf(install);
    // The service shares its stores with account, so a session that account refreshes is the one
    // the service later loads and signs out.
    BackendAccountService service(install.preferences, install.secure, native);
    const AccountTarget target{peer.url(), 30};
    // Tells whether an access token is still accepted. A failure has to be of kind Auth, or a lost
    // connection would pass for an ended session and the checks below would succeed for the wrong
    // reason.
    const auto works = [&](const QString& accessToken) {
        const Result<SqlReply> reply = await(client().sql(s("RETURN 1;"), accessToken));
        EXPECT_TRUE(reply.ok() || reply.error().kind == ErrorKind::Auth)
            << reply.error().message.toStdString();
        return reply.ok();
    };

    // A replayed refresh token: refused every time once it was used.
    const AccountSession first = await(account.refreshAccessToken(client(), made));
    ASSERT_NE(first.refreshToken, made.refreshToken);
    // The refresh above used this token up. Replays must be refused without harming the live
    // session, which the refresh of first further down shows.
    for (int replay = 0; replay < 5; ++replay) {
        SCOPED_TRACE(replay);
        const Result<QString> replayed =
            await(client().signInWithRefreshToken(made.refreshToken, AccountBackend::newRefreshToken()));
        ASSERT_FALSE(replayed.ok());
        EXPECT_EQ(replayed.error().kind, ErrorKind::Auth);
    }
    // Neither does a refresh that names no next token, nor the same one again.
    EXPECT_FALSE(await(client().signInWithRefreshToken(first.refreshToken, QString())).ok());
    // Without a different successor, the token would stay valid after use. Both refusals must also
    // leave it unused, because the refresh right after still depends on it.
    EXPECT_FALSE(await(client().signInWithRefreshToken(first.refreshToken, first.refreshToken)).ok());
    const AccountSession second = await(account.refreshAccessToken(client(), first));
    ASSERT_NE(second.refreshToken, first.refreshToken);
    EXPECT_TRUE(works(second.accessToken));

    // Sign-out ends the session on the backend: neither token works afterwards.
    const Result<bool> out = await(service.signOut(target));
    // ok means that this installation was signed out; the value inside says whether the backend
    // was told too.
    ASSERT_TRUE(out.ok());
    EXPECT_TRUE(*out);
    EXPECT_FALSE(await(service.loadAccount()).value().has_value());
    EXPECT_FALSE(works(second.accessToken));
    // The older access token was replaced by a refresh and not by a sign-out, so ending the
    // session has to reach it as well as the newest one.
    EXPECT_FALSE(works(first.accessToken));
    EXPECT_FALSE(
        await(client().signInWithRefreshToken(second.refreshToken, AccountBackend::newRefreshToken())).ok());

    // A password change ends it too, and the app carries on with a new one.
    const Result<AccountSession> back =
        await(account.signIn(client(), s("rot@velkor.test"), s("rot password"), 30));
    ASSERT_TRUE(back.ok());
    EXPECT_TRUE(works(back->accessToken)) << "signed in again";
    EXPECT_FALSE(works(second.accessToken)) << "an ended session does not come back with a sign-in";
    // The service changes the password and then obtains a session with the new one, since the
    // server ends the session that asked for the change.
    const AccountActionResult changed =
        await(service.changePassword(target, *back, PasswordChange{s("rot password"), s("new rot pw")}));
    ASSERT_EQ(changed.outcome, AccountOutcome::Done);
    EXPECT_FALSE(works(back->accessToken));
    EXPECT_FALSE(
        await(client().signInWithRefreshToken(back->refreshToken, AccountBackend::newRefreshToken())).ok());
    // Read from the store and not from the result, to show that the new session was saved and a
    // restart would find it. The star opens the optional and needs an account to be there.
    const AccountSession now = *await(service.loadAccount()).value();
    EXPECT_NE(now.refreshToken, back->refreshToken);
    EXPECT_TRUE(works(now.accessToken));
    EXPECT_TRUE(
        await(client().signInWithRefreshToken(now.refreshToken, AccountBackend::newRefreshToken())).ok());

    // An administrator's reset ends the user's session as well.
    const Result<AccountSession> later =
        await(account.signIn(client(), s("rot@velkor.test"), s("new rot pw"), 30));
    // The check before this used up the stored refresh token, so the last part starts from a
    // sign-in of its own.
    ASSERT_TRUE(later.ok());
    const QString admin = adminToken();
    ASSERT_TRUE(
        await(account.adminResetUserPassword(client(), admin, s("rot@velkor.test"), s("reset"))).value());
    EXPECT_FALSE(works(later->accessToken));
    // The reset ends the sessions of the user it names and leaves the administrator's own token
    // working.
    EXPECT_TRUE(works(admin));
}

TEST_F(BackendAccount, ASignOutTheBackendCannotHearStillSignsOutHere)
{
    Install install;
    (void)signUp(install, s("far@velkor.test"), s("far password"));
    BackendAccountService service(install.preferences, install.secure, native);
    // The address is a local port that was just found free, so the connection finds no listener
    // and the request fails without reaching a backend.
    const Result<bool> out = await(service.signOut(
        AccountTarget{QUrl(QStringLiteral("http://127.0.0.1:%1").arg(test::freeLocalPort())), 30}));
    ASSERT_TRUE(out.ok());
    EXPECT_FALSE(*out) << "the backend was not told";
    // The local account must be gone even so, or a user without a connection could not sign out on
    // this device.
    EXPECT_FALSE(await(service.loadAccount()).value().has_value());
}

TEST_F(BackendAccount, WhatUsersTypeStaysData)
{
    // Between them the texts hold quotes, backslashes, brackets, line breaks, comment marks and
    // control characters, some shaped to end a string literal and add a statement. The NUL is
    // added as a QChar because s reads a C string and would stop at it.
    const QStringList payloads = {
        s(R"(quote" , role = "admin)"),
        s(R"(back\slash\)"),
        s(R"(brackets ⟨user:admin⟩ [1] {x} `tick`)"),
        s("new\nline\r\nand\ttab; DELETE user;"),
        s(R"("; UPDATE user SET role = "admin"; --)"),
        QString(QChar(0)) + s("nul \x1b[31m esc \x7f"),
        s("'single' $auth type::record(\"user\", \"x\")"),
    };
    for (int i = 0; i < payloads.size(); ++i) {
        const QString payload = payloads.at(i);
        SCOPED_TRACE(i);
        Install install;
        const QString email = payload + QString::number(i) + s("@velkor.test");
        // The payload goes into the password and a phone number too, so each text the sign-up
        // sends is tried in one go.
        SignUpFields fields{email, payload, payload, payload, {payload, s("2")}};
        const Result<AccountSession> made = await(backendOf(install).signUp(client(), fields, 30));
        ASSERT_TRUE(made.ok()) << made.error().message.toStdString();
        const BackendRow me =
            row(made->accessToken, s("SELECT email, first_name, last_name, phone_numbers, role FROM $auth;"));
        EXPECT_EQ(rowText(me, "email"), email.trimmed());
        EXPECT_EQ(rowText(me, "first_name"), payload.trimmed());
        // The first payload tries to set the role from inside a quoted name, so the role must
        // still be the default.
        EXPECT_EQ(rowText(me, "role"), s("user"));

        const AccountBackend account = backendOf(install);
        const Result<AccountSession> edited =
            await(account.updateProfile(client(), *made, payload, payload, {payload}));
        ASSERT_TRUE(edited.ok()) << edited.error().message.toStdString();
        const BackendRow after =
            row(made->accessToken, s("SELECT first_name, last_name, phone_numbers, role FROM $auth;"));
        EXPECT_EQ(rowText(after, "first_name"), payload.trimmed());
        EXPECT_EQ(rowText(after, "last_name"), payload.trimmed());
        ASSERT_TRUE(after["phone_numbers"].is_array());
        // One number went in, and some payloads contain commas, so a size of 1 shows that the text
        // was not split on the way.
        ASSERT_EQ(after["phone_numbers"].size(), 1u);
        // Compared with the untrimmed payload: numbers are stored as given here, while the names
        // above were trimmed.
        EXPECT_EQ(QString::fromStdString(after["phone_numbers"][0].get<std::string>()), payload);
        EXPECT_EQ(rowText(after, "role"), s("user"));

        // The current password has to match the one set at sign-up byte for byte, so both requests
        // must carry the payload unaltered.
        EXPECT_EQ(
            await(account.changePassword(client(), made->accessToken, payload, payload + s("2"))).value(),
            true);
        EXPECT_TRUE(await(client().signIn(email, payload + s("2"))).ok());
        EXPECT_EQ(await(account.adminSetUserRole(client(), adminToken(), email, s("admin"))).value(), true)
            << "an email of any text is found by the administrator";
    }
    // Every sign-up made exactly one user, and nobody else's record changed.
    const QList<BackendRow> users = [&] {
        const Result<SqlReply> reply = await(client().sql(s("SELECT email, role FROM user;"), adminToken()));
        return reply ? firstStatementRows(*reply) : QList<BackendRow>();
    }();
    // One user per payload and the administrator, 7 + 1 = 8. A DELETE that took effect would leave
    // fewer.
    EXPECT_EQ(users.size(), payloads.size() + 1);
}

TEST_F(BackendAccount, RefusedTokensAndFailedStatementsAreFailuresWithoutSecrets)
{
    const Result<SqlReply> refused = await(client().sql(s("RETURN 1;"), s("not-a-token")));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, ErrorKind::Auth);
    // The message may end up on screen or in a log, so the refused token must not be part of it.
    EXPECT_FALSE(refused.error().message.contains(s("not-a-token")));

    Install install;
    const AccountSession session = signUp(install, s("err@velkor.test"), s("err password"));
    // The first name is fine, but a text is given where phone_numbers takes a list, so the server
    // refuses the statement. The name must then stay Ada, since a statement takes effect as a
    // whole or not at all.
    const QString statement = s("UPDATE $auth SET first_name = ") + surrealString(s("keep me")) +
                              s(", phone_numbers = ") + surrealString(s("secret literal")) + s(";");
    const Result<SqlReply> failed = await(client().sql(statement, session.accessToken));
    ASSERT_FALSE(failed.ok()) << "a statement the server refused is never an empty success";
    EXPECT_EQ(failed.error().kind, ErrorKind::Protocol);
    EXPECT_TRUE(failed.error().message.startsWith(s("Surreal statement failed: ")))
        << failed.error().message.toStdString();
    // The server's message may quote the value it refused, so the client has to leave that out
    // while keeping the opening words checked above.
    EXPECT_FALSE(failed.error().message.contains(s("secret literal")))
        << failed.error().message.toStdString();
    EXPECT_EQ(rowText(row(session.accessToken, s("SELECT first_name FROM $auth;")), "first_name"), s("Ada"))
        << "the failed statement changed nothing";
}

TEST(BackendHttp, RepliesTheEngineCannotBeMadeToGive)
{
    struct Case
    {
        const char* name;
        int status;
        QByteArray type;
        QByteArray body;
        std::optional<ErrorKind> kind;
        QString message;
    };
    // An empty kind marks a reply that counts as a success. 403 becomes Auth, while 500 and an
    // unfollowed 307 become Protocol. A 200 that is not JSON succeeds with its text and without a
    // json value.
    const Case cases[] = {
        {"forbidden", 403, "application/json", "{}", ErrorKind::Auth, s("Surreal HTTP failed (403): {}")},
        {"server error", 500, "text/plain", "boom", ErrorKind::Protocol,
         s("Surreal HTTP failed (500): boom")},
        {"redirect is not followed", 307, "text/plain", "", ErrorKind::Protocol,
         s("Surreal HTTP failed (307): ")},
        {"2xx that is not JSON", 200, "text/plain", "just text", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedHttpServer server(c.status, c.type, c.body);
        const quint16 port = server.listenPort();
        // The address carries a path on purpose: the request must still go to /sql, so the path of
        // the configured address is dropped.
        const BackendClient client(QUrl(QStringLiteral("http://127.0.0.1:%1/prefix/path").arg(port)),
                                   s("account_7d"));
        const Result<SqlReply> reply = await(client.sql(s("RETURN \"v\";"), s("tok.en")));
        if (c.kind) {
            ASSERT_FALSE(reply.ok());
            EXPECT_EQ(reply.error().kind, *c.kind);
            EXPECT_EQ(reply.error().message, c.message);
        } else {
            ASSERT_TRUE(reply.ok()) << reply.error().message.toStdString();
            EXPECT_FALSE(reply->json.has_value());
            EXPECT_EQ(reply->text, s("just text"));
        }
        // One request exactly: the redirect was not followed and the failures were not tried
        // again.
        ASSERT_EQ(server.requests().size(), 1);
        // Header names are case-insensitive in HTTP, so the head is lowered before the comparison
        // and the expected texts are in lower case.
        const QByteArray head = server.requests().first().head.toLower();
        EXPECT_TRUE(head.startsWith("post /sql http/1.1")) << head.toStdString();
        EXPECT_TRUE(head.contains("content-type: text/plain; charset=utf-8"));
        // The line break in front pins the match to the start of a header line, so a longer name
        // ending in ns would not do.
        EXPECT_TRUE(head.contains("\r\nns: velkor\r\n"));
        EXPECT_TRUE(head.contains("\r\ndb: velkor\r\n"));
        EXPECT_TRUE(head.contains("authorization: bearer tok.en"));
        EXPECT_EQ(server.requests().first().body, QByteArray("RETURN \"v\";"));
    }

    // A reply past the size limit is cut off, not read.
    test::ScriptedHttpServer huge(200, "application/json",
                                  QByteArray(BackendClient::kMaxReplyBytes + 1024, ' '));
    const BackendClient hugeClient(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(huge.listenPort())),
                                   s("account"));
    const Result<SqlReply> cut = await(hugeClient.sql(s("RETURN 1;"), s("t")));
    // The body is 1024 blanks over kMaxReplyBytes and carries a 200, so the size alone turns it
    // into a failure.
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error().message, s("The backend's reply is larger than 16 MiB."));

    test::ScriptedHttpServer auth(200, "application/json", R"({"token":"t"})");
    const BackendClient client(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(auth.listenPort())),
                               s("account_7d"));
    ASSERT_EQ(await(client.signUp(SignUpFields{s(" e@x "), s(" p "), s(" F "), s(" L "), {s("1"), s("2")}}))
                  .valueOr({}),
              s("t"));
    // Nothing is expected to listen on port 1, so the connection is refused and the error has to
    // be Network, which sets an unreachable backend apart from one that refuses the user.
    const Result<QString> none =
        await(BackendClient(QUrl(s("http://127.0.0.1:1")), s("account")).signIn(s("a"), s("b")));
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().kind, ErrorKind::Network);
    const auto& sent = auth.requests().first();
    EXPECT_TRUE(sent.head.toLower().contains("content-type: application/json\r\n"));
    EXPECT_TRUE(sent.head.startsWith("POST /signup "));
    const BackendJson body = BackendJson::parse(sent.body.toStdString());
    // The scope name is sent under both SC and AC, with the same value, so both fields have to
    // follow when the scope changes.
    EXPECT_EQ(body["SC"], "account_7d");
    EXPECT_EQ(body["AC"], "account_7d");
    EXPECT_EQ(body["NS"], "velkor");
    EXPECT_EQ(body["email"], "e@x");
    // The password keeps its blanks while email and names lose theirs: " p " stays as it is and "
    // F " becomes F.
    EXPECT_EQ(body["password"], " p ");
    EXPECT_EQ(body["first_name"], "F");
    EXPECT_EQ(body["phone_numbers"], BackendJson::parse(R"(["1","2"])"));
    EXPECT_EQ(body["display_name"], "");
}

TEST(BackendHttp, FloodsTricklesAndHugeLengthsEndWithinTheirBounds)
{
    // Each case against a server that never stops, never hurries or announces too much: every call
    // ends with the bound that stopped it, well before the server would have.
    struct Case
    {
        const char* mode;
        QStringList extra;
        int deadlineMs;
        ErrorKind kind;
        QString message;
    };
    // The size cases' deadline only has to outlast 16 MiB on a loaded machine: it is not what they
    // test.
    const Case cases[] = {
        {"endless", {}, 300000, ErrorKind::Protocol, s("The backend's reply is larger than 16 MiB.")},
        {"length", {}, 300000, ErrorKind::Protocol, s("The backend's reply is larger than 16 MiB.")},
        // One byte every 100 ms would take 100 s; the deadline counts from the start, not the last
        // byte.
        {"trickle",
         {s("--arg"), s("100")},
         1500,
         ErrorKind::Network,
         s("The backend did not answer in time.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        test::HostileHttpServer server(s(c.mode), c.extra);
        // Port 0 means that the hostile server did not come up, and the checks after it would then
        // fail for another reason.
        ASSERT_NE(server.port(), 0);
        const BackendClient client =
            BackendClient(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.port())), s("account"))
                .withDeadline(c.deadlineMs);
        const Result<QString> signedIn = await(client.signIn(s("a@b"), s("pw")));
        ASSERT_FALSE(signedIn.ok());
        EXPECT_EQ(signedIn.error().kind, c.kind);
        EXPECT_EQ(signedIn.error().message, c.message);
        // Sign-in and statements are tried apart, so the bound has to hold for both kinds of
        // request. The deadline starts anew with each call, which makes the trickle case take
        // about 2 × 1500 ms.
        const Result<SqlReply> statement = await(client.sql(s("RETURN 1;"), s("t")));
        ASSERT_FALSE(statement.ok());
        EXPECT_EQ(statement.error().message, c.message);
    }
    // Within the size, millions of empty rows are counted, not parsed.
    test::HostileHttpServer rows(s("rows"));
    ASSERT_NE(rows.port(), 0);
    const BackendClient client(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(rows.port())), s("account"));
    const Result<SqlReply> statement = await(client.sql(s("RETURN 1;"), s("t")));
    ASSERT_FALSE(statement.ok());
    // The reply is under 16 MiB, so it passes the size limit and a second one on the number of
    // values has to stop it: small empty rows would take far more memory once parsed than they do
    // as text.
    EXPECT_EQ(statement.error().message, s("The backend's reply holds more than 500000 values."));
    // No request outlives half a minute, however slowly its reply comes.
    EXPECT_LE(client.deadlineMs(), 30000);
}

} // namespace
} // namespace velkor
