#include "core/storage/MasterKeyChange.h"
#include "StorageFixture.h"
#include "VaultSecretList.h"
#include "core/storage/StorageKeys.h"
#include "core/storage/VaultCrypto.h"

namespace velkor {
namespace {

using test::await;
using test::host;
using test::sshKey;
using test::touches;
using test::tunnel;
using Op = MemorySecureStore::Operation;

class MasterKeyChangeTest : public test::StorageFixture
{
protected:
    MasterKeyChange change() { return MasterKeyChange(prefs(), secure); }

    // A vault with a plain secret of every kind, saved under the current key (if any).
    void saveVault()
    {
        ASSERT_TRUE(await(hosts().saveHosts({host(QStringLiteral("h1"), QStringLiteral("pw1")),
                                             host(QStringLiteral("h2"), QString())}))
                        .ok());
        ASSERT_TRUE(await(sshKeys().saveKeys(
                              {sshKey(QStringLiteral("k1"), QStringLiteral("PEM"), QStringLiteral("pp"))}))
                        .ok());
        ASSERT_TRUE(
            await(tunnels().saveTunnels({tunnel(QStringLiteral("t1"), QStringLiteral("[Interface]"))})).ok());
    }

    // Every stored secret as it is on disk, empty ones left out.
    QStringList storedSecrets()
    {
        QStringList out = await(test::vaultSecrets(prefs(), settings(), false)).value();
        out.removeAll(QString());
        return out;
    }
    int openedBy(const QString& key) { return test::openedBy(storedSecrets(), key); }
    // The plain vault as the stores load it now.
    QStringList loadedSecrets() { return await(test::vaultSecrets(prefs(), settings(), true)).value(); }

    QStringList plainVault() const
    {
        return {QStringLiteral("pw1"), QString(), QStringLiteral("PEM"), QStringLiteral("pp"),
                QStringLiteral("[Interface]")};
    }
    std::optional<QString> storedKey() { return secure.values().value(keys::masterKeySecure()); }
    bool previousKept() { return secure.values().contains(keys::previousMasterKeySecure()); }
};

TEST_F(MasterKeyChangeTest, SettingThenChangingReencryptsEverySecret)
{
    saveVault();
    Result<MasterKeyChangeResult> first = await(change().run(QStringLiteral("  first key ")));
    ASSERT_TRUE(first.ok()) << first.error().message.toStdString();
    EXPECT_EQ(first->masterKey, QStringLiteral("first key"));
    EXPECT_EQ(first->logMessage(), QStringLiteral("Master key set: stored secrets will now be encrypted."));
    EXPECT_EQ(storedKey(), std::optional(QStringLiteral("first key")));
    EXPECT_EQ(openedBy(QStringLiteral("first key")), 4) << "every non-empty secret is encrypted";
    EXPECT_EQ(first->hosts.value(0).password(), QStringLiteral("pw1"));
    EXPECT_EQ(first->sshKeys.value(0).privateKeyPem(), QStringLiteral("PEM"));
    EXPECT_EQ(first->tunnels.value(0).configText(), QStringLiteral("[Interface]"));

    Result<MasterKeyChangeResult> second = await(change().run(QStringLiteral("second")));
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second->logMessage(), QStringLiteral("Master key updated: stored secrets were re-encrypted."));
    EXPECT_EQ(second->hosts.value(0).password(), QStringLiteral("pw1")) << "the state gets the plain secrets";
    EXPECT_EQ(openedBy(QStringLiteral("second")), 4);
    EXPECT_EQ(openedBy(QStringLiteral("first key")), 0);
    EXPECT_FALSE(previousKept());
    reopen();
    EXPECT_EQ(loadedSecrets(), plainVault());
}

TEST_F(MasterKeyChangeTest, ASecretTheOldKeyCannotOpenSurvivesUnchanged)
{
    setMasterKey(QStringLiteral("old"));
    const QString foreign =
        await(VaultCrypto::encryptSecret(QStringLiteral("lost key"), QStringLiteral("x"))).value();
    ASSERT_TRUE(await(hosts().saveHosts({host(QStringLiteral("h1"), QStringLiteral("pw")),
                                         host(QStringLiteral("h2"), foreign)}))
                    .ok());
    Result<MasterKeyChangeResult> changed = await(change().run(QStringLiteral("new")));
    ASSERT_TRUE(changed.ok());
    EXPECT_EQ(changed->hosts.value(1).password(), foreign);
    EXPECT_EQ(await(hosts().loadHostsRaw()).value()[1].password(), foreign);
    ASSERT_TRUE(await(hosts().saveHosts(changed->hosts)).ok());
    EXPECT_EQ(await(hosts().loadHostsRaw()).value()[1].password(), foreign) << "later saves keep it as well";
}

// Every way the change can be refused or fail before its list write leaves the vault as it was.
TEST_F(MasterKeyChangeTest, RefusalsChangeNothing)
{
    struct Case
    {
        const char* name;
        QString newKey;
        MemorySecureStore::FailurePolicy secureFails;
        ErrorKind kind;
    };
    const Case cases[] = {
        {"blank key", QStringLiteral(" \t "), {}, ErrorKind::State},
        {"new key refused", QStringLiteral("new"),
         [](Op op, const QString& key) { return op == Op::Write && key == keys::masterKeySecure(); },
         ErrorKind::Io},
        {"old key cannot be kept", QStringLiteral("new"),
         [](Op op, const QString& key) { return op == Op::Write && key == keys::previousMasterKeySecure(); },
         ErrorKind::Io},
        {"key unreadable", QStringLiteral("new"), [](Op op, const QString&) { return op == Op::Read; },
         ErrorKind::Io},
    };
    setMasterKey(QStringLiteral("old"));
    saveVault();
    const QStringList before = storedSecrets();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        secure.setFailurePolicy(c.secureFails);
        Result<MasterKeyChangeResult> changed = await(change().run(c.newKey));
        secure.setFailurePolicy({});
        ASSERT_FALSE(changed.ok());
        EXPECT_EQ(changed.error().kind, c.kind);
        EXPECT_EQ(storedSecrets(), before);
        EXPECT_EQ(storedKey(), std::optional(QStringLiteral("old")));
        EXPECT_FALSE(previousKept());
    }
    EXPECT_EQ(await(change().run(QStringLiteral(""))).error().message,
              QStringLiteral("The master key cannot be blank."));
}

