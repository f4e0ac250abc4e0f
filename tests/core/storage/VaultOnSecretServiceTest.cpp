// The stores over the real preferences file and the real Secret Service (started for this test by
// with-secret-service.sh), with a separate process standing in for the next run of the app.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "VaultSecretList.h"
#include "core/storage/HostStore.h"
#include "core/storage/MasterKeyChange.h"
#include "core/storage/SettingsStore.h"
#include "core/storage/SshKeyStore.h"
#include "core/storage/StorageKeys.h"
#include "core/storage/VaultCrypto.h"
#include "core/storage/VpnTunnelStore.h"
#include "platform/JsonPreferencesStore.h"
#include "platform/KeychainSecureStore.h"
#include "support/TestSupport.h"

namespace velkor {
namespace {

using test::await;

struct ToolRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs vault_tool on folder in a process of its own.
ToolRun runTool(const QString& folder, const QStringList& args)
{
    const QString tool = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("vault_tool"));
    QProcess process;
    process.start(tool, QStringList{folder} + args);
    ToolRun run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        run.err = "vault_tool did not finish";
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().trimmed();
    run.err = process.readAllStandardError();
    return run;
}

struct Loaded
{
    bool masterKeySet = false;
    QStringList secrets;
};

// What a fresh run of the app loads from folder.
std::optional<Loaded> loadInNewProcess(const QString& folder)
{
    const ToolRun run = runTool(folder, {QStringLiteral("read")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    if (run.exitCode != 0)
        return std::nullopt;
    const QJsonObject json = QJsonDocument::fromJson(run.out).object();
    Loaded loaded;
    loaded.masterKeySet = json.value(QStringLiteral("masterKeySet")).toBool();
    for (const QJsonValue& v : json.value(QStringLiteral("secrets")).toArray())
        loaded.secrets.append(v.toString());
    return loaded;
}

class VaultOnSecretService : public testing::Test
{
protected:
    // The stores as this process sees the folder now (a new preferences store reads the file anew).
    struct Run
    {
        explicit Run(const QString& folder) : prefs(folder) {}
        SettingsStore settings() { return SettingsStore(prefs, secure); }
        HostStore hosts() { return HostStore(prefs, settings()); }
        SshKeyStore sshKeys() { return SshKeyStore(prefs, settings()); }
        VpnTunnelStore tunnels() { return VpnTunnelStore(prefs, settings()); }

        QStringList storedSecrets() { return await(test::vaultSecrets(prefs, settings(), false)).value(); }

        JsonPreferencesStore prefs;
        KeychainSecureStore secure;
    };

    void saveVault()
    {
        Run run(dir.path());
        ASSERT_TRUE(
            await(run.hosts().saveHosts({VaultHost({.id = QStringLiteral("h1"), .password = plain[0]}),
                                         VaultHost({.id = QStringLiteral("h2"), .password = plain[1]})}))
                .ok());
        ASSERT_TRUE(
            await(run.sshKeys().saveKeys({SshKey(
                      {.id = QStringLiteral("k1"), .privateKeyPem = plain[2], .passphrase = plain[3]})}))
                .ok());
        ASSERT_TRUE(await(run.tunnels().saveTunnels(
                              {VpnTunnel({.id = QStringLiteral("t1"), .configText = plain[4]})}))
                        .ok());
    }

    int openedBy(const QString& key) { return test::openedBy(Run(dir.path()).storedSecrets(), key); }

    QTemporaryDir dir;
    const QStringList plain{QString::fromUtf8("p\xc3\xa4ss | w\xc3\xb6rd"), QString(),
                            QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n"),
                            QStringLiteral("swordfish42"), QStringLiteral("[Interface]\nPrivateKey = x\n")};
};

// A key set in one run, changed in another, opens every secret in the next one; the old key opens
// none of them once the change is through, and only the keychain holds the key.
TEST_F(VaultOnSecretService, SecretsAndTheMasterKeySurviveRestarts)
{
    saveVault();
    std::optional<Loaded> before = loadInNewProcess(dir.path());
    ASSERT_TRUE(before);
    EXPECT_FALSE(before->masterKeySet);
    EXPECT_EQ(before->secrets, plain);

    const ToolRun set = runTool(dir.path(), {QStringLiteral("change"), QStringLiteral("  first key ")});
    ASSERT_EQ(set.exitCode, 0) << set.err.toStdString();
    EXPECT_EQ(set.out, QByteArray("Master key set: stored secrets will now be encrypted."));
    EXPECT_EQ(openedBy(QStringLiteral("first key")), 4) << "every non-empty secret is sealed";
    {
        Run run(dir.path());
        EXPECT_EQ(await(run.secure.read(keys::masterKeySecure())).value(),
                  std::optional(QStringLiteral("first key")));
        EXPECT_FALSE(await(run.prefs.contains(keys::masterKeyLegacyPreference())).value());
        const QString file = QString::fromUtf8([&] {
            QFile f(run.prefs.filePath());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }());
        EXPECT_FALSE(file.contains(QStringLiteral("first key")))
            << "the key is never in the preferences file";
        EXPECT_FALSE(file.contains(QStringLiteral("swordfish42"))) << "no secret is in the file in the clear";
    }
    std::optional<Loaded> sealed = loadInNewProcess(dir.path());
    ASSERT_TRUE(sealed);
    EXPECT_TRUE(sealed->masterKeySet);
    EXPECT_EQ(sealed->secrets, plain);

    {
        Run run(dir.path());
        Result<MasterKeyChangeResult> changed =
            await(MasterKeyChange(run.prefs, run.secure).run(QStringLiteral("second")));
        ASSERT_TRUE(changed.ok()) << changed.error().message.toStdString();
        EXPECT_EQ(changed->logMessage(),
                  QStringLiteral("Master key updated: stored secrets were re-encrypted."));
        EXPECT_FALSE(await(run.secure.read(keys::previousMasterKeySecure())).value().has_value());
    }
    EXPECT_EQ(openedBy(QStringLiteral("second")), 4);
    EXPECT_EQ(openedBy(QStringLiteral("first key")), 0);
    std::optional<Loaded> changed = loadInNewProcess(dir.path());
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->secrets, plain);
}

// Every byte the preferences store keeps in folder: the main file and the long texts' files.
QByteArray everythingStored(const QString& folder)
{
    QByteArray all;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            all += f.readAll();
    }
    return all;
}

// With no master key, no secret reaches the disk in the clear: each is sealed under a random vault
// key that only the keychain holds, and a new process opens them all.
TEST_F(VaultOnSecretService, WithoutAMasterKeyNoSecretIsStoredInTheClear)
{
    saveVault();
    const QByteArray stored = everythingStored(dir.path());
    ASSERT_FALSE(stored.isEmpty());
    for (const QString& secret : plain) {
        if (!secret.isEmpty()) {
            EXPECT_FALSE(stored.contains(secret.toUtf8())) << secret.toStdString();
        }
    }
    for (const char* part : {"swordfish42", "PrivateKey = x", "BEGIN OPENSSH PRIVATE KEY"})
        EXPECT_FALSE(stored.contains(part)) << part;
    QString vaultKey;
    {
        Run run(dir.path());
        vaultKey = await(run.secure.read(keys::vaultKeySecure())).value().value_or(QString());
        EXPECT_FALSE(vaultKey.isEmpty()) << "the vault key is in the keychain";
        EXPECT_FALSE(await(run.secure.read(keys::masterKeySecure())).value().has_value());
    }
    EXPECT_FALSE(stored.contains(vaultKey.toUtf8())) << "and nowhere else";
    EXPECT_EQ(openedBy(vaultKey), 4);
    std::optional<Loaded> next = loadInNewProcess(dir.path());
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->masterKeySet);
    EXPECT_EQ(next->secrets, plain);
}

