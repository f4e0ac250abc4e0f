// The home state's account actions end to end: the real dialogs, the real engine, the messages and
// the state the pages show.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "app/HomePageState.h"
#include "app/TestHome.h"
#include "cloud/AccountFormDialog.h"
#include "cloud/BackendAccountService.h"
#include "cloud/BackendClient.h"
#include "peers/BackendPeer.h"
#include "support/TestSupport.h"
#include "widgets/SnackBar.h"

namespace velkor {
namespace {

using test::await;
using test::waitUntil;

// Decodes as UTF-8, so an expected text may hold characters outside ASCII.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Each test gets a fresh peer, home, state and page. An action runs on the test's own event loop,
// so the helpers wait by polling instead of blocking: act() drives the form, shows() waits for the
// outcome, and logged() then looks at what was recorded on the way.
class HomeAccount : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without a backend to talk to the test is skipped, not failed. The test body does not run
        // then, but TearDown still does, with state null, which reset() accepts.
        if (const QString why = peer.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        const auto opened = home.native.init();
        ASSERT_TRUE(opened) << opened.error().message.toStdString();
        state = std::make_unique<HomePageState>(home.dependencies(service));
        state->start();
        // The peer's address is known once it has started, and it has to be set before the first
        // account action, or that action would go to another endpoint.
        await(state->settingsSlice().setBackendEndpoint(peer.url().toString()));
        page.show();
    }
    void TearDown() override
    {
        // The state goes first, so that a crash report made while it is torn down is counted too,
        // and so that it does not outlive the page it was working with.
        state.reset();
        EXPECT_TRUE(home.crashReports.isEmpty()) << home.crashReports.join(u'\n').toStdString();
    }

    // Starts the action, fills the dialog it opens with the texts and confirms it.
    void act(QCoro::Task<void> task, const QStringList& texts)
    {
        // Started without being awaited: the action waits for the dialog, which this same thread
        // has yet to fill. For that reason act() returns right after the click, with the request
        // possibly still running, and callers have to wait for the outcome themselves.
        spawn(std::move(task));
        AccountFormDialog* dialog = nullptr;
        // The lookup goes by type, so an earlier form still under the page would be filled in
        // place of the new one. A failed assertion here leaves act() but not the test, which then
        // fails at its next check.
        ASSERT_TRUE(waitUntil([&] { return (dialog = page.findChild<AccountFormDialog*>()) != nullptr; }));
        // Text i goes into field i. A list shorter than the form leaves the remaining fields as
        // the dialog set them up.
        for (int i = 0; i < texts.size(); ++i)
            dialog->field(i)->setText(texts.at(i));
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    }
    // Waits for the snack bar with this message over the page.
    bool shows(const QString& message)
    {
        // The whole text has to match the bar that is current at the moment of a poll. Wait for
        // one message before starting an action that would replace it.
        return waitUntil(
            [&] {
                SnackBar* bar = SnackBar::current(&page);
                return bar && bar->message() == message;
            },
            15000);
    }
    // Looks once, without waiting, for an entry with exactly this text. Call it after shows() has
    // seen the action through.
    bool logged(const QString& message) const
    {
        for (const LogEntry& e : home.log.logs()) {
            if (e.message() == message)
                return true;
        }
        return false;
    }

