#include "cloud/BackendAccountService.h"

#include <QPointer>
#include <QWidget>

#include "cloud/AccountDialogs.h"
#include "core/logs/UnhandledError.h"

namespace velkor {

namespace {

BackendClient clientFor(const AccountTarget& target)
{
    return BackendClient(target.backend, accessScopeForSessionDays(target.sessionLengthDays));
}

AccountActionResult expired()
{
    return AccountActionResult{.outcome = AccountOutcome::SessionExpired};
}

// A refused token signs out; every other failure goes to the guarded run.
template<typename T> bool refused(const Result<T>& result)
{
    if (result)
        return false;
    if (result.error().kind == ErrorKind::Auth)
        return true;
    raiseUnhandled(result.error());
}

} // namespace

BackendAccountService::BackendAccountService(PreferencesStore& preferences, SecureStore& secureStore,
                                             NativeLib& native)
    : m_backend(AccountStore(preferences, secureStore), SharingKeyStore(secureStore, native))
{}

QCoro::Task<Result<std::optional<AccountSession>>> BackendAccountService::loadAccount()
{
    const AccountStore store = m_backend.store();
    co_return co_await store.load();
}

QCoro::Task<std::optional<AccountSession>> BackendAccountService::storedSession() const
{
    const AccountStore store = m_backend.store();
    QCoro::Task<Result<std::optional<AccountSession>>> loading = store.load();
    Result<std::optional<AccountSession>> stored = co_await std::move(loading);
    co_return valueOrRaise(std::move(stored));
}

QCoro::Task<std::optional<AccountSession>> BackendAccountService::signIn(QWidget* context, QUrl backend,
                                                                         int sessionLengthDays)
{
    QCoro::Task<std::optional<SignInRequest>> asking = showSignInDialog(context);
    const std::optional<SignInRequest> request = co_await std::move(asking);
    if (!request)
        co_return std::nullopt;
    const AccountBackend account = m_backend;
    const BackendClient client(backend, accessScopeForSessionDays(sessionLengthDays));
    QCoro::Task<Result<AccountSession>> signing =
        account.signIn(client, request->email, request->password, sessionLengthDays);
    Result<AccountSession> session = co_await std::move(signing);
    co_return valueOrRaise(std::move(session));
}

QCoro::Task<std::optional<AccountSession>> BackendAccountService::signUp(QWidget* context,
                                                                         AccountTarget target)
{
    QCoro::Task<std::optional<SignUpRequest>> asking = showSignUpDialog(context);
    const std::optional<SignUpRequest> request = co_await std::move(asking);
    if (!request)
        co_return std::nullopt;
    const AccountBackend account = m_backend;
    SignUpFields fields{request->email, request->password, request->firstName, request->lastName,
                        request->phoneNumbers};
    QCoro::Task<Result<AccountSession>> signing =
        account.signUp(clientFor(target), std::move(fields), target.sessionLengthDays);
    Result<AccountSession> session = co_await std::move(signing);
    co_return valueOrRaise(std::move(session));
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
    if (!stored || !*stored)
        co_return std::nullopt;
    QCoro::Task<Result<AccountSession>> reading = account.refreshProfile(clientFor(target), **stored);
    Result<AccountSession> session = co_await std::move(reading);
    if (!session)
        co_return std::nullopt;
    co_return std::optional(std::move(session).value());
}

QCoro::Task<AccountActionResult> BackendAccountService::editProfile(QWidget* context, AccountTarget target)
{
    QCoro::Task<std::optional<AccountSession>> loading = storedSession();
    std::optional<AccountSession> session = co_await std::move(loading);
    if (!session)
        co_return expired();
    QCoro::Task<std::optional<ProfileEdit>> asking =
        showEditProfileDialog(context, session->firstName, session->lastName, session->phoneNumbers);
    const std::optional<ProfileEdit> edit = co_await std::move(asking);
    if (!edit)
        co_return AccountActionResult{};
    const AccountBackend account = m_backend;
    const BackendClient client = clientFor(target);
    QCoro::Task<QString> refreshing = account.refreshAccessToken(client, *session);
    session->accessToken = co_await std::move(refreshing);
    QCoro::Task<Result<AccountSession>> saving =
        account.updateProfile(client, *session, edit->firstName, edit->lastName, edit->phoneNumbers);
    Result<AccountSession> saved = co_await std::move(saving);
    if (refused(saved))
        co_return expired();
    co_return AccountActionResult{.outcome = AccountOutcome::Done, .session = std::move(saved).value()};
}

QCoro::Task<AccountActionResult> BackendAccountService::changePassword(QWidget* context, AccountTarget target)
{
    QCoro::Task<std::optional<AccountSession>> loading = storedSession();
    std::optional<AccountSession> session = co_await std::move(loading);
    if (!session)
        co_return expired();
    QCoro::Task<std::optional<PasswordChange>> asking = showChangePasswordDialog(context);
    const std::optional<PasswordChange> change = co_await std::move(asking);
    if (!change)
        co_return AccountActionResult{};
    const AccountBackend account = m_backend;
    const BackendClient client = clientFor(target);
    QCoro::Task<QString> refreshing = account.refreshAccessToken(client, *session);
    const QString token = co_await std::move(refreshing);
    QCoro::Task<Result<bool>> sending =
        account.changePassword(client, token, change->currentPassword, change->newPassword);
    Result<bool> changed = co_await std::move(sending);
    if (refused(changed))
        co_return expired();
    co_return AccountActionResult{.outcome = changed.value() ? AccountOutcome::Done : AccountOutcome::NoRows};
}

QCoro::Task<AccountActionResult> BackendAccountService::adminResetUserPassword(QWidget* context,
                                                                               AccountTarget target)
{
    QCoro::Task<std::optional<AccountSession>> loading = storedSession();
    std::optional<AccountSession> session = co_await std::move(loading);
    if (!session)
        co_return expired();
    if (session->role != QStringLiteral("admin"))
        co_return AccountActionResult{};
    QCoro::Task<std::optional<AdminPasswordReset>> asking = showAdminResetPasswordDialog(context);
    const std::optional<AdminPasswordReset> reset = co_await std::move(asking);
    if (!reset)
        co_return AccountActionResult{};
    const AccountBackend account = m_backend;
    const BackendClient client = clientFor(target);
    QCoro::Task<QString> refreshing = account.refreshAccessToken(client, *session);
    const QString token = co_await std::move(refreshing);
    QCoro::Task<Result<bool>> sending =
        account.adminResetUserPassword(client, token, reset->email, reset->newPassword);
    Result<bool> done = co_await std::move(sending);
    if (refused(done))
        co_return expired();
    co_return AccountActionResult{.outcome = done.value() ? AccountOutcome::Done : AccountOutcome::NoRows,
                                  .email = reset->email};
}

QCoro::Task<AccountActionResult> BackendAccountService::adminSetUserRole(QWidget* context,
                                                                         AccountTarget target)
{
    QCoro::Task<std::optional<AccountSession>> loading = storedSession();
    std::optional<AccountSession> session = co_await std::move(loading);
    if (!session)
        co_return expired();
    if (session->role != QStringLiteral("admin"))
        co_return AccountActionResult{};
    QCoro::Task<std::optional<AdminRoleChange>> asking = showAdminSetRoleDialog(context);
    const std::optional<AdminRoleChange> change = co_await std::move(asking);
    if (!change)
        co_return AccountActionResult{};
    const AccountBackend account = m_backend;
    const BackendClient client = clientFor(target);
    QCoro::Task<QString> refreshing = account.refreshAccessToken(client, *session);
    const QString token = co_await std::move(refreshing);
    QCoro::Task<Result<bool>> sending = account.adminSetUserRole(client, token, change->email, change->role);
    Result<bool> done = co_await std::move(sending);
    if (refused(done))
        co_return expired();
    co_return AccountActionResult{.outcome = done.value() ? AccountOutcome::Done : AccountOutcome::NoRows,
                                  .email = change->email,
                                  .role = change->role};
}

} // namespace velkor
