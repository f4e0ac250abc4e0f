/*
 * Checks what is kept of an account between runs and how it is read back. AccountStore splits a
 * session over two stores, the tokens in the secure one and the rest in the preferences, so the
 * tests write through one side and look directly into both. SharingKeyStore keeps its key pair in
 * the same kind of secure store and needs an opened NativeLib to make one. Failure policies on the
 * in-memory secure store stand for a system store that refuses, which must stay distinct from
 * holding no account.
 */
#include <gtest/gtest.h>

#include "cloud/AccountStore.h"
#include "cloud/SharingKeyStore.h"
#include "native/NativeLib.h"
#include "platform/MemorySecureStore.h"
#include "support/MemoryPreferencesStore.h"
#include "support/TestSupport.h"

namespace velkor {
namespace {

using test::await;

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// store is built from the two stores before it, so it has to stay declared after them. Each test
// gets a new fixture and so starts with both stores empty.
class AccountStoreTest : public ::testing::Test
{
protected:
    test::MemoryPreferencesStore preferences;
    MemorySecureStore secure;
    AccountStore store{preferences, secure};
};

TEST_F(AccountStoreTest, SavedSessionLoadsBackTrimmedWithBlanksDropped)
{
    AccountSession session;
    session.accessToken = s(" access ");
    session.refreshToken = s("refresh");
    session.email = s("  ada@example.org ");
    session.firstName = s(" Ada ");
    session.lastName = s(" Lovelace");
    session.phoneNumbers = {s(" +44 1 "), s(""), s("   ")};
    session.role = s("  ");
    ASSERT_TRUE(await(store.save(session)).ok());

    // The key is spelled out here instead of taken from accessTokenKey, so a changed key, which
    // would lose sessions saved earlier, fails this test.
    EXPECT_EQ(secure.values().value(s("velkor.account_access_token_v1")), s(" access "));
    EXPECT_EQ(preferences.text(s("velkor.account_role_v1")), s("user"));
    // The session was given no display name, so this one was joined from the trimmed first and
    // last names.
    EXPECT_EQ(preferences.text(s("velkor.account_display_name_v1")), s("Ada Lovelace"));
    const std::optional<AccountSession> loaded = await(store.load()).value();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->accessToken, s(" access ")) << "tokens are kept as stored";
    EXPECT_EQ(loaded->email, s("ada@example.org"));
    EXPECT_EQ(loaded->firstName, s("Ada"));
    EXPECT_EQ(loaded->lastName, s("Lovelace"));
    EXPECT_EQ(loaded->phoneNumbers, QStringList{s("+44 1")});
    EXPECT_EQ(loaded->role, s("user"));
}

TEST_F(AccountStoreTest, LoadNeedsBothTokensAndAnEmailAndFallsBackForTheRest)
{
    struct Case
    {
        const char* name;
        const char* access;
        const char* refresh;
        const char* email;
        bool loads;
    };
    // A null pointer means the key is not stored at all, while "  " is stored but blank. Both must
    // count as missing.
    const Case cases[] = {
        {"complete", "a", "r", "e@x", true},
        {"no access token", nullptr, "r", "e@x", false},
        {"blank refresh token", "a", "  ", "e@x", false},
        {"blank email", "a", "r", " ", false},
        {"no email", "a", "r", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so a token left from the complete case would let the next
        // one load.
        secure.values().clear();
        preferences.values().clear();
        if (c.access)
            secure.values().insert(AccountStore::accessTokenKey(), s(c.access));
        if (c.refresh)
            secure.values().insert(AccountStore::refreshTokenKey(), s(c.refresh));
        if (c.email)
            preferences.setText(AccountStore::emailKey(), s(c.email));
        // Only a display name: it stands in for the first name.
        preferences.setText(AccountStore::displayNameKey(), s("Grace Hopper"));
        const std::optional<AccountSession> loaded = await(store.load()).value();
        ASSERT_EQ(loaded.has_value(), c.loads);
        if (loaded) {
            EXPECT_EQ(loaded->firstName, s("Grace Hopper"));
            // The display name is not split: "Grace Hopper" goes whole into the first name and the
            // surname stays empty.
            EXPECT_EQ(loaded->lastName, QString());
            EXPECT_TRUE(loaded->phoneNumbers.isEmpty());
            EXPECT_EQ(loaded->role, s("user"));
        }
    }
}

TEST_F(AccountStoreTest, ClearForgetsEverythingEvenWhenTokenDeletesFail)
{
    AccountSession session;
    session.accessToken = s("a");
    session.refreshToken = s("r");
    session.email = s("e@x");
    session.firstName = s("F");
    ASSERT_TRUE(await(store.save(session)).ok());
    // Only removals fail from here on, so both tokens stay in the secure store through the clear.
    secure.setFailurePolicy([](MemorySecureStore::Operation op, const QString&) {
        return op == MemorySecureStore::Operation::Remove;
    });
    ASSERT_TRUE(await(store.clear()).ok());
    secure.setFailurePolicy({});
    for (const QString& key :
         {AccountStore::emailKey(), AccountStore::displayNameKey(), AccountStore::firstNameKey(),
          AccountStore::lastNameKey(), AccountStore::phoneNumbersKey(), AccountStore::roleKey()})
        EXPECT_FALSE(preferences.values().contains(key)) << key.toStdString();
    // The tokens are still there, but load also needs an email and that is gone from the
    // preferences, so the account counts as signed out.
    EXPECT_FALSE(await(store.load()).value().has_value());

    // A secure store that cannot answer is a failure, not "signed out".
    secure.setFailurePolicy([](MemorySecureStore::Operation op, const QString&) {
        return op == MemorySecureStore::Operation::Read;
    });
    // Signed out is a success holding an empty optional, as above. A read that fails has to be an
    // error, or a caller would take a locked store for a missing account.
    EXPECT_FALSE(await(store.load()).ok());
}

TEST_F(AccountStoreTest, SharingKeyIsMadeOnceAndAPartialPairIsReplaced)
{
    NativeLib native;
    ASSERT_TRUE(native.init().ok()) << "the native library is built beside the tests";
    const SharingKeyStore keys(secure, native);
    // Half a pair, a recipient without its identity, is of no use, so the call below must make
    // both halves anew instead of keeping this one.
    secure.values().insert(SharingKeyStore::recipientKey(), s("orphan recipient"));
    const Result<SharingKeyPair> first = await(keys.getOrCreateSharingKeyPair());
    ASSERT_TRUE(first.ok()) << first.error().message.toStdString();
    EXPECT_NE(first->recipient, s("orphan recipient"));
    EXPECT_FALSE(first->identity.isEmpty());
    EXPECT_NE(first->recipient, first->identity);
    EXPECT_EQ(secure.values().value(SharingKeyStore::identityKey()), first->identity);
    // The second call finds the complete pair and returns it unchanged. A new pair on each call
    // would no longer match a public half published earlier.
    const Result<SharingKeyPair> second = await(keys.getOrCreateSharingKeyPair());
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second->recipient, first->recipient);
    EXPECT_EQ(second->identity, first->identity);

    // Before the library is opened, nothing is made or stored.
    NativeLib closed;
    MemorySecureStore empty;
    // closed had no init call, so making a key has to fail, and the secure store must be left
    // without even half a pair.
    const Result<SharingKeyPair> none = await(SharingKeyStore(empty, closed).getOrCreateSharingKeyPair());
    EXPECT_FALSE(none.ok());
    EXPECT_TRUE(empty.values().isEmpty());
}

} // namespace
} // namespace velkor