    test::BackendPeer peer;
    test::TestHome home;
    // Built from parts of home, so home has to stay declared above it: members are initialised in
    // the order they are declared and destroyed in reverse.
    BackendAccountService service{home.preferences, home.secureStore, home.native};
    std::unique_ptr<HomePageState> state;
    QWidget page;
};

// One account goes through its whole life here, and every step builds on what the one before it
// left, so the blocks cannot be reordered.
TEST_F(HomeAccount, SignUpSignOutSignInAndTheProfileRead)
{
    // The fourth text is a single line with two phone numbers. It is split at the comma, which
    // shows further down when the profile comes back with two entries.
    act(state->signUp(&page),
        {s("lin@velkor.test"), s("Lin"), s("Tao"), s("+86 1, +86 2"), s("lin password")});
    ASSERT_TRUE(shows(s("Account created. Signed in.")));
    EXPECT_TRUE(state->accountSlice().state().signedIn);
    EXPECT_EQ(state->accountSlice().state().accountLabel(), s("Lin Tao"));
    EXPECT_TRUE(logged(s("Account created and signed in (lin@velkor.test).")));

    // Signing out on the Sync page shows Hosts.
    state->navigation().selectSection(SidebarSection::Sync);
    // Signing out asks for no form, so it can be awaited directly instead of going through act().
    await(state->signOut(&page));
    EXPECT_FALSE(state->accountSlice().state().signedIn);
    EXPECT_EQ(state->navigation().selectedSection(), SidebarSection::Hosts);
    EXPECT_TRUE(shows(s("Signed out.")));
    // The outer value() unwraps the result of the read, and has_value() tells whether an account
    // was found. The stored account has to be gone, not just the signed-in flag in memory.
    EXPECT_FALSE(await(service.loadAccount()).value().has_value());

    // The spaces around the address are deliberate input: the log line below has the address
    // without them.
    act(state->signIn(&page), {s(" lin@velkor.test "), s("lin password")});
    ASSERT_TRUE(shows(s("Signed in.")));
    EXPECT_TRUE(logged(s("Signed in (lin@velkor.test).")));
    // The names arrive with the profile read that the sign-in starts.
    ASSERT_TRUE(
        waitUntil([&] { return state->accountSlice().state().accountLabel() == s("Lin Tao"); }, 15000));
    // Signing out removed the local copy, so these numbers can only have come from the server.
    EXPECT_EQ(state->accountSlice().state().accountSession->phoneNumbers,
              (QStringList{s("+86 1"), s("+86 2")}));
    EXPECT_FALSE(state->accountSlice().state().isAdmin());

    act(state->editProfile(&page), {s("Lin"), s("Tao-Li"), s("+86 3")});
    ASSERT_TRUE(shows(s("Profile updated.")));
    EXPECT_EQ(state->accountSlice().state().accountLabel(), s("Lin Tao-Li"));

    // A wrong current password is an ordinary refusal: the user is told and stays signed in,
    // unlike with a refused token, which ends the session.
    act(state->changePassword(&page), {s("wrong"), s("new password"), s("new password")});
    ASSERT_TRUE(shows(s("Current password was incorrect.")));
    EXPECT_TRUE(state->accountSlice().state().signedIn);
    act(state->changePassword(&page), {s("lin password"), s("new password"), s("new password")});
    ASSERT_TRUE(shows(s("Password updated.")));

    // A plain user's administrator actions open nothing and send nothing.
    await(state->adminSetUserRole(&page));
    // The action was awaited with nobody there to fill a form, and it left none behind.
    EXPECT_EQ(page.findChild<AccountFormDialog*>(), nullptr);
}

// One dialog is refused twice and then accepted, so this test drives it by hand: act() would give
// the task away, and here it is awaited at the end.
TEST_F(HomeAccount, ASignUpMissingAFieldOrWithAShortPasswordIsToldAndSendsNothing)
{
    // A QCoro task starts running when it is called, so the dialog comes up although nothing
    // awaits the task yet.
    auto task = state->signUp(&page);
    AccountFormDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = page.findChild<AccountFormDialog*>()) != nullptr; }));
    // The order is that of the form: address, first name, last name, phone numbers, password. The
    // empty text at index 3 is the field that gets marked.
    const QStringList typed{s("ann@velkor.test"), s("Ann"), s("Lee"), QString(), s("ann password")};
    for (int i = 0; i < typed.size(); ++i)
        dialog->field(i)->setText(typed.at(i));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->errorLabel()->text(), s("Enter at least one phone number."));
    EXPECT_EQ(dialog->markedField(), 3);
    dialog->field(3)->setText(s("+1 5"));
    // With the phone number mended the check reaches the password: "abc" has 3 characters where 8
    // are needed, so the mark moves from field 3 to field 4.
    dialog->field(4)->setText(s("abc"));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->errorLabel()->text(), s("The password needs at least 8 characters."));
    EXPECT_EQ(dialog->markedField(), 4);
    // A separate client tries to sign in with the typed address and password. Had either press
    // reached the server, the account would exist and this would succeed.
    EXPECT_FALSE(
        await(BackendClient(peer.url(), s("account")).signIn(s("ann@velkor.test"), s("ann password"))).ok())
        << "nothing was sent";
    EXPECT_FALSE(state->accountSlice().state().signedIn);
    dialog->field(4)->setText(s("ann password"));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    // Returns once the sign-up has run to its end. The dialog pointer must not be used after this.
    await(std::move(task));
    EXPECT_TRUE(shows(s("Account created. Signed in.")));
    EXPECT_TRUE(state->accountSlice().state().signedIn);
}

TEST_F(HomeAccount, AdministratorButtonsFollowTheRoleTheServerReports)
{
    act(state->signIn(&page), {test::BackendPeer::adminEmail(), test::BackendPeer::adminPassword()});
    ASSERT_TRUE(shows(s("Signed in.")));
    // The role arrives after the message does. Without this wait the next action could still run
    // as a plain user, open no dialog and leave act() waiting in vain.
    ASSERT_TRUE(waitUntil([&] { return state->accountSlice().state().isAdmin(); }, 15000))
        << "the stored role starts as user";

    act(state->adminSetUserRole(&page), {s("nobody@velkor.test")});
    ASSERT_TRUE(shows(s("No user found for that email.")));
    // The administrator's own account serves as the target because it is known to exist on a fresh
    // peer. From here on its password is "rotated pw" for the rest of this test.
    act(state->adminResetUserPassword(&page),
        {test::BackendPeer::adminEmail(), s("rotated pw"), s("rotated pw")});
    ASSERT_TRUE(shows(s("User password reset.")));
    EXPECT_TRUE(logged(s("Admin reset a user password (admin@velkor.test).")));
}

