#pragma once

#include <optional>

#include <QString>
#include <QUrl>
#include <qcorotask.h>

#include "cloud/AccountRequests.h"
#include "cloud/AccountSession.h"
#include "core/Result.h"

namespace velkor {

// How an account action that works on the signed-in session ended.
enum class AccountOutcome
{
    Cancelled, // no session to act on for the role, or the dialog was closed
    Done,
    NoRows,        // a wrong current password, or no user record with that email
    SessionExpired // no stored session, or the backend refused the token (401, 403)
};

struct AccountActionResult
{
    AccountOutcome outcome = AccountOutcome::Cancelled;
    // Done: the session as stored now (the session to act on, a profile edit), else none.
    std::optional<AccountSession> session;
    // What the dialog named, for the messages.
    QString email;
    QString role;
};

// Where the account actions run: the backend and the session length of the home state.
struct AccountTarget
{
    QUrl backend;
    int sessionLengthDays = 30;
};

// The account side that the home state calls: the stored account and the backend. The home state
// asks the user (the account dialogs) and turns what the calls give back into its state, messages
// and log entries. Failures that no action handles (a store that fails, an unexpected reply to an
// action on the session) are raised for the guarded run.
class AccountService
{
public:
    virtual ~AccountService() = default;

    // False when this build has no account side at all; the home state then says so itself.
    virtual bool available() const { return true; }

    // The stored account, or none when nobody is signed in (tokens or e-mail missing).
    virtual QCoro::Task<Result<std::optional<AccountSession>>> loadAccount() = 0;
    // Signs in at the backend for the target's days and stores the account. A refusal, an
    // unreachable server or a failed save is the error (the sign-in dialog shows it).
    virtual QCoro::Task<Result<AccountSession>> signIn(AccountTarget target, SignInRequest request) = 0;
    // Creates the account and signs in the same way.
    virtual QCoro::Task<Result<AccountSession>> signUp(AccountTarget target, SignUpRequest request);
    // Forgets the stored account.
    virtual QCoro::Task<Result<void>> clearAccount();
    // Ends the session on the backend, then forgets the stored account. True when the backend
    // ended it (or there was none to end); false when it could not be told. A failed clear is the
    // error.
    virtual QCoro::Task<Result<bool>> signOut(AccountTarget target);
    // The profile read from the backend and stored; none on any failure.
    virtual QCoro::Task<std::optional<AccountSession>> refreshProfile(AccountTarget target);
    // The stored session an action works on, before its dialog opens: Done with the session,
    // SessionExpired without one, Cancelled when the action is the administrator's and the stored
    // role is not exactly "admin".
    virtual QCoro::Task<AccountActionResult> sessionToActOn(bool administrator);
    // The actions on that session, each with a fresh access token.
    virtual QCoro::Task<AccountActionResult> editProfile(AccountTarget target, AccountSession session,
                                                         ProfileEdit edit);
    virtual QCoro::Task<AccountActionResult> changePassword(AccountTarget target, AccountSession session,
                                                            PasswordChange change);
    virtual QCoro::Task<AccountActionResult>
    adminResetUserPassword(AccountTarget target, AccountSession session, AdminPasswordReset reset);
    virtual QCoro::Task<AccountActionResult> adminSetUserRole(AccountTarget target, AccountSession session,
                                                              AdminRoleChange change);
};

// Without a backend: nobody is signed in, and signing in gives nothing.
class OfflineAccountService final : public AccountService
{
public:
    bool available() const override { return false; }
    QCoro::Task<Result<std::optional<AccountSession>>> loadAccount() override;
    QCoro::Task<Result<AccountSession>> signIn(AccountTarget target, SignInRequest request) override;
};

} // namespace velkor
