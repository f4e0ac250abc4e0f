/*
 * Answers without any network: loading succeeds with an empty account rather than an error, and
 * sign-in yields none, with a message if a context exists.
 */
#include "app/services/AccountService.h"

#include "widgets/SnackBar.h"

namespace velkor {

QCoro::Task<Result<std::optional<AccountSession>>> OfflineAccountService::loadAccount()
{
    co_return std::optional<AccountSession>();
}

QCoro::Task<std::optional<AccountSession>> OfflineAccountService::signIn(QWidget* context, QUrl, int)
{
    if (context)
        SnackBar::show(context, QStringLiteral("Accounts are not available in this build yet."));
    co_return std::nullopt;
}

} // namespace velkor
