/*
 * Checks masterKeyOpensStoredSecrets against the host and SSH key stores of the fixture. A key
 * passes when it decrypts the sealed values found there, and a wrong key gives an ok result
 * holding false. A list that cannot be parsed gives an error instead.
 */
#include "StorageFixture.h"

#include "core/storage/MasterKeyCheck.h"
#include "core/storage/VaultCrypto.h"

namespace velkor::test {

class MasterKeyCheck : public StorageFixture
{
};

TEST_F(MasterKeyCheck, AcceptsAFreshVaultAndOnlyTheKeyThatOpensEverySecret)
{
    EXPECT_TRUE(await(masterKeyOpensStoredSecrets(hosts(), sshKeys(), QStringLiteral("any"))).value());

    // Stored from another device under its key: one host password and one key passphrase.
    const QString other = QStringLiteral("device key");
    const QString password = await(VaultCrypto::encryptSecret(other, QStringLiteral("pw"))).value();
    const QString passphrase = await(VaultCrypto::encryptSecret(other, QStringLiteral("pp"))).value();
    // The password of h2 is not sealed, so the true result below also shows that plain values do
    // not count against a key.
    ASSERT_TRUE(await(hosts().saveHosts({host(QStringLiteral("h1"), password),
                                         host(QStringLiteral("h2"), QStringLiteral("plain"))}))
                    .ok());
    ASSERT_TRUE(
        await(sshKeys().saveKeys({sshKey(QStringLiteral("k"), QStringLiteral("plain pem"), passphrase)}))
            .ok());

    EXPECT_TRUE(await(masterKeyOpensStoredSecrets(hosts(), sshKeys(), other)).value());
    EXPECT_FALSE(await(masterKeyOpensStoredSecrets(hosts(), sshKeys(), QStringLiteral("typo"))).value());
}

TEST_F(MasterKeyCheck, FailsWhenTheStoredListCannotBeRead)
{
    // Cut-off JSON makes the parse fail.
    setText(QStringLiteral("vault_hosts_v1"), QStringLiteral("[{\"id\":"));
    EXPECT_FALSE(await(masterKeyOpensStoredSecrets(hosts(), sshKeys(), QStringLiteral("k"))).ok());
}

} // namespace velkor::test
