#pragma once

#include "cloud/AccountBackend.h"
#include "cloud/AccountService.h"

namespace velkor {

class NativeLib;
class PreferencesStore;
class SecureStore;

// The account over the real backend and the account store. Every action builds its client from
// the target it is given and drops it afterwards.
class BackendAccountService final : public AccountService
{
public:
    // How long a sign-out waits for the backend to end the session.
    static constexpr int kSignOutDeadlineMs = 10000;

    BackendAccountService(PreferencesStore& preferences, SecureStore& secureStore, NativeLib& native);

    QCoro::Task<Result<std::optional<AccountSession>>> loadAccount() override;
    QCoro::Task<Result<AccountSession>> signIn(AccountTarget target, SignInRequest request) override;
    QCoro::Task<Result<AccountSession>> signUp(AccountTarget target, SignUpRequest request) override;
    QCoro::Task<Result<void>> clearAccount() override;
    QCoro::Task<Result<bool>> signOut(AccountTarget target) override;
    QCoro::Task<std::optional<AccountSession>> refreshProfile(AccountTarget target) override;
    QCoro::Task<AccountActionResult> sessionToActOn(bool administrator) override;
    QCoro::Task<AccountActionResult> editProfile(AccountTarget target, AccountSession session,
                                                 ProfileEdit edit) override;
    QCoro::Task<AccountActionResult> changePassword(AccountTarget target, AccountSession session,
                                                    PasswordChange change) override;
    QCoro::Task<AccountActionResult> adminResetUserPassword(AccountTarget target, AccountSession session,
                                                            AdminPasswordReset reset) override;
    QCoro::Task<AccountActionResult> adminSetUserRole(AccountTarget target, AccountSession session,
                                                      AdminRoleChange change) override;

    const AccountBackend& backend() const { return m_backend; }

private:
    AccountBackend m_backend;
};

} // namespace velkor
