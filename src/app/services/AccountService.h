#pragma once

#include <optional>

#include <QUrl>
#include <qcorotask.h>

#include "cloud/AccountSession.h"
#include "core/Result.h"

class QWidget;

namespace velkor {

// The account side that the home state calls: the stored account and the sign-in. The actions show
// their own dialogs and messages over the context they are given.
class AccountService
{
public:
    virtual ~AccountService() = default;

    // The stored account, or none when nobody is signed in (tokens or e-mail missing).
    virtual QCoro::Task<Result<std::optional<AccountSession>>> loadAccount() = 0;
    // Signs in at the backend for that many days and stores the account; none when it did not happen.
    virtual QCoro::Task<std::optional<AccountSession>> signIn(QWidget* context, QUrl backend,
                                                             int sessionLengthDays) = 0;
};

// Until the backend client exists: nobody is signed in, and signing in says so.
class OfflineAccountService final : public AccountService
{
public:
    QCoro::Task<Result<std::optional<AccountSession>>> loadAccount() override;
    QCoro::Task<std::optional<AccountSession>> signIn(QWidget* context, QUrl backend, int sessionLengthDays) override;
};

} // namespace velkor
