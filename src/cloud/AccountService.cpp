/*
 * Supplies the answers of an account service that has no backend: the base class refuses a sign-up
 * and gives neutral results for its other calls, and the offline service refuses a sign-in and
 * loads no account. An action result built empty has the outcome Cancelled and no session, so the
 * caller sees an action that did nothing rather than an error.
 */
#include "cloud/AccountService.h"

namespace velkor {

QCoro::Task<Result<AccountSession>> AccountService::signUp(AccountTarget, SignUpRequest)
{
    co_return makeError(ErrorKind::State, QStringLiteral("Accounts are not available in this build."));
}

QCoro::Task<Result<void>> AccountService::clearAccount()
{
    co_return Result<void>();
}

QCoro::Task<Result<bool>> AccountService::signOut(AccountTarget)
{
    // The call is virtual, so a subclass that overrides clearAccount alone has its own clearing
    // run here.
    QCoro::Task<Result<void>> clearing = clearAccount();
    Result<void> cleared = co_await std::move(clearing);
    if (!cleared)
        co_return cleared.error();
    co_return true;
}

QCoro::Task<std::optional<AccountSession>> AccountService::refreshProfile(AccountTarget)
{
    co_return std::nullopt;
}

QCoro::Task<AccountActionResult> AccountService::sessionToActOn(bool)
{
    co_return AccountActionResult{};
}

QCoro::Task<AccountActionResult> AccountService::editProfile(AccountTarget, AccountSession, ProfileEdit)
{
    co_return AccountActionResult{};
}

QCoro::Task<AccountActionResult> AccountService::changePassword(AccountTarget, AccountSession, PasswordChange)
{
    co_return AccountActionResult{};
}

QCoro::Task<AccountActionResult> AccountService::adminResetUserPassword(AccountTarget, AccountSession,
                                                                        AdminPasswordReset)
{
    co_return AccountActionResult{};
}

QCoro::Task<AccountActionResult> AccountService::adminSetUserRole(AccountTarget, AccountSession,
                                                                  AdminRoleChange)
{
    co_return AccountActionResult{};
}

QCoro::Task<Result<std::optional<AccountSession>>> OfflineAccountService::loadAccount()
{
    // An empty optional inside a success: nobody is signed in, which is not the same as a failed
    // load.
    co_return std::optional<AccountSession>();
}

QCoro::Task<Result<AccountSession>> OfflineAccountService::signIn(AccountTarget, SignInRequest)
{
    co_return makeError(ErrorKind::State, QStringLiteral("Accounts are not available in this build."));
}

} // namespace velkor
