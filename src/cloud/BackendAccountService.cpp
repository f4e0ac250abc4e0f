/*
 * Carries out the account calls against the backend and the local stores. Sign-in, sign-up,
 * profile reading and sign-out use the account backend and its store directly. The actions on a
 * given session go through withFreshToken, which renews the access token first and turns an Auth
 * refusal into an expired session; onRecord adds the found-or-not answer for the password and role
 * actions. The coroutines take arguments by value and copy members into locals, so what they use
 * after a suspension lives in their own frame.
 */
#include "cloud/BackendAccountService.h"

#include "core/UnhandledError.h"

namespace velkor {

namespace {

// The client is built anew for each call, so a changed endpoint or session length counts from the
// next call on.
BackendClient clientFor(const AccountTarget& target)
{
    return BackendClient(target.backend, accessScopeForSessionDays(target.sessionLengthDays));
}

AccountActionResult resultOf(AccountOutcome outcome, std::optional<AccountSession> session = std::nullopt,
                             QString email = {}, QString role = {})
{
    return AccountActionResult{.outcome = outcome,
                               .session = std::move(session),
                               .email = std::move(email),
                               .role = std::move(role)};
}

AccountActionResult expired()
{
    return resultOf(AccountOutcome::SessionExpired);
}

// One call on the signed-in session with a fresh access token in it. None when the backend
// refused the token (the session expired); every other failure goes to the guarded run.
template<typename T, typename Call>
QCoro::Task<std::optional<T>> withFreshToken(AccountBackend account, AccountTarget target,
                                             AccountSession session, Call call)
{
    const BackendClient client = clientFor(target);
    // The renewed session replaces the parameter, so the call below gets the new token. The
    // refresh gives back a plain session, with no Result to test here.
    QCoro::Task<AccountSession> refreshing = account.refreshAccessToken(client, session);
    session = co_await std::move(refreshing);
    // account, client and session stay in this frame until the call has finished, so the callable
    // may take them by reference.
    QCoro::Task<Result<T>> calling = call(account, client, session);
    Result<T> done = co_await std::move(calling);
    if (done)
        co_return std::move(done).value();
    // Auth is the one kind that means an expired session. changeAndReopen depends on this when it
    // reports that no new session could be opened.
    if (done.error().kind != ErrorKind::Auth)
        raiseUnhandled(done.error());
    co_return std::nullopt;
}

// A call that tells whether it found its record: expired when the token was refused, NoRows when
// it found none, else Done; with the email and role the dialog named.
template<typename Call>
QCoro::Task<AccountActionResult> onRecord(AccountBackend account, AccountTarget target,
                                          AccountSession session, Call call, QString email = {},
                                          QString role = {})
{
    QCoro::Task<std::optional<bool>> sending =
        withFreshToken<bool>(std::move(account), target, std::move(session), std::move(call));
    const std::optional<bool> found = co_await std::move(sending);
    // Tests the optional, not the bool inside: false is an answer and goes on to NoRows. The
    // expired result carries no email or role.
    if (!found)
        co_return expired();
    co_return resultOf(*found ? AccountOutcome::Done : AccountOutcome::NoRows, std::nullopt, std::move(email),
                       std::move(role));
}

} // namespace

// AccountStore keeps references, so the preferences and the secure store must outlive this service
// and the copies its calls make.
BackendAccountService::BackendAccountService(PreferencesStore& preferences, SecureStore& secureStore,
                                             NativeLib& native)
    : m_backend(AccountStore(preferences, secureStore), SharingKeyStore(secureStore, native))
{}

QCoro::Task<Result<std::optional<AccountSession>>> BackendAccountService::loadAccount()
{
    // The local copy keeps the store alive until the load is done, without relying on the service
    // object.
    const AccountStore store = m_backend.store();
    co_return co_await store.load();
}

QCoro::Task<Result<AccountSession>> BackendAccountService::signIn(AccountTarget target, SignInRequest request)
{
    const AccountBackend account = m_backend;
    // The session length is used twice: clientFor derives the access scope from it, and signIn
    // gets the number of days.
    QCoro::Task<Result<AccountSession>> signing =
        account.signIn(clientFor(target), request.email, request.password, target.sessionLengthDays);
    co_return co_await std::move(signing);
}

QCoro::Task<Result<AccountSession>> BackendAccountService::signUp(AccountTarget target, SignUpRequest request)
{
    const AccountBackend account = m_backend;
    // The values are given by position and must follow the member order of SignUpFields; two
    // swapped texts would still compile.
    SignUpFields fields{request.email, request.password, request.firstName, request.lastName,
                        request.phoneNumbers};
    QCoro::Task<Result<AccountSession>> signing =
        account.signUp(clientFor(target), std::move(fields), target.sessionLengthDays);
    co_return co_await std::move(signing);
}

QCoro::Task<Result<void>> BackendAccountService::clearAccount()
{
    const AccountStore store = m_backend.store();
    co_return co_await store.clear();
}

QCoro::Task<std::optional<AccountSession>> BackendAccountService::refreshProfile(AccountTarget target)
{
    const AccountBackend account = m_backend;
    const AccountStore store = m_backend.store();
    QCoro::Task<Result<std::optional<AccountSession>>> loading = store.load();
    Result<std::optional<AccountSession>> stored = co_await std::move(loading);
    // A failed load and an empty store both end as none, since the return type has no place for an
    // error.
    if (!stored || !*stored)
        co_return std::nullopt;
    QCoro::Task<Result<AccountSession>> reading = account.refreshProfile(clientFor(target), **stored);
    Result<AccountSession> session = co_await std::move(reading);
    if (!session)
        co_return std::nullopt;
    co_return std::optional(std::move(session).value());
}

QCoro::Task<AccountActionResult> BackendAccountService::sessionToActOn(bool administrator)
{
    const AccountStore store = m_backend.store();
    QCoro::Task<Result<std::optional<AccountSession>>> loading = store.load();
    Result<std::optional<AccountSession>> stored = co_await std::move(loading);
    // A store failure is raised here, because none of the outcomes stands for it.
    std::optional<AccountSession> session = valueOrRaise(std::move(stored));
    if (!session)
        co_return expired();
    // Comes after the test for a session, so an administrator action with nobody signed in reports
    // SessionExpired and not Cancelled. The empty result returned here means Cancelled.
    if (administrator && session->role != QStringLiteral("admin"))
        co_return AccountActionResult{};
    co_return resultOf(AccountOutcome::Done, std::move(session));
}

QCoro::Task<AccountActionResult> BackendAccountService::editProfile(AccountTarget target,
                                                                    AccountSession session, ProfileEdit edit)
{
    // The edit is captured by value, so its texts travel with the callable into the frame of
    // withFreshToken and last until the request is done.
    auto call = [edit](const AccountBackend& account, const BackendClient& client, const AccountSession& s) {
        return account.updateProfile(client, s, edit.firstName, edit.lastName, edit.phoneNumbers);
    };
    QCoro::Task<std::optional<AccountSession>> saving =
        withFreshToken<AccountSession>(m_backend, target, std::move(session), call);
    std::optional<AccountSession> saved = co_await std::move(saving);
    if (!saved)
        co_return expired();
    // Hands back the session that updateProfile returned, not the one passed in, so the caller can
    // replace its copy. The actions that go through onRecord return no session.
    co_return resultOf(AccountOutcome::Done, std::move(saved));
}

namespace {

// The change ends every session of the user on the backend, this one too; a new one follows with
// the new password. When it cannot be opened the session is over (an Auth failure).
QCoro::Task<Result<bool>> changeAndReopen(AccountBackend account, BackendClient client,
                                          AccountSession session, PasswordChange change)
{
    QCoro::Task<Result<bool>> changing =
        account.changePassword(client, session.accessToken, change.currentPassword, change.newPassword);
    Result<bool> changed = co_await std::move(changing);
    // A failure or a false answer goes back unchanged and no new session is opened. False becomes
    // NoRows in onRecord, which stands for a wrong current password.
    if (!changed || !*changed)
        co_return changed;
    QCoro::Task<Result<AccountSession>> reopening = account.reopenWith(client, session, change.newPassword);
    const Result<AccountSession> reopened = co_await std::move(reopening);
    // Whatever kind of error the reopening gave, it becomes Auth. Another kind would be raised by
    // withFreshToken, while Auth lets changePassword end as SessionExpired and the user sign in
    // with the new password.
    if (!reopened)
        co_return makeError(ErrorKind::Auth, QStringLiteral("The password was changed; sign in again."));
    co_return true;
}

} // namespace

QCoro::Task<AccountActionResult>
BackendAccountService::changePassword(AccountTarget target, AccountSession session, PasswordChange change)
{
    // changeAndReopen is a coroutine with value parameters, so it owns copies of all it gets here.
    // The session it receives already has the renewed token.
    auto call = [change](const AccountBackend& account, const BackendClient& client,
                         const AccountSession& s) { return changeAndReopen(account, client, s, change); };
    // This method is no coroutine itself; it returns the task of onRecord, which holds its
    // arguments by value, so the locals here may end at once.
    return onRecord(m_backend, target, std::move(session), call);
}

QCoro::Task<Result<bool>> BackendAccountService::signOut(AccountTarget target)
{
    const AccountBackend account = m_backend;
    const AccountStore store = m_backend.store();
    QCoro::Task<Result<std::optional<AccountSession>>> loading = store.load();
    Result<std::optional<AccountSession>> stored = co_await std::move(loading);
    // With no stored session no request is sent, and the answer stays true.
    bool told = true;
    if (stored && *stored) {
        // Bounded: the user asked to leave, and leaves here whatever the server does.
        QCoro::Task<Result<void>> ending =
            account.endSession(clientFor(target).withDeadline(kSignOutDeadlineMs), **stored);
        // A failed request only turns the answer to false; the clearing below runs either way.
        told = (co_await std::move(ending)).ok();
    }
    QCoro::Task<Result<void>> clearing = store.clear();
    Result<void> cleared = co_await std::move(clearing);
    // A failed clear outranks the answer of the backend: the error is returned even when the
    // session was ended there.
    if (!cleared)
        co_return cleared.error();
    co_return told;
}

QCoro::Task<AccountActionResult> BackendAccountService::adminResetUserPassword(AccountTarget target,
                                                                               AccountSession session,
                                                                               AdminPasswordReset reset)
{
    // The token comes from s, the renewed session; the session parameter still holds the old one.
    auto call = [reset](const AccountBackend& account, const BackendClient& client, const AccountSession& s) {
        return account.adminResetUserPassword(client, s.accessToken, reset.email, reset.newPassword);
    };
    // The email is passed beside the callable so that the result can name it; the role keeps its
    // empty default.
    return onRecord(m_backend, target, std::move(session), call, reset.email);
}

QCoro::Task<AccountActionResult>
BackendAccountService::adminSetUserRole(AccountTarget target, AccountSession session, AdminRoleChange change)
{
    auto call = [change](const AccountBackend& account, const BackendClient& client,
                         const AccountSession& s) {
        return account.adminSetUserRole(client, s.accessToken, change.email, change.role);
    };
    // The callable has its own copy of the change, so email and role can be given again for the
    // result: a NoRows then names the email that was not found.
    return onRecord(m_backend, target, std::move(session), call, change.email, change.role);
}

} // namespace velkor
