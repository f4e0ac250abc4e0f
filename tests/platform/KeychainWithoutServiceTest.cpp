#include <gtest/gtest.h>

#include "platform/KeychainSecureStore.h"
#include "support/TestSupport.h"

namespace velkor {
namespace {

using test::await;

// No session bus, so no Secret Service: every call fails, and nothing falls back to a file.
TEST(KeychainSecureStore, FailsWithoutASecretService)
{
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DISPLAY");
    KeychainSecureStore store;
    EXPECT_FALSE(await(store.write(QStringLiteral("k"), QStringLiteral("secret"))).ok());
    const Result<std::optional<QString>> read = await(store.read(QStringLiteral("k")));
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().kind, ErrorKind::Io);
    EXPECT_FALSE(await(store.remove(QStringLiteral("k"))).ok());
}

} // namespace
} // namespace velkor
