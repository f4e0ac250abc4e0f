/*
 * Drives the store through write, read and remove against a live keychain, waiting for each call
 * with await before starting the next. The first test follows one key from absent through several
 * overwrites to removed. The second shows that entries are told apart by both key and service
 * name.
 */
#include <gtest/gtest.h>

#include "platform/KeychainSecureStore.h"
#include "support/TestSupport.h"

namespace velkor {
namespace {

using test::await;

// Runs against the Secret Service that with-secret-service.sh starts for this test.
TEST(KeychainSecureStore, WritesReadsAndRemovesTexts)
{
    KeychainSecureStore store;
    const QString key = QStringLiteral("velkor.master_key_v1");
    Result<std::optional<QString>> absent = await(store.read(key));
    ASSERT_TRUE(absent.ok()) << absent.error().message.toStdString();
    EXPECT_FALSE(absent->has_value());

    // Plain ASCII, then two-byte and four-byte UTF-8 characters beside separators and quotes, then
    // a long text.
    const QString values[] = {QStringLiteral("first"),
                              QString::fromUtf8("p\xc3\xa4ss w\xc3\xb6rd \xf0\x9f\x94\x91 | ;'\""),
                              QStringLiteral("x").repeated(4096)};
    for (const QString& value : values) {
        ASSERT_TRUE(await(store.write(key, value)).ok());
        // A fresh store does the reading, so the value has to come from the service, not from
        // state kept in the writing object.
        EXPECT_EQ(await(KeychainSecureStore().read(key))->value_or(QString()), value);
    }
    ASSERT_TRUE(await(store.remove(key)).ok());
    EXPECT_FALSE(await(store.read(key))->has_value());
    EXPECT_TRUE(await(store.remove(key)).ok()) << "removing an absent key is fine";
}

TEST(KeychainSecureStore, KeysAndServicesAreSeparate)
{
    KeychainSecureStore velkor;
    KeychainSecureStore other(QStringLiteral("VelkorOther"));
    ASSERT_TRUE(await(velkor.write(QStringLiteral("a"), QStringLiteral("1"))).ok());
    ASSERT_TRUE(await(velkor.write(QStringLiteral("b"), QStringLiteral("2"))).ok());
    // The same key under another service name must leave the stored "1" alone.
    ASSERT_TRUE(await(other.write(QStringLiteral("a"), QStringLiteral("other"))).ok());
    EXPECT_EQ(await(velkor.read(QStringLiteral("a")))->value_or(QString()), QStringLiteral("1"));
    EXPECT_EQ(await(velkor.read(QStringLiteral("b")))->value_or(QString()), QStringLiteral("2"));
    EXPECT_EQ(await(other.read(QStringLiteral("a")))->value_or(QString()), QStringLiteral("other"));
    EXPECT_FALSE(await(other.read(QStringLiteral("b")))->has_value());
}

} // namespace
} // namespace velkor
