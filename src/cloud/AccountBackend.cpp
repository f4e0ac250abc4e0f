/*
 * Carries out the account actions as coroutines that send statements to the backend and keep the
 * stored session in step. Sign-in and sign-up obtain an access token and then share opened(),
 * which saves the session, registers the refresh token and publishes the sharing key.
 * refreshProfile and endSession first go through refreshAccessToken, which swaps both tokens under
 * a process-wide lock; the remaining actions use the token they are handed. Arguments are taken by
 * value, so they live in the coroutine frame across each suspension.
 */
#include "cloud/AccountBackend.h"

#include <openssl/rand.h>

#include "cloud/SurrealText.h"
#include "core/AsyncMutex.h"

namespace velkor {

namespace {

// Does no trimming itself: callers pass text that is already trimmed, otherwise a lone blank would
// count as a value and replace the fallback.
QString trimmedOr(const QString& value, const QString& fallback)
{
    return value.isEmpty() ? fallback : value;
}

// Refreshes take turns: each presents the stored token and stores the next, so one at the same time
// as another would present the token the other has just replaced.
AsyncMutex& refreshTurns()
{
    // One lock for the process, created at the first call, so separate AccountBackend objects also
    // wait for each other.
    static AsyncMutex turns;
    return turns;
}

} // namespace

AccountBackend::AccountBackend(AccountStore store, SharingKeyStore sharingKeys)
    : m_store(store), m_sharingKeys(sharingKeys)
{}

QString AccountBackend::newRefreshToken()
{
    // The buffer can start uninitialised because RAND_bytes fills it whole. Any result but 1 means
    // the bytes can't be used, and the process ends rather than go on with a guessable token.
    QByteArray bytes(32, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), int(bytes.size())) != 1)
        qFatal("no secure random bytes for a refresh token");
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
}

// The shared end of signIn and signUp. The session must already hold its refresh token, since that
// is saved and registered here. Members are read again after suspensions, so the AccountBackend
// has to outlive the task.
QCoro::Task<Result<AccountSession>> AccountBackend::opened(BackendClient client, QString accessToken,
                                                           AccountSession session,
                                                           int sessionLengthDays) const
{
    // Set before saving, so that the stored session holds both tokens.
    session.accessToken = accessToken;
    const AccountStore store = m_store;
    // The backend has accepted the sign-in by now, but without a stored session the action counts
    // as failed, and neither of the statements below is sent.
    QCoro::Task<Result<void>> saving = store.save(session);
    Result<void> saved = co_await std::move(saving);
    if (!saved)
        co_return saved.error();

    // One refresh token per user: a sign-in elsewhere replaces this one. A server that registered
    // it with the sign-in itself refuses this statement, which changes nothing then.
    const QString registration = QStringLiteral("UPSERT refresh_token SET user = $auth, token = ") +
                                 surrealString(session.refreshToken) +
                                 QStringLiteral(", revoked = false, expires_at = time::now() + ") +
                                 sessionDurationLiteral(sessionLengthDays) +
                                 QStringLiteral(", updated_at = time::now() WHERE user = $auth;");
    QCoro::Task<Result<SqlReply>> registering = client.sql(registration, accessToken);
    (void)co_await std::move(registering);

    const SharingKeyStore keys = m_sharingKeys;
    QCoro::Task<Result<SharingKeyPair>> making = keys.getOrCreateSharingKeyPair();
    Result<SharingKeyPair> pair = co_await std::move(making);
    // Only the pair's recipient is sent. Without a pair the step is skipped and the sign-in still
    // succeeds.
    if (pair) {
        const QString publish = QStringLiteral("UPDATE $auth SET share_pubkey = ") +
                                surrealString(pair->recipient) + QLatin1Char(';');
        QCoro::Task<Result<SqlReply>> publishing = client.sql(publish, accessToken);
        (void)co_await std::move(publishing);
    }
    co_return session;
}

