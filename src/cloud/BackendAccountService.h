#pragma once

#include "cloud/AccountBackend.h"
#include "cloud/AccountService.h"

namespace velkor {

class NativeLib;
class PreferencesStore;
class SecureStore;

// The account over the real backend: the account dialogs, then the backend and the account store.
// Every action builds its client from the target it is given and drops it afterwards.
class BackendAccountService final : public AccountService
{
public:
    BackendAccountService(PreferencesStore& preferences, SecureStore& secureStore, NativeLib& native);

    QCoro::Task<Result<std::optional<AccountSession>>> loadAccount() override;
    QCoro::Task<std::optional<AccountSession>> signIn(QWidget* context, QUrl backend,
                                                      int sessionLengthDays) override;
    QCoro::Task<std::optional<AccountSession>> signUp(QWidget* context, AccountTarget target) override;
    QCoro::Task<Result<void>> clearAccount() override;
    QCoro::Task<std::optional<AccountSession>> refreshProfile(AccountTarget target) override;
    QCoro::Task<AccountActionResult> editProfile(QWidget* context, AccountTarget target) override;
    QCoro::Task<AccountActionResult> changePassword(QWidget* context, AccountTarget target) override;
    QCoro::Task<AccountActionResult> adminResetUserPassword(QWidget* context, AccountTarget target) override;
    QCoro::Task<AccountActionResult> adminSetUserRole(QWidget* context, AccountTarget target) override;

    const AccountBackend& backend() const { return m_backend; }

private:
    // The stored session (none: the session expired) and, for the administrator actions, its role.
    QCoro::Task<std::optional<AccountSession>> storedSession() const;

    AccountBackend m_backend;
};

} // namespace velkor
