// The home state's account actions: each opens its dialog over the calling page, asks the account
// service, then applies the outcome to the state and reports it over that page.
#include "app/HomePageState.h"

#include <memory>
#include <type_traits>

#include <QWidget>

#include "cloud/AccountDialogs.h"
#include "core/GuardedRun.h"
#include "core/UnhandledError.h"
#include "widgets/SnackBar.h"

namespace velkor {

namespace {

const QString kSessionExpired = QStringLiteral("Session expired. Please sign in again.");
const QString kNoUser = QStringLiteral("No user found for that email.");

// Awaits the dialog that is asking, then makes the call with what it gave; `closed` when it was
// closed without an answer.
template<typename Out, typename Request, typename Call>
QCoro::Task<Out> askThenCall(QCoro::Task<std::optional<Request>> asking, Call call, Out closed)
{
    // `asking` and `call` are taken by value, so this coroutine's frame keeps both alive until it
    // ends, even though the step that started it has returned by then.
    std::optional<Request> request = co_await std::move(asking);
    if (!request)
        co_return closed;
    QCoro::Task<Out> calling = call(std::move(*request));
    co_return co_await std::move(calling);
}

// What a refused sign-in or sign-up says in its dialog, by the kind of failure.
QString refusalText(bool signingUp, const Error& error)
{
    // A network failure's message is shown unchanged, an Auth failure's is replaced by a fixed
    // text, and other kinds get a prefix: a message `M` while signing in becomes "Sign-in failed:
    // M".
    switch (error.kind) {
    case ErrorKind::Auth:
        return signingUp ? QStringLiteral("The account server refused the sign-up.")
                         : QStringLiteral("Incorrect email or password.");
    case ErrorKind::Network:
        return error.message;
    default:
        return (signingUp ? QStringLiteral("Sign-up failed: ") : QStringLiteral("Sign-in failed: ")) +
               error.message;
    }
}

// One try from the dialog: the session goes to `opened`, a refusal comes back as the dialog's text
// and is logged (the failure's own text never holds the password).
template<typename Request, typename Call, typename Note>
QCoro::Task<std::optional<QString>> submitOpening(Call call, Request request,
                                                  std::shared_ptr<std::optional<AccountSession>> opened,
                                                  bool signingUp, Note note)
{
    // Copied out first: the request is moved into the call on the next line, and the log line
    // further down still needs the address.
    const QString email = request.email;
    QCoro::Task<Result<AccountSession>> calling = call(std::move(request));
    Result<AccountSession> session = co_await std::move(calling);
    // The session travels through the shared slot because the return value only has room for the
    // refusal text; nullopt means there was no refusal.
    if (session) {
        *opened = std::move(session).value();
        co_return std::nullopt;
    }
    const QString text = refusalText(signingUp, session.error());
    // The failure's own message is added in brackets only where the dialog's text differs from it.
    // A network failure `M` is logged once as `M`, while a refused password logs the fixed text
    // followed by ` (M)`.
    note((signingUp ? QStringLiteral("Sign-up refused (") : QStringLiteral("Sign-in refused (")) + email +
         QStringLiteral("): ") + text +
         (text == session.error().message
              ? QString()
              : QStringLiteral(" (") + session.error().message + QLatin1Char(')')));
    co_return text;
}

// Waits for the dialog to end, then reads the slot that submitOpening fills, so `submit` must have
// been built over the same `opened`. When the dialog ends with false the result is empty, whatever
// the slot holds.
template<typename Request>
QCoro::Task<std::optional<AccountSession>>
openThroughDialog(QWidget* page, QCoro::Task<bool> (*ask)(QWidget*, AccountSubmit<Request>),
                  AccountSubmit<Request> submit, std::shared_ptr<std::optional<AccountSession>> opened)
{
    QCoro::Task<bool> asking = ask(page, std::move(submit));
    const bool done = co_await std::move(asking);
    co_return done ? *opened : std::nullopt;
}

// Signing in or up: the dialog stays open while the service tries what it gave, and shows why a
// try was refused.
template<typename Request>
auto openingStep(AccountService& service, AccountTarget target, bool signingUp,
                 QCoro::Task<bool> (*ask)(QWidget*, AccountSubmit<Request>),
                 QCoro::Task<Result<AccountSession>> (AccountService::*open)(AccountTarget, Request),
                 std::function<void(const QString&)> note)
{
    // The service is captured by reference and must outlive the step; the rest is copied. The
    // target was fixed when the step was built, so an account server changed while the dialog is
    // open does not reach its tries.
    return [&service, target, signingUp, ask, open, note](QWidget* page) {
        // A new slot for each run of the step, shared by the submit callback that fills it and the
        // coroutine that reads it once the dialog has ended.
        auto opened = std::make_shared<std::optional<AccountSession>>();
        auto call = [&service, target, open](Request request) {
            return (service.*open)(target, std::move(request));
        };
        // The dialog can call this again after a refusal, so the captures are copied into each
        // submitOpening and only the request is moved.
        AccountSubmit<Request> submit = [call, opened, signingUp, note](Request request) {
            return submitOpening(call, std::move(request), opened, signingUp, note);
        };
        return openThroughDialog<Request>(page, ask, std::move(submit), opened);
    };
}

// An action on the stored session: the dialog (given the session when it shows what it holds),
// then the service's call with the session and what the dialog gave.
template<typename Request, typename Ask>
auto sessionStep(AccountService& service, AccountTarget target, Ask ask,
                 QCoro::Task<AccountActionResult> (AccountService::*act)(AccountTarget, AccountSession,
                                                                         Request))
{
    // The session is copied into `call` because it is needed after the dialog, when this lambda's
    // own parameter is gone.
    return [&service, target, ask, act](QWidget* page, AccountSession session) {
        auto call = [&service, target, act, session](Request request) {
            return (service.*act)(target, session, std::move(request));
        };
        // Chosen at compile time by what `ask` accepts: editProfile's lambda takes a page and a
        // session, so it cannot be called with a page alone and gets the second branch. Either way
        // a closed dialog yields a default-built result, whose outcome actOnSession then switches
        // on.
        if constexpr (std::is_invocable_v<Ask, QWidget*>)
            return askThenCall(ask(page), call, AccountActionResult{});
        else
            return askThenCall(ask(page, session), call, AccountActionResult{});
    };
}

} // namespace

AccountTarget HomePageState::accountTarget() const
{
    // Read from the account state at each call. The actions take it before they wait, so one
    // action keeps the same server and session length from start to end.
    return AccountTarget{resolveBackendUri(m_account.state().backendEndpoint),
                         m_account.state().sessionLengthDays};
}

void HomePageState::reportAccount(const QPointer<QWidget>& context, const AccountMessage& message)
{
    // With the page gone or no text to show, nothing is logged either. A message that has only
    // `shown` is displayed without a log line, as with kNoUser.
    if (!context || message.shown.isEmpty())
        return;
    SnackBar::show(context, message.shown);
    if (!message.logged.isEmpty())
        logInfo(LogKind::SystemMaintenance, message.logged);
}

void HomePageState::markSignedOutInState()
{
    // Both changes sit in one update that names both concerns. The Sync section has to be left
    // here because sidebarSections() drops it once nobody is signed in.
    update(Concern::Account | Concern::Shell, [&] {
        m_account.signedOut();
        m_navigation.leaveSync();
    });
}

QCoro::Task<void> HomePageState::openAccount(QWidget* context, OpeningAction action)
{
    // Either object can be destroyed while the dialog is open, so after the wait the page is
    // reached through its pointer, and the state's members only once `self` has been checked.
    const QPointer<HomePageState> self(this);
    const QPointer<QWidget> page(context);
    if (!m_accountService.available()) {
        if (page && !action.unavailable.isEmpty())
            SnackBar::show(page, action.unavailable);
        co_return;
    }
    QCoro::Task<std::optional<AccountSession>> signing = action.step(context);
    std::optional<AccountSession> session = co_await std::move(signing);
    // The check on `self` comes first, since the lines below use members. A closed dialog gives no
    // session and changes nothing.
    if (!mountedAfterWait(self) || !session)
        co_return;
    m_account.signedIn(*session);
    // Has to follow signedIn(): refreshProfile() drops what it read unless the state is signed in.
    // It is spawned, so the report does not wait for it.
    if (action.readProfile)
        spawn(refreshProfile());
    reportAccount(page, action.done(*session));
}

std::function<void(const QString&)> HomePageState::accountNote()
{
    const QPointer<HomePageState> self(this);
    // Checks only that the state still exists, so a refused try is logged even by a state that is
    // no longer mounted.
    return [self](const QString& text) {
        if (self)
            self->logInfo(LogKind::SystemMaintenance, text);
    };
}

QCoro::Task<void> HomePageState::signIn(QWidget* context)
{
    auto step =
        openingStep<SignInRequest>(m_accountService, accountTarget(), false, showSignInDialogSubmitting,
                                   &AccountService::signIn, accountNote());
    auto done = [](const AccountSession& session) {
        return AccountMessage{QStringLiteral("Signed in."),
                              QStringLiteral("Signed in (") + session.email + QStringLiteral(").")};
    };
    return openAccount(context,
                       {.unavailable = QStringLiteral("Accounts are not available in this build yet."),
                        .step = step,
                        .readProfile = true,
                        .done = done});
}

QCoro::Task<void> HomePageState::signUp(QWidget* context)
{
    auto step =
        openingStep<SignUpRequest>(m_accountService, accountTarget(), true, showSignUpDialogSubmitting,
                                   &AccountService::signUp, accountNote());
    auto done = [](const AccountSession& session) {
        return AccountMessage{QStringLiteral("Account created. Signed in."),
                              QStringLiteral("Account created and signed in (") + session.email +
                                  QStringLiteral(").")};
    };
    // With `unavailable` empty, openAccount ends without a message where accounts are not
    // available.
    return openAccount(context, {.unavailable = {}, .step = step, .readProfile = false, .done = done});
}

QCoro::Task<void> HomePageState::signOutLocally(QWidget* context, AccountMessage message)
{
    const QPointer<HomePageState> self(this);
    const QPointer<QWidget> page(context);
    AccountService& service = m_accountService;
    // Storage goes first and the state follows only on success; the other order could show a
    // signed-out page over a sign-in that is still stored.
    QCoro::Task<Result<void>> clearing = service.clearAccount();
    Result<void> cleared = co_await std::move(clearing);
    if (!mountedAfterWait(self))
        co_return;
    if (!cleared) {
        // Still stored, so the next start would sign in again: not signed out, and told why.
        const QString text = QStringLiteral("Not signed out: the stored sign-in could not be removed (") +
                             cleared.error().message + QStringLiteral("). Try again.");
        logError(LogKind::SystemMaintenance, text);
        if (page)
            SnackBar::showError(page, text, SnackBar::readingTimeMs(text));
        co_return;
    }
    markSignedOutInState();
    reportAccount(page, message);
}

QCoro::Task<void> HomePageState::signOut(QWidget* context)
{
    const QPointer<HomePageState> self(this);
    const QPointer<QWidget> page(context);
    AccountService& service = m_accountService;
    QCoro::Task<Result<bool>> leaving = service.signOut(accountTarget());
    Result<bool> told = co_await std::move(leaving);
    // The result is unwrapped before the state is checked, so a failure takes valueOrRaise's path
    // even when the state has gone meanwhile.
    const bool ended = valueOrRaise(std::move(told));
    if (!mountedAfterWait(self))
        co_return;
    // The state is signed out whichever value `ended` has; false only changes the wording.
    markSignedOutInState();
    reportAccount(page,
                  ended ? AccountMessage{QStringLiteral("Signed out."), QStringLiteral("Signed out.")}
                        : AccountMessage{QStringLiteral("Signed out here. The server could not be reached, "
                                                        "so the session there ends when it expires."),
                                         QStringLiteral("Signed out locally; the backend could not be told "
                                                        "to end the session.")});
}

QCoro::Task<void> HomePageState::handleSessionExpired(QWidget* context)
{
    // Clears the stored account without calling the service's signOut. If the clearing fails,
    // signOutLocally shows its own error instead of this message and the state stays signed in.
    return signOutLocally(context,
                          {kSessionExpired, QStringLiteral("Session expired; user signed out locally.")});
}

QCoro::Task<void> HomePageState::refreshProfile()
{
    const QPointer<HomePageState> self(this);
    AccountService& service = m_accountService;
    QCoro::Task<std::optional<AccountSession>> reading = service.refreshProfile(accountTarget());
    std::optional<AccountSession> session = co_await std::move(reading);
    // The user can sign out while the profile is being read. Without the signedIn check the late
    // answer would put the old session back into the state.
    if (!mountedAfterWait(self) || !session || !m_account.state().signedIn)
        co_return;
    m_account.sessionChanged(session);
}

QCoro::Task<void> HomePageState::actOnSession(QWidget* context, SessionAction action)
{
    const QPointer<HomePageState> self(this);
    const QPointer<QWidget> page(context);
    AccountService& service = m_accountService;
    // An outcome other than Done here skips the dialog and goes straight to the switch below.
    QCoro::Task<AccountActionResult> loading = service.sessionToActOn(action.administrator);
    AccountActionResult result = co_await std::move(loading);
    // The dialog and the call run on even when the state goes meanwhile, as the service's own
    // work does; only what follows needs the state.
    if (result.outcome == AccountOutcome::Done) {
        // A Done result must carry a session at this point, because value() is taken without a
        // test. The step's result then replaces it, so the switch sees the last outcome reached.
        QCoro::Task<AccountActionResult> acting = action.step(page.data(), std::move(result.session).value());
        result = co_await std::move(acting);
    }
    // Existence is enough for the reports; being mounted is tested separately, where the account
    // state is written.
    if (!self)
        co_return;
    switch (result.outcome) {
    // Can come from loading the session or from the call itself; both end in the local sign-out.
    case AccountOutcome::SessionExpired: {
        QCoro::Task<void> expiring = handleSessionExpired(page);
        co_await std::move(expiring);
        break;
    }
    case AccountOutcome::NoRows:
        // What "no rows" means is the action's to say: a wrong current password, an unknown user
        // or, with editProfile's empty message, no report at all.
        reportAccount(page, action.noRows);
        break;
    case AccountOutcome::Done:
        // A result without a session leaves the account state as it is but is still reported.
        if (isMounted() && result.session)
            m_account.sessionChanged(result.session);
        reportAccount(page, action.done(result));
        break;
    case AccountOutcome::Cancelled:
        break;
    }
}

QCoro::Task<void> HomePageState::editProfile(QWidget* context)
{
    // The wrapper takes the session so that the dialog can start from its names and phone numbers.
    auto ask = [](QWidget* page, const AccountSession& session) {
        return showEditProfileDialog(page, session.firstName, session.lastName, session.phoneNumbers);
    };
    auto step = sessionStep(m_accountService, accountTarget(), ask, &AccountService::editProfile);
    auto done = [](const AccountActionResult&) {
        return AccountMessage{QStringLiteral("Profile updated."), QStringLiteral("Profile updated.")};
    };
    return actOnSession(context, {.administrator = false, .step = step, .done = done, .noRows = {}});
}

QCoro::Task<void> HomePageState::changePassword(QWidget* context)
{
    auto step = sessionStep(m_accountService, accountTarget(), showChangePasswordDialog,
                            &AccountService::changePassword);
    auto done = [](const AccountActionResult&) {
        return AccountMessage{QStringLiteral("Password updated."), QStringLiteral("Password updated.")};
    };
    // The dialog has closed before the call is made, so a wrong current password is told over the
    // page and not in the dialog, unlike a refused sign-in.
    return actOnSession(
        context, {.administrator = false,
                  .step = step,
                  .done = done,
                  .noRows = {QStringLiteral("Current password was incorrect."),
                             QStringLiteral("Password change attempted (current password incorrect).")}});
}

QCoro::Task<void> HomePageState::adminResetUserPassword(QWidget* context)
{
    auto step = sessionStep(m_accountService, accountTarget(), showAdminResetPasswordDialog,
                            &AccountService::adminResetUserPassword);
    // The address comes from the service's result: the session at hand is the administrator's, not
    // that of the user whose password was reset.
    auto done = [](const AccountActionResult& result) {
        return AccountMessage{QStringLiteral("User password reset."),
                              QStringLiteral("Admin reset a user password (") + result.email +
                                  QStringLiteral(").")};
    };
    // With an empty log text, reportAccount shows kNoUser and logs nothing.
    return actOnSession(context,
                        {.administrator = true, .step = step, .done = done, .noRows = {kNoUser, {}}});
}

QCoro::Task<void> HomePageState::adminSetUserRole(QWidget* context)
{
    auto step = sessionStep(m_accountService, accountTarget(), showAdminSetRoleDialog,
                            &AccountService::adminSetUserRole);
    // Role and address are both read from the result, so the log names what the service reports
    // back and not what the dialog was given.
    auto done = [](const AccountActionResult& result) {
        return AccountMessage{QStringLiteral("User role updated."),
                              QStringLiteral("Admin set user role to ") + result.role + QStringLiteral(" (") +
                                  result.email + QStringLiteral(").")};
    };
    return actOnSession(context,
                        {.administrator = true, .step = step, .done = done, .noRows = {kNoUser, {}}});
}

QCoro::Task<Result<SyncCounts>> HomePageState::runSync(SyncApproval approve)
{
    const QPointer<HomePageState> self(this);
    // The guard lives until this coroutine returns, so saves stay held over the run, the reading
    // back and the join. Letting go after the run could let a save write older lists over the
    // merged ones.
    const AsyncMutex::Guard running = co_await m_vault.holdSaves();
    // Taken once the guard is held and before the run starts. joinSynced gets both lists as the
    // baseline, so an edit made during the run can be told from what the sync brought.
    const QList<VaultHost> hostsAtStart = m_vault.hosts();
    const QList<SshKey> keysAtStart = m_vault.sshKeys();
    const SyncService service(m_preferences, m_secureStore, m_native, m_clock);
    QCoro::Task<Result<SyncCounts>> syncing = service.run(std::move(approve));
    Result<SyncCounts> counts = co_await std::move(syncing);
    // The counts go back even when the state is gone, since the run itself has finished and its
    // result belongs to the caller.
    if (!counts || !mountedAfterWait(self))
        co_return counts;
    // The run saved the merged lists; they reach the lists here, but for what changed meanwhile.
    const HostStore hostStore = m_vault.hostStore();
    const SshKeyStore keyStore = m_vault.sshKeyStore();
    // Both results reach joinSynced unopened, a failed read included; the counts are returned
    // either way.
    Result<QList<VaultHost>> storedHosts = co_await hostStore.loadHostsRaw();
    Result<QList<SshKey>> storedKeys = co_await keyStore.loadKeys();
    // Two more waits have passed, so the earlier check no longer holds.
    if (!mountedAfterWait(self))
        co_return counts;
    m_vault.joinSynced(hostsAtStart, keysAtStart, storedHosts, storedKeys);
    co_return counts;
}

} // namespace velkor