QCoro::Task<Result<AccountSession>> AccountBackend::signIn(BackendClient client, QString email,
                                                           QString password, int sessionLengthDays) const
{
    AccountSession session;
    // Made before the call because the client sends it along with the credentials; the same token
    // then goes into the store through opened().
    session.refreshToken = newRefreshToken();
    QCoro::Task<Result<QString>> signing = client.signIn(email, password, session.refreshToken);
    Result<QString> token = co_await std::move(signing);
    if (!token)
        co_return token.error();
    // The trimmed form matters later: refreshAccessToken takes over stored tokens only when the
    // stored email equals the session's exactly.
    session.email = email.trimmed();
    // A starting value for whoever signs in; an admin's role arrives with refreshProfile.
    session.role = QStringLiteral("user");
    QCoro::Task<Result<AccountSession>> opening = opened(client, *token, session, sessionLengthDays);
    co_return co_await std::move(opening);
}

QCoro::Task<Result<AccountSession>> AccountBackend::signUp(BackendClient client, SignUpFields fields,
                                                           int sessionLengthDays) const
{
    AccountSession session;
    session.refreshToken = newRefreshToken();
    // The request and the session must carry the same token, or the stored one would be unknown to
    // the server. Here fields is this coroutine's own copy, so the caller's is left unchanged.
    fields.newRefreshToken = session.refreshToken;
    QCoro::Task<Result<QString>> signing = client.signUp(fields);
    Result<QString> token = co_await std::move(signing);
    if (!token)
        co_return token.error();
    session.email = fields.email.trimmed();
    session.firstName = fields.firstName.trimmed();
    session.lastName = fields.lastName.trimmed();
    session.phoneNumbers = fields.phoneNumbers;
    session.role = QStringLiteral("user");
    QCoro::Task<Result<AccountSession>> opening = opened(client, *token, session, sessionLengthDays);
    co_return co_await std::move(opening);
}

QCoro::Task<AccountSession> AccountBackend::refreshAccessToken(BackendClient client,
                                                               AccountSession session) const
{
    // Held until this coroutine ends, so loading, exchanging and saving form one turn. If two
    // callers both hold token A, the first stores B, and the second then loads B and presents that
    // instead of A.
    const AsyncMutex::Guard turn = co_await refreshTurns().lock();
    const AccountStore store = m_store;
    QCoro::Task<Result<std::optional<AccountSession>>> loading = store.load();
    const Result<std::optional<AccountSession>> stored = co_await std::move(loading);
    // Stored tokens are used only if loading worked, a session is there and it belongs to the same
    // email. Otherwise the session's own tokens are presented, so another account's tokens are not
    // mixed in.
    if (stored && *stored && (*stored)->email == session.email) {
        session.accessToken = (*stored)->accessToken;
        session.refreshToken = (*stored)->refreshToken;
    }
    const QString next = newRefreshToken();
    QCoro::Task<Result<QString>> refreshing = client.signInWithRefreshToken(session.refreshToken, next);
    Result<QString> token = co_await std::move(refreshing);
    // The return type has no room for an error, so callers go on with the old access token and
    // meet any problem in the reply to their own statement.
    if (!token)
        co_return session;
    // Only the tokens change. Names, phone numbers and role come from the session passed in, not
    // from the store, and the save below writes them back, so callers should pass their current
    // profile.
    AccountSession renewed = session;
    renewed.accessToken = *token;
    renewed.refreshToken = next;
    // The server holds the next token now, stored or not; a failed save shows at the next refresh.
    QCoro::Task<Result<void>> saving = store.save(renewed);
    (void)co_await std::move(saving);
    co_return renewed;
}

QCoro::Task<Result<void>> AccountBackend::endSession(BackendClient client, AccountSession session) const
{
    // Refreshing first brings in the latest refresh token, which the statement below has to match.
    // The session in the store is not cleared by this method.
    QCoro::Task<AccountSession> refreshing = refreshAccessToken(client, session);
    const AccountSession current = co_await std::move(refreshing);
    QCoro::Task<Result<SqlReply>> ending = client.sql(
        QStringLiteral("UPDATE refresh_token SET revoked = true, updated_at = time::now() WHERE user = "
                       "$auth AND token = ") +
            surrealString(current.refreshToken) + QStringLiteral(" RETURN revoked;"),
        current.accessToken);
    // An Auth error counts as success because the session is no longer accepted anyway. Other
    // failures, such as a lost connection, are returned, since the token may still be valid.
    const Result<SqlReply> ended = co_await std::move(ending);
    // No row: the token was replaced already (a sign-in elsewhere); refused: the session is over.
    if (ended || ended.error().kind == ErrorKind::Auth)
        co_return Result<void>();
    co_return ended.error();
}