// A key that an older version left in the preferences moves into the keychain on the first read
// and opens the secrets sealed under it from then on.
TEST_F(VaultOnSecretService, KeyInTheOldPreferenceMovesIntoTheKeychain)
{
    const QString sealedPassword =
        await(VaultCrypto::encryptSecret(QStringLiteral("legacy"), plain[0])).value();
    {
        Run run(dir.path());
        ASSERT_TRUE(await(run.prefs.write(keys::masterKeyLegacyPreference(), QStringLiteral("legacy"))).ok());
        ASSERT_TRUE(
            await(run.prefs.write(keys::vaultHosts(),
                                  QStringLiteral(R"([{"id":"h1","password":"%1"}])").arg(sealedPassword)))
                .ok());
    }
    const ToolRun first = runTool(dir.path(), {QStringLiteral("read")});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    {
        Run run(dir.path());
        EXPECT_FALSE(await(run.prefs.contains(keys::masterKeyLegacyPreference())).value());
        EXPECT_EQ(await(run.secure.read(keys::masterKeySecure())).value(),
                  std::optional(QStringLiteral("legacy")));
    }
    std::optional<Loaded> next = loadInNewProcess(dir.path());
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->masterKeySet);
    EXPECT_EQ(next->secrets, QStringList{plain[0]});
}

} // namespace
} // namespace velkor
