/*
 * Exercises the key a user types for one run, held in RunMasterKey, and how the host, SSH key and
 * tunnel stores seal with it when the secure store refuses. A save travels from a store through
 * SettingsStore to the callbacks set in restartRun, which answer from scripted fields and count
 * their calls. The store helpers build a new object on each call, so what lasts between calls is
 * the preferences, the secure store and the run holder. A next start is played by reopen followed
 * by restartRun.
 */
#include <QFile>
#include <qcorotimer.h>

#include "StorageFixture.h"
#include "core/storage/MasterKeyCheck.h"
#include "core/storage/RunMasterKey.h"
#include "core/storage/StorageKeys.h"
#include "core/storage/VaultCrypto.h"

namespace velkor {
namespace {

using test::await;
using test::host;
using test::sshKey;
using test::tunnel;

// The stores as the app has them, with the run's typed key, over a secure store that may not answer.
class RunMasterKeyStores : public test::StorageFixture
{
protected:
    RunMasterKeyStores() { restartRun(); }

    // A new run: a new typed-key holder with its questions counted and answered from the script.
    void restartRun()
    {
        run = std::make_shared<RunMasterKey>();
        // The scripted answers, refusedOpeningKeys and lastCause are left as they are, so a test
        // that restarts sets the answers for its second run itself.
        newKeyAsks = 0;
        openingAsks = 0;
        notices = 0;
        run->setNotice([this](const Error&) { ++notices; });
        run->setAskNewKey([this](const Error& cause) -> QCoro::Task<std::optional<QString>> {
            ++newKeyAsks;
            lastCause = cause.message;
            // Gives way once, as a dialog does, so that saves may meet while it is open.
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            // Read after the wait, so the answer is whatever the field holds when the question
            // closes; nullopt stands for a cancelled one.
            co_return typedNewKey;
        });
        // Tries the scripted keys in order and returns the first that the given check accepts.
        // With "wrong key" then "run key" it counts one refusal and returns the second; when the
        // list runs out the answer is nullopt.
        run->setAskOpeningKey([this](RunMasterKey::Opens opens) -> QCoro::Task<std::optional<QString>> {
            ++openingAsks;
            for (const QString& typed : typedOpeningKeys) {
                if (co_await opens(typed))
                    co_return typed;
                ++refusedOpeningKeys;
            }
            co_return std::nullopt;
        });
    }
    void noKeychain()
    {
        // The policy ignores operation and key and answers true, so reads fail as well as writes.
        secure.setFailurePolicy([](auto, const QString&) { return true; });
    }
    // The third argument is the path by which a save reaches the callbacks of the current run.
    SettingsStore runSettings() { return SettingsStore(prefs(), secure, run); }
    HostStore runHosts() { return HostStore(prefs(), runSettings()); }
    SshKeyStore runKeys() { return SshKeyStore(prefs(), runSettings()); }
    VpnTunnelStore runTunnels() { return VpnTunnelStore(prefs(), runSettings()); }
    // The preferences file as it is on disk.
    QByteArray fileBytes()
    {
        // Writes may still be waiting in memory; without the flush, the searches for secrets would
        // look at an older file.
        file->flushNow();
        QFile f(dir.filePath(JsonPreferencesStore::fileName()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    std::shared_ptr<RunMasterKey> run;
    std::optional<QString> typedNewKey;
    QStringList typedOpeningKeys;
    int newKeyAsks = 0;
    int openingAsks = 0;
    // Counts typed keys that the check turned down, not questions: one question may add several.
    int refusedOpeningKeys = 0;
    int notices = 0;
    QString lastCause;
};

TEST_F(RunMasterKeyStores, WithoutAKeychainTheFirstSaveAsksOnceAndSealsUnderTheTypedKey)
{
    noKeychain();
    // The outer blanks show that the key is trimmed before it is held: the test expects "run key"
    // below and decrypts with that text.
    typedNewKey = QStringLiteral("  run key  ");
    // Two saves at once: one question between them.
    QCoro::Task<Result<void>> hostsSaved =
        runHosts().saveHosts({host(QStringLiteral("h1"), QStringLiteral("pw-one"))});
    // Both saves are started before either is awaited. A QCoro task runs at once up to its first
    // suspension, so the second save can arrive while the question of the first is still open.
    QCoro::Task<Result<void>> keysSaved = runKeys().saveKeys(
        {sshKey(QStringLiteral("k1"), QStringLiteral("PEM-BODY"), QStringLiteral("pp-secret"))});
    ASSERT_TRUE(await(std::move(hostsSaved)).ok());
    ASSERT_TRUE(await(std::move(keysSaved)).ok());
    // This save comes after the key is held, so the single question counted below covers three
    // saves.
    ASSERT_TRUE(
        await(runTunnels().saveTunnels({tunnel(QStringLiteral("t1"), QStringLiteral("[Interface] wg"))}))
            .ok());
    EXPECT_EQ(newKeyAsks, 1);
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(lastCause.startsWith(QStringLiteral("Passwords and keys cannot be saved")))
        << lastCause.toStdString();
    EXPECT_EQ(run->key(), std::optional(QStringLiteral("run key")));

    const QByteArray bytes = fileBytes();
    // The typed key is in the list too: it may live in memory for the run but must not reach the
    // disk.
    for (const char* secret : {"pw-one", "PEM-BODY", "pp-secret", "[Interface] wg", "run key"})
        EXPECT_FALSE(bytes.contains(secret)) << secret;
    // Absence of the plain texts alone would also fit a save that dropped them; the prefix shows
    // sealed values were written.
    EXPECT_TRUE(bytes.contains("velkor-enc-v1|"));
    EXPECT_TRUE(secure.values().isEmpty()) << "nothing reached the secure store";
    // The raw load keeps the password as stored, so decrypting it by hand proves which key sealed
    // it.
    const std::optional<QString> stored = await(runHosts().loadHostsRaw()).value()[0].password();
    EXPECT_EQ(await(VaultCrypto::decryptSecret(QStringLiteral("run key"), *stored)),
              std::optional(QStringLiteral("pw-one")));
    // This run opens them with the key it holds.
    EXPECT_EQ(await(runHosts().loadHosts(true)).value()[0].password(), QStringLiteral("pw-one"));
    EXPECT_EQ(await(runKeys().loadKeys()).value()[0].passphrase(), QStringLiteral("pp-secret"));

    // The next start on the same machine: sealed, until the key is entered once.
    reopen();
    restartRun();
    // The new holder has no key yet, and the load still succeeds: it hands back the sealed text in
    // place of the password.
    EXPECT_TRUE(VaultCrypto::isEncryptedSecret(await(runHosts().loadHosts(true)).value()[0].password()));
    const QStringList sealed =
        await(sealedStoredSecrets(runHosts(), runKeys(), runTunnels(), QStringList())).value();
    // One host password, one private key, one passphrase and one tunnel configuration. The empty
    // list passed above means no key is known, so all four count as sealed.
    EXPECT_EQ(sealed.size(), 4);
    typedOpeningKeys = {QStringLiteral("wrong key"), QStringLiteral("run key")};
    // Captures the list by value, so the check keeps its own copy through both calls below.
    const RunMasterKey::Opens opens = [sealed](QString typed) { return keyOpensAnySecret(typed, sealed); };
    EXPECT_EQ(await(run->askForOpeningKey(opens)), std::optional(QStringLiteral("run key")));
    EXPECT_EQ(refusedOpeningKeys, 1);
    EXPECT_EQ(await(runHosts().loadHosts(true)).value()[0].password(), QStringLiteral("pw-one"));
    EXPECT_EQ(await(runKeys().loadKeys()).value()[0].privateKeyPem(), QStringLiteral("PEM-BODY"));
    EXPECT_EQ(await(runTunnels().loadTunnels()).value()[0].configText(), QStringLiteral("[Interface] wg"));
    // A later save seals under it without asking.
    ASSERT_TRUE(await(runHosts().saveHosts({host(QStringLiteral("h2"), QStringLiteral("pw-two"))})).ok());
    // The counter was reset by restartRun, so zero means that the key entered for opening also
    // serves for sealing.
    EXPECT_EQ(newKeyAsks, 0);
    EXPECT_EQ(openingAsks, 1);
    EXPECT_FALSE(fileBytes().contains("pw-two"));
    // The held key comes back without the callback being called, even though the script would
    // start again with "wrong key".
    EXPECT_EQ(await(run->askForOpeningKey(opens)), std::optional(QStringLiteral("run key")));
    EXPECT_EQ(openingAsks, 1) << "asked once a run";
}

TEST_F(RunMasterKeyStores, SkippingTheStoredKeyLeavesSecretsSealed)
{
    noKeychain();
    const QString sealedPw =
        await(VaultCrypto::encryptSecret(QStringLiteral("old key"), QStringLiteral("pw"))).value();
    // Written as JSON straight into the preference, past the host store, so that no save and no
    // question for a new key is involved.
    setText(keys::vaultHosts(),
            QStringLiteral(R"([{"id":"h","title":"h","host":"10.0.0.1","password":"%1"}])").arg(sealedPw));
    const QStringList sealed =
        await(sealedStoredSecrets(runHosts(), runKeys(), runTunnels(), QStringList())).value();
    ASSERT_EQ(sealed, QStringList{sealedPw});
    typedOpeningKeys = {QStringLiteral("not it")};
    // The only scripted key is refused, so the result is an empty optional, which tests as false.
    EXPECT_FALSE(await(run->askForOpeningKey([sealed](QString k) { return keyOpensAnySecret(k, sealed); })));
    // A refused key must not stay in the holder, or later saves would seal under a key that opens
    // none of the stored secrets.
    EXPECT_FALSE(run->key());
    EXPECT_EQ(await(runHosts().loadHosts(true)).value()[0].password(), sealedPw);
    // With the keychain back, a key it holds counts as known and nothing is left to ask for.
    secure.setFailurePolicy({});
    setMasterKey(QStringLiteral("old key"));
    EXPECT_TRUE(await(sealedStoredSecrets(runHosts(), runKeys(), runTunnels(),
                                          await(runSettings().readDecryptionKeys()).value()))
                    .value()
                    .isEmpty());
}

TEST_F(RunMasterKeyStores, CancelRefusesThatSaveOnlyAndTheNextSaveAsksAgain)
{
    noKeychain();
    typedNewKey = std::nullopt;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Result<void> refused =
            await(runHosts().saveHosts({host(QStringLiteral("h"), QStringLiteral("pw"))}));
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().kind, ErrorKind::State);
        // Compares with the message of the store's own error, so the wording can change without
        // touching this test.
        EXPECT_EQ(refused.error().message, SettingsStore::noRunKeyGiven().message);
    }
    EXPECT_EQ(newKeyAsks, 2) << "each save asks while no key is held";
    // The notice comes once for the run, while the question is repeated for each refused save.
    EXPECT_EQ(notices, 1);
    // A refused save leaves the preference absent; it does not fall back to writing the password
    // as plain text.
    EXPECT_FALSE(text(keys::vaultHosts()).has_value());
    EXPECT_FALSE(fileBytes().contains("pw"));

    // The third save gets a key: it is held and seals this and every later save.
    typedNewKey = QStringLiteral("typed");
    ASSERT_TRUE(await(runHosts().saveHosts({host(QStringLiteral("h"), QStringLiteral("pw"))})).ok());
    ASSERT_TRUE(
        await(runTunnels().saveTunnels({tunnel(QStringLiteral("t"), QStringLiteral("[Interface]"))})).ok());
    // Two cancelled questions and one answered; the tunnel save adds none because the key is held
    // by then.
    EXPECT_EQ(newKeyAsks, 3);
    EXPECT_EQ(run->key(), std::optional(QStringLiteral("typed")));
    EXPECT_FALSE(fileBytes().contains("pw"));
    EXPECT_FALSE(fileBytes().contains("[Interface]"));
}

// Where the keychain answers, the run's key is never asked for and the secrets go as before.
TEST_F(RunMasterKeyStores, AKeychainThatAnswersIsUsedAsBefore)
{
    struct Case
    {
        const char* name;
        QString masterKey; // stored; empty: none, the vault key seals
    };
    const Case cases[] = {{"vault key", QString()}, {"master key", QStringLiteral("mk")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the keys the previous row left, and has to come before setMasterKey so that the
        // key of this row survives.
        secure.values().clear();
        restartRun();
        if (!c.masterKey.isEmpty())
            setMasterKey(c.masterKey);
        // A usable answer is ready, so a question asked by mistake would succeed and show in the
        // counter and in the held key.
        typedNewKey = QStringLiteral("never used");
        ASSERT_TRUE(await(runHosts().saveHosts({host(QStringLiteral("h"), QStringLiteral("pw"))})).ok());
        EXPECT_EQ(newKeyAsks, 0);
        EXPECT_EQ(notices, 0);
        EXPECT_FALSE(run->key());
        const QString stored = await(hosts().loadHostsRaw()).value()[0].password();
        // Without a master key the sealing key is the vault key now in the secure store, which was
        // cleared above, so the save itself must have created it.
        const QString sealer =
            c.masterKey.isEmpty() ? secure.values().value(keys::vaultKeySecure()) : c.masterKey;
        ASSERT_FALSE(sealer.isEmpty());
        EXPECT_EQ(await(VaultCrypto::decryptSecret(sealer, stored)), std::optional(QStringLiteral("pw")));
        EXPECT_EQ(await(hosts().loadHosts(true)).value()[0].password(), QStringLiteral("pw"));
        // Having the run's holder must not change the list of decryption keys while the keychain
        // answers.
        EXPECT_EQ(await(runSettings().readDecryptionKeys()).value(),
                  await(settings().readDecryptionKeys()).value());
    }
}

// A keychain that reads but keeps nothing is as good as none for a new vault key.
TEST_F(RunMasterKeyStores, AKeychainThatCannotKeepTheVaultKeyAsksForTheRunKey)
{
    // Reads succeed and find no vault key, but storing a new one fails, so the save cannot rely on
    // a key that would be gone at the next start.
    secure.setFailurePolicy([](auto op, const QString&) { return op != MemorySecureStore::Operation::Read; });
    typedNewKey = QStringLiteral("typed");
    ASSERT_TRUE(await(runHosts().saveHosts({host(QStringLiteral("h"), QStringLiteral("pw"))})).ok());
    EXPECT_EQ(newKeyAsks, 1);
    // The quotes make this a search for the password as a whole JSON text.
    EXPECT_FALSE(fileBytes().contains("\"pw\""));
    EXPECT_EQ(await(runHosts().loadHosts(true)).value()[0].password(), QStringLiteral("pw"));
}

} // namespace
} // namespace velkor
