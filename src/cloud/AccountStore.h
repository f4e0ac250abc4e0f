#pragma once

#include <optional>

#include <qcorotask.h>

#include "cloud/AccountSession.h"
#include "core/Result.h"

namespace velkor {

class PreferencesStore;
class SecureStore;

// The signed-in account between runs: the two tokens in the secure store, the profile in the
// preferences. Holds nothing itself; every call reads the stores anew.
class AccountStore
{
public:
    AccountStore(PreferencesStore& preferences, SecureStore& secureStore);

    // None unless both tokens and the email are there and not blank.
    QCoro::Task<Result<std::optional<AccountSession>>> load() const;
    QCoro::Task<Result<void>> save(AccountSession session) const;
    // Token deletes that fail are ignored, so a local sign-out always forgets the profile.
    QCoro::Task<Result<void>> clear() const;

    static QString accessTokenKey();
    static QString refreshTokenKey();
    static QString emailKey();
    static QString firstNameKey();
    static QString lastNameKey();
    static QString phoneNumbersKey();
    static QString roleKey();
    static QString displayNameKey();

private:
    PreferencesStore& m_preferences;
    SecureStore& m_secureStore;
};

} // namespace velkor