QCoro::Task<Result<AccountSession>> AccountBackend::reopenWith(BackendClient client, AccountSession session,
                                                               QString password) const
{
    // Unlike signIn, this skips opened(): the new token goes to the server only with the sign-in
    // call, and the sharing key is not published again.
    const QString next = newRefreshToken();
    QCoro::Task<Result<QString>> signing = client.signIn(session.email, password, next);
    Result<QString> token = co_await std::move(signing);
    if (!token)
        co_return token.error();
    // Reached only after a successful sign-in, so a refused password leaves the stored session as
    // it was.
    session.accessToken = *token;
    session.refreshToken = next;
    const AccountStore store = m_store;
    QCoro::Task<Result<void>> saving = store.save(session);
    Result<void> saved = co_await std::move(saving);
    if (!saved)
        co_return saved.error();
    co_return session;
}

QCoro::Task<Result<AccountSession>> AccountBackend::refreshProfile(BackendClient client,
                                                                   AccountSession session) const
{
    QCoro::Task<AccountSession> refreshing = refreshAccessToken(client, session);
    session = co_await std::move(refreshing);
    QCoro::Task<Result<SqlReply>> reading = client.sql(
        QStringLiteral("SELECT first_name, last_name, phone_numbers, display_name, role FROM $auth;"),
        session.accessToken);
    Result<SqlReply> reply = co_await std::move(reading);
    if (!reply)
        co_return reply.error();
    const QList<BackendRow> rows = firstStatementRows(*reply);
    // With no row, an empty object stands in, so the reads below find no fields: the names and
    // phone numbers of the session stay, and the role becomes "user".
    const BackendRow row = rows.isEmpty() ? BackendRow::object() : rows.first();
    const QString first = rowText(row, "first_name").trimmed();
    const QString last = rowText(row, "last_name").trimmed();
    // A missing or null role means "user", even when the session said "admin". The session's role
    // survives only when the field is there but blank.
    const bool hasRole = row.contains("role") && !row["role"].is_null();
    const QString role = hasRole ? rowText(row, "role").trimmed() : QStringLiteral("user");
    QStringList phones;
    if (row.contains("phone_numbers") && row["phone_numbers"].is_array()) {
        for (const BackendJson& p : row["phone_numbers"]) {
            // An entry that is not a string is taken as its JSON text, so the number 5550100
            // becomes "5550100". Blank entries are dropped.
            const QString text = p.is_string() ? QString::fromStdString(p.get<std::string>()).trimmed()
                                               : QString::fromStdString(p.dump()).trimmed();
            if (!text.isEmpty())
                phones.append(text);
        }
    }
    session.firstName = trimmedOr(first, session.firstName);
    session.lastName = trimmedOr(last, session.lastName);
    // An empty list does not clear the session's numbers, in line with how blank names are
    // treated.
    if (!phones.isEmpty())
        session.phoneNumbers = phones;
    session.role = trimmedOr(role, session.role);
    const AccountStore store = m_store;
    QCoro::Task<Result<void>> saving = store.save(session);
    Result<void> saved = co_await std::move(saving);
    if (!saved)
        co_return saved.error();
    co_return session;
}

