#include "cloud/AccountService.h"

namespace velkor {

QCoro::Task<std::optional<AccountSession>> AccountService::signUp(QWidget*, AccountTarget)
{
    co_return std::nullopt;
}

QCoro::Task<Result<void>> AccountService::clearAccount()
{
    co_return Result<void>();
}

QCoro::Task<std::optional<AccountSession>> AccountService::refreshProfile(AccountTarget)
{
    co_return std::nullopt;
}

QCoro::Task<AccountActionResult> AccountService::editProfile(QWidget*, AccountTarget)
{
    co_return AccountActionResult{};
}

QCoro::Task<AccountActionResult> AccountService::changePassword(QWidget*, AccountTarget)
{
    co_return AccountActionResult{};
}

QCoro::Task<AccountActionResult> AccountService::adminResetUserPassword(QWidget*, AccountTarget)
{
    co_return AccountActionResult{};
}

QCoro::Task<AccountActionResult> AccountService::adminSetUserRole(QWidget*, AccountTarget)
{
    co_return AccountActionResult{};
}

QCoro::Task<Result<std::optional<AccountSession>>> OfflineAccountService::loadAccount()
{
    co_return std::optional<AccountSession>();
}

QCoro::Task<std::optional<AccountSession>> OfflineAccountService::signIn(QWidget*, QUrl, int)
{
    co_return std::nullopt;
}

} // namespace velkor