TEST_F(MasterKeyChangeTest, FailedListWritePutsTheOldKeyBack)
{
    setMasterKey(QStringLiteral("old"));
    saveVault();
    const QStringList before = storedSecrets();
    faulty->failWhen([](const QList<PreferenceChange>& c) { return touches(c, keys::vaultHosts()); });
    Result<MasterKeyChangeResult> changed = await(change().run(QStringLiteral("new")));
    faulty->failWhen({});
    ASSERT_FALSE(changed.ok());
    EXPECT_EQ(storedKey(), std::optional(QStringLiteral("old")));
    EXPECT_FALSE(previousKept());
    EXPECT_EQ(storedSecrets(), before) << "the three lists are written together or not at all";
    EXPECT_EQ(loadedSecrets(), plainVault());
}

// The list write fails and the secure store goes away before the old key is back: the vault
// stays readable through the kept key, and the next start finishes the change.
TEST_F(MasterKeyChangeTest, DoubleFailureStaysReadableAndIsFinishedLater)
{
    setMasterKey(QStringLiteral("old"));
    saveVault();
    faulty->failWhen([this](const QList<PreferenceChange>& c) {
        // The disk fills up just as the keychain stops taking writes.
        secure.setFailurePolicy([](Op op, const QString&) { return op != Op::Read; });
        return touches(c, keys::vaultHosts());
    });
    ASSERT_FALSE(await(change().run(QStringLiteral("new"))).ok());
    faulty->failWhen({});
    secure.setFailurePolicy({});
    EXPECT_EQ(storedKey(), std::optional(QStringLiteral("new")));
    EXPECT_TRUE(previousKept());
    EXPECT_EQ(loadedSecrets(), plainVault()) << "loads open what is still under the old key";

    reopen();
    EXPECT_EQ(await(change().finishInterrupted()).value(), true);
    EXPECT_FALSE(previousKept());
    EXPECT_EQ(openedBy(QStringLiteral("new")), 4);
    EXPECT_EQ(loadedSecrets(), plainVault());
    EXPECT_EQ(await(change().finishInterrupted()).value(), false) << "nothing left to finish";
}

// A crash between writing the new key and writing the lists (the state set up by hand).
TEST_F(MasterKeyChangeTest, ChangeCutOffByACrashIsCompletedByTheNextChange)
{
    setMasterKey(QStringLiteral("old"));
    saveVault();
    secure.values().insert(keys::previousMasterKeySecure(), QStringLiteral("old"));
    setMasterKey(QStringLiteral("new"));
    reopen();
    EXPECT_EQ(loadedSecrets(), plainVault());

    Result<MasterKeyChangeResult> third = await(change().run(QStringLiteral("third")));
    ASSERT_TRUE(third.ok());
    EXPECT_TRUE(third->hadMasterKey);
    EXPECT_EQ(third->hosts.value(0).password(), QStringLiteral("pw1"));
    EXPECT_EQ(openedBy(QStringLiteral("third")), 4);
    EXPECT_FALSE(previousKept());
}

// Without a master key the vault key seals everything; setting a key re-seals under it, and removing
// it seals under the vault key again, with a failed list write putting the master key back.
TEST_F(MasterKeyChangeTest, RemovingTheKeySealsUnderTheVaultKeyAgain)
{
    saveVault();
    const QString vaultKey = secure.values().value(keys::vaultKeySecure());
    ASSERT_FALSE(vaultKey.isEmpty());
    EXPECT_EQ(openedBy(vaultKey), 4);
    EXPECT_EQ(await(change().remove()).error().message, QStringLiteral("No master key is set."));

    ASSERT_TRUE(await(change().run(QStringLiteral("mk"))).ok());
    EXPECT_EQ(openedBy(QStringLiteral("mk")), 4);
    EXPECT_EQ(openedBy(vaultKey), 0);

    faulty->failWhen([](const QList<PreferenceChange>& c) { return touches(c, keys::vaultHosts()); });
    EXPECT_FALSE(await(change().remove()).ok());
    faulty->failWhen({});
    EXPECT_EQ(storedKey(), std::optional(QStringLiteral("mk")));
    EXPECT_EQ(openedBy(QStringLiteral("mk")), 4);
    EXPECT_FALSE(previousKept());

    Result<MasterKeyChangeResult> removed = await(change().remove());
    ASSERT_TRUE(removed.ok()) << removed.error().message.toStdString();
    EXPECT_TRUE(removed->removed);
    EXPECT_EQ(removed->hosts.value(0).password(), QStringLiteral("pw1"));
    EXPECT_FALSE(secure.values().contains(keys::masterKeySecure()));
    EXPECT_FALSE(previousKept());
    EXPECT_EQ(secure.values().value(keys::vaultKeySecure()), vaultKey);
    EXPECT_EQ(openedBy(vaultKey), 4);
    EXPECT_EQ(openedBy(QStringLiteral("mk")), 0);
    reopen();
    EXPECT_EQ(loadedSecrets(), plainVault());
}

} // namespace
} // namespace velkor