QCoro::Task<Result<AccountSession>> AccountBackend::updateProfile(BackendClient client,
                                                                  AccountSession session, QString firstName,
                                                                  QString lastName,
                                                                  QStringList phoneNumbers) const
{
    // The changes go into a copy, which is stored only after the backend took the statement, so a
    // refused edit leaves the store alone. If the save then fails, an error is returned although
    // the backend already has the new profile.
    AccountSession edited = session;
    edited.firstName = firstName.trimmed();
    edited.lastName = lastName.trimmed();
    edited.phoneNumbers = phoneNumbers;
    // The display name is computed from the edited session, so the new names must be assigned
    // before this statement is built.
    const QString statement = QStringLiteral("UPDATE $auth SET first_name = ") +
                              surrealString(edited.firstName) + QStringLiteral(", last_name = ") +
                              surrealString(edited.lastName) + QStringLiteral(", phone_numbers = ") +
                              surrealStringArray(phoneNumbers) + QStringLiteral(", display_name = ") +
                              surrealString(displayNameOf(edited)) +
                              QStringLiteral(", updated_at = time::now();");
    QCoro::Task<Result<SqlReply>> sending = client.sql(statement, session.accessToken);
    Result<SqlReply> reply = co_await std::move(sending);
    if (!reply)
        co_return reply.error();
    const AccountStore store = m_store;
    QCoro::Task<Result<void>> saving = store.save(edited);
    Result<void> saved = co_await std::move(saving);
    if (!saved)
        co_return saved.error();
    co_return edited;
}

QCoro::Task<Result<bool>> AccountBackend::changePassword(BackendClient client, QString accessToken,
                                                         QString currentPassword, QString newPassword) const
{
    // The WHERE clause makes checking and changing one step: with a wrong current password no
    // record matches and nothing is updated. The database does the hashing and comparing, so both
    // passwords are part of the statement text.
    const QString statement =
        QStringLiteral("UPDATE $auth SET pass_hash = crypto::argon2::generate(") +
        surrealString(newPassword) +
        // The server checks the current password itself too; it is never stored.
        QStringLiteral("), password_check = ") + surrealString(currentPassword) +
        QStringLiteral(", updated_at = time::now() WHERE crypto::argon2::compare(pass_hash, ") +
        surrealString(currentPassword) + QStringLiteral(");");
    QCoro::Task<Result<SqlReply>> sending = client.sql(statement, accessToken);
    Result<SqlReply> reply = co_await std::move(sending);
    if (!reply)
        co_return reply.error();
    // UPDATE returns the records it changed, so an empty list means the comparison failed. A
    // request that did not get through is an error instead, and callers can tell the two apart.
    co_return !firstStatementRows(*reply).isEmpty();
}

QCoro::Task<Result<bool>> AccountBackend::adminResetUserPassword(BackendClient client, QString accessToken,
                                                                 QString email, QString newPassword) const
{
    // No current password is involved; whether this user may change the record is for the server
    // to decide. The email is trimmed because the comparison is exact.
    const QString statement = QStringLiteral("UPDATE user SET pass_hash = crypto::argon2::generate(") +
                              surrealString(newPassword) +
                              QStringLiteral("), updated_at = time::now() WHERE email = ") +
                              surrealString(email.trimmed()) + QLatin1Char(';');
    QCoro::Task<Result<SqlReply>> sending = client.sql(statement, accessToken);
    Result<SqlReply> reply = co_await std::move(sending);
    if (!reply)
        co_return reply.error();
    co_return !firstStatementRows(*reply).isEmpty();
}

QCoro::Task<Result<bool>> AccountBackend::adminSetUserRole(BackendClient client, QString accessToken,
                                                           QString email, QString role) const
{
    const QString statement = QStringLiteral("UPDATE user SET role = ") + surrealString(role) +
                              QStringLiteral(", updated_at = time::now() WHERE email = ") +
                              surrealString(email.trimmed()) + QLatin1Char(';');
    QCoro::Task<Result<SqlReply>> sending = client.sql(statement, accessToken);
    Result<SqlReply> reply = co_await std::move(sending);
    if (!reply)
        co_return reply.error();
    // The server may leave a field it does not let this user change as it was and still return
    // the record: only a record that now has the role counts.
    const QList<BackendRow> rows = firstStatementRows(*reply);
    // Asking for "admin" and getting back a record with "user" gives false, and so does an unknown
    // email, as there are no rows to test. The comparison is case-sensitive, so role must be
    // spelled the way the server stores it.
    const bool changed = std::any_of(rows.cbegin(), rows.cend(),
                                     [&](const BackendRow& row) { return rowText(row, "role") == role; });
    co_return changed;
}

} // namespace velkor
