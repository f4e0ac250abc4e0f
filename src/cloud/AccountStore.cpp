/*
 * Keeps a session as eight separate values, two tokens in the secure store and six profile values
 * in the preferences, and puts them together again on load. The first failed read or write ends
 * load or save with that error. Missing values are no failure: without a token or the email nobody
 * is signed in, and the other values get defaults. The key functions give load, save and clear the
 * same names.
 */
#include "cloud/AccountStore.h"

#include "platform/PreferencesStore.h"
#include "platform/SecureStore.h"

namespace velkor {

AccountStore::AccountStore(PreferencesStore& preferences, SecureStore& secureStore)
    : m_preferences(preferences), m_secureStore(secureStore)
{}

QString AccountStore::accessTokenKey()
{
    // A changed key text would make sessions stored by an earlier run look missing.
    return QStringLiteral("velkor.account_access_token_v1");
}
QString AccountStore::refreshTokenKey()
{
    return QStringLiteral("velkor.account_refresh_token_v1");
}
QString AccountStore::emailKey()
{
    return QStringLiteral("velkor.account_email_v1");
}
QString AccountStore::firstNameKey()
{
    return QStringLiteral("velkor.account_first_name_v1");
}
QString AccountStore::lastNameKey()
{
    return QStringLiteral("velkor.account_last_name_v1");
}
QString AccountStore::phoneNumbersKey()
{
    return QStringLiteral("velkor.account_phone_numbers_v1");
}
QString AccountStore::roleKey()
{
    return QStringLiteral("velkor.account_role_v1");
}
QString AccountStore::displayNameKey()
{
    return QStringLiteral("velkor.account_display_name_v1");
}

QCoro::Task<Result<std::optional<AccountSession>>> AccountStore::load() const
{
    // The coroutine keeps its own references to the stores, so after its first suspension it no
    // longer reads the AccountStore object.
    SecureStore& secure = m_secureStore;
    PreferencesStore& prefs = m_preferences;
    // Each read has two layers: the outer Result fails when the store does, and the inner optional
    // is empty when the key has no value.
    Result<std::optional<QString>> access = co_await secure.read(accessTokenKey());
    if (!access)
        co_return access.error();
    Result<std::optional<QString>> refresh = co_await secure.read(refreshTokenKey());
    if (!refresh)
        co_return refresh.error();
    Result<std::optional<QString>> email = co_await prefs.readText(emailKey());
    if (!email)
        co_return email.error();
    Result<std::optional<QString>> displayName = co_await prefs.readText(displayNameKey());
    if (!displayName)
        co_return displayName.error();
    Result<std::optional<QString>> firstName = co_await prefs.readText(firstNameKey());
    if (!firstName)
        co_return firstName.error();
    Result<std::optional<QString>> lastName = co_await prefs.readText(lastNameKey());
    if (!lastName)
        co_return lastName.error();
    Result<std::optional<QStringList>> phones = co_await prefs.readTextList(phoneNumbersKey());
    if (!phones)
        co_return phones.error();
    Result<std::optional<QString>> role = co_await prefs.readText(roleKey());
    if (!role)
        co_return role.error();

    const auto blank = [](const std::optional<QString>& v) { return !v || v->trimmed().isEmpty(); };
    // Tested after all the reads, so a failing profile read is an error even when no token is
    // stored. Passing this test also means that the double dereferences below reach a value.
    if (blank(*access) || blank(*refresh) || blank(*email))
        co_return std::optional<AccountSession>();
    AccountSession session;
    session.accessToken = **access;
    session.refreshToken = **refresh;
    session.email = **email;
    session.displayName = displayName->value_or(QString());
    const QString first = firstName->value_or(QString());
    // With no first name and the display name "Ann Lee", the first name becomes "Ann Lee" and the
    // last name stays as stored.
    session.firstName = !first.isEmpty() ? first : session.displayName;
    session.lastName = lastName->value_or(QString());
    session.phoneNumbers = phones->value_or(QStringList());
    session.role = role->value_or(QStringLiteral("user"));
    co_return std::optional(session);
}

// The session is taken by value because the coroutine reads it again after suspending, when a
// caller's temporary could be gone.
QCoro::Task<Result<void>> AccountStore::save(AccountSession session) const
{
    SecureStore& secure = m_secureStore;
    PreferencesStore& prefs = m_preferences;
    // The tokens go first, and a failure here returns before the profile is touched.
    Result<void> written = co_await secure.write(accessTokenKey(), session.accessToken);
    if (!written)
        co_return written;
    written = co_await secure.write(refreshTokenKey(), session.refreshToken);
    if (!written)
        co_return written;
    // Numbers are trimmed and blank ones dropped: " 12 ", "" and "34" are stored as "12" and "34".
    QStringList phones;
    for (const QString& p : std::as_const(session.phoneNumbers)) {
        if (!p.trimmed().isEmpty())
            phones.append(p.trimmed());
    }
    QString role = session.role.trimmed();
    if (role.isEmpty())
        role = QStringLiteral("user");
    // One batch: the profile is stored whole or not at all.
    QList<PreferenceChange> changes{
        PreferenceChange::set(emailKey(), session.email.trimmed()),
        PreferenceChange::set(firstNameKey(), session.firstName.trimmed()),
        PreferenceChange::set(lastNameKey(), session.lastName.trimmed()),
        PreferenceChange::set(phoneNumbersKey(), phones),
        PreferenceChange::set(roleKey(), role),
        PreferenceChange::set(displayNameKey(), displayNameOf(session).trimmed()),
    };
    // The display name in the batch is built from the first and last name; the session's own
    // displayName is not written.
    co_return co_await prefs.apply(std::move(changes));
}

QCoro::Task<Result<void>> AccountStore::clear() const
{
    SecureStore& secure = m_secureStore;
    PreferencesStore& prefs = m_preferences;
    (void)co_await secure.remove(accessTokenKey());
    (void)co_await secure.remove(refreshTokenKey());
    QList<PreferenceChange> changes{
        PreferenceChange::remove(emailKey()),        PreferenceChange::remove(displayNameKey()),
        PreferenceChange::remove(firstNameKey()),    PreferenceChange::remove(lastNameKey()),
        PreferenceChange::remove(phoneNumbersKey()), PreferenceChange::remove(roleKey()),
    };
    // The result comes from this batch alone. If a token delete failed, the email is still removed
    // here, and load then finds nobody signed in because it needs all three.
    co_return co_await prefs.apply(std::move(changes));
}

} // namespace velkor
