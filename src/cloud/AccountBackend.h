#pragma once

#include <QString>
#include <QStringList>
#include <qcorotask.h>

#include "cloud/AccountSession.h"
#include "cloud/AccountStore.h"
#include "cloud/BackendClient.h"
#include "cloud/SharingKeyStore.h"
#include "core/Result.h"

namespace velkor {

// The account's conversation with the backend and its store, without any view: what the account
// actions do between their dialog and their message. Every value reaches a statement as a string
// literal; the user's own record is the server's $auth.
class AccountBackend
{
public:
    AccountBackend(AccountStore store, SharingKeyStore sharingKeys);

    // 32 random bytes as URL-safe Base64 with padding (44 characters).
    static QString newRefreshToken();

    // Signs in, stores the session (empty names, role "user"), registers a new refresh token and
    // publishes the sharing key; the last two are tried once and their failures ignored.
    QCoro::Task<Result<AccountSession>> signIn(BackendClient client, QString email, QString password,
                                               int sessionLengthDays) const;
    // The same for a new account, whose session holds the names and numbers given.
    QCoro::Task<Result<AccountSession>> signUp(BackendClient client, SignUpFields fields,
                                               int sessionLengthDays) const;
    // The session with a new access token and the next refresh token (the stored tokens are
    // presented, so a rotation by another action meanwhile counts), stored; on any failure the
    // session with the stored tokens as they are. One refresh runs at a time in the process.
    QCoro::Task<AccountSession> refreshAccessToken(BackendClient client, AccountSession session) const;
    // Ends the session on the backend, so that its refresh token and access tokens stop working. Fine
    // also when the backend refuses the tokens (it ended already); a failure when it cannot be told.
    QCoro::Task<Result<void>> endSession(BackendClient client, AccountSession session) const;
    // After a password change, which ends every session on the backend: a new one with the new
    // password, stored with the profile of the session given.
    QCoro::Task<Result<AccountSession>> reopenWith(BackendClient client, AccountSession session,
                                                   QString password) const;

    // The profile of $auth merged into the session and stored; an empty field keeps the session's.
    QCoro::Task<Result<AccountSession>> refreshProfile(BackendClient client, AccountSession session) const;
    // Each of these runs with the access token given (already refreshed by the caller).
    QCoro::Task<Result<AccountSession>> updateProfile(BackendClient client, AccountSession session,
                                                      QString firstName, QString lastName,
                                                      QStringList phoneNumbers) const;
    // False when the current password was wrong.
    QCoro::Task<Result<bool>> changePassword(BackendClient client, QString accessToken,
                                             QString currentPassword, QString newPassword) const;
    // False when no user record the server let us change has that email.
    QCoro::Task<Result<bool>> adminResetUserPassword(BackendClient client, QString accessToken, QString email,
                                                     QString newPassword) const;
    QCoro::Task<Result<bool>> adminSetUserRole(BackendClient client, QString accessToken, QString email,
                                               QString role) const;

    const AccountStore& store() const { return m_store; }
    const SharingKeyStore& sharingKeys() const { return m_sharingKeys; }

private:
    QCoro::Task<Result<AccountSession>> opened(BackendClient client, QString accessToken,
                                               AccountSession session, int sessionLengthDays) const;

    AccountStore m_store;
    SharingKeyStore m_sharingKeys;
};

} // namespace velkor