TEST_F(HomeAccount, ARefusedTokenSignsOutLocally)
{
    act(state->signUp(&page), {s("exp@velkor.test"), s("E"), s("X"), s("1"), s("exp password")});
    ASSERT_TRUE(shows(s("Account created. Signed in.")));
    // Tokens the server does not know: the refresh fails silently, the statement gets 401.
    home.secureStore.values().insert(AccountStore::accessTokenKey(), s("stale"));
    // Both tokens have to be bad: a working refresh token could replace the stale access token and
    // hide the refusal. They are written past the state, which goes on believing it is signed in,
    // so the form below still opens.
    home.secureStore.values().insert(AccountStore::refreshTokenKey(), s("stale too"));
    act(state->editProfile(&page), {s("E"), s("Y"), s("1")});
    ASSERT_TRUE(shows(s("Session expired. Please sign in again.")));
    EXPECT_FALSE(state->accountSlice().state().signedIn);
    EXPECT_TRUE(logged(s("Session expired; user signed out locally.")));
    EXPECT_FALSE(await(service.loadAccount()).value().has_value());

    // With nothing stored, the action says so before any dialog.
    await(state->changePassword(&page));
    EXPECT_EQ(page.findChild<AccountFormDialog*>(), nullptr);
    EXPECT_TRUE(shows(s("Session expired. Please sign in again.")));
}

TEST_F(HomeAccount, ARefusedSignInKeepsTheDialogOpenWithTheReasonAndNoCrash)
{
    // The account has to exist, so that the first case below is a wrong password and not an
    // unknown address.
    act(state->signUp(&page), {s("kim@velkor.test"), s("Kim"), s("Lee"), s("1"), s("kim password")});
    ASSERT_TRUE(shows(s("Account created. Signed in.")));
    await(state->signOut(&page));

    struct Case
    {
        const char* what;
        QString endpoint;
        QString password;
        QString shown; // empty: only its start is fixed
        QString startsWith;
    };
    // The second case points at a local port with no server behind it. The rest of that message
    // depends on the system, so just its start is compared.
    const Case cases[] = {
        {"wrong password", peer.url().toString(), s("ghost password"), s("Incorrect email or password."), {}},
        {"backend down",
         s("http://127.0.0.1:%1").arg(test::freeLocalPort()),
         s("ghost password"),
         {},
         s("Backend unreachable: ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        await(state->settingsSlice().setBackendEndpoint(c.endpoint));
        act(state->signIn(&page), {s("kim@velkor.test"), c.password});
        // act() has returned right after the click, and the form stays up while the request runs,
        // so it can be looked up again here.
        AccountFormDialog* dialog = page.findChild<AccountFormDialog*>();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(waitUntil([&] { return !dialog->errorLabel()->isHidden(); }, 35000));
        EXPECT_TRUE(dialog->isVisible()) << "the dialog stays open for another try";
        if (!c.shown.isEmpty())
            EXPECT_EQ(dialog->errorLabel()->text(), c.shown);
        else
            EXPECT_TRUE(dialog->errorLabel()->text().startsWith(c.startsWith))
                << dialog->errorLabel()->text().toStdString();
        EXPECT_TRUE(dialog->confirmButton()->isEnabled());
        EXPECT_FALSE(state->accountSlice().state().signedIn);
        // The entry has to name the address and give the same reason as the label, while the typed
        // password may not occur in any entry.
        bool noted = false;
        for (const LogEntry& e : home.log.logs()) {
            EXPECT_FALSE(e.message().contains(c.password)) << "no password in the log";
            noted = noted || e.message().startsWith(s("Sign-in refused (kim@velkor.test): ") +
                                                    dialog->errorLabel()->text());
        }
        EXPECT_TRUE(noted);
        EXPECT_TRUE(home.crashReports.isEmpty()) << home.crashReports.join(u'\n').toStdString();
        // Escape while nothing runs closes it as Cancel does.
        QTest::keyClick(dialog, Qt::Key_Escape);
        // The old form has to be gone before the next round, or act() would find it and type into
        // it.
        ASSERT_TRUE(waitUntil([&] { return page.findChild<AccountFormDialog*>() == nullptr; }));
        EXPECT_FALSE(state->accountSlice().state().signedIn);
    }

    // Mended in the same dialog: the next try signs in and closes it.
    await(state->settingsSlice().setBackendEndpoint(peer.url().toString()));
    act(state->signIn(&page), {s("kim@velkor.test"), s("not it")});
    AccountFormDialog* dialog = page.findChild<AccountFormDialog*>();
    ASSERT_TRUE(waitUntil([&] { return !dialog->errorLabel()->isHidden(); }, 15000));
    // Field 0 is the address, which keeps its text, so typing the password again is enough for the
    // next try.
    EXPECT_EQ(dialog->focusWidget(), dialog->field(1)) << "back in the password to fix it";
    dialog->field(1)->setText(s("kim password"));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(shows(s("Signed in.")));
    EXPECT_TRUE(state->accountSlice().state().signedIn);
    EXPECT_EQ(page.findChild<AccountFormDialog*>(), nullptr);
}

} // namespace
} // namespace velkor
