#include "StorageFixture.h"
#include "core/storage/RecordList.h"
#include "core/storage/StorageKeys.h"
#include "core/storage/VaultCrypto.h"

namespace velkor {
namespace {

using test::await;
using test::host;
using test::sshKey;
using test::tunnel;
using test::valueOf;

class VaultStores : public test::StorageFixture
{
};

QStringList ids(const auto& records)
{
    QStringList out;
    for (const auto& r : records)
        out.append(r.id());
    return out;
}

TEST_F(VaultStores, LegacyListsAreCopiedOnceUnderTheCurrentKey)
{
    const QString legacy = QStringLiteral(R"([{"id":"h1","title":"old"}])");
    setText(QStringLiteral("vaultHosts"), legacy);
    EXPECT_EQ(ids(await(hosts().loadHosts()).value()), QStringList{QStringLiteral("h1")});
    EXPECT_EQ(text(keys::vaultHosts()), std::optional(legacy));
    EXPECT_EQ(text(QStringLiteral("vaultHosts")), std::optional(legacy)) << "legacy keys are never changed";

    // A present but blank current key: the legacy list is read, nothing is written.
    setText(keys::vaultGroups(), QStringLiteral(" "));
    setText(QStringLiteral("vault_groups"), QStringLiteral(R"([{"id":"g1","name":"Old"}])"));
    EXPECT_EQ(ids(await(hosts().loadGroups()).value()), QStringList{QStringLiteral("g1")});
    EXPECT_EQ(text(keys::vaultGroups()), std::optional(QStringLiteral(" ")));

    // The first legacy key wins over the second.
    setText(keys::vaultHosts(), QString());
    setText(QStringLiteral("vault_hosts"), QStringLiteral(R"([{"id":"first"}])"));
    EXPECT_EQ(ids(await(hosts().loadHosts()).value()), QStringList{QStringLiteral("first")});
}

TEST_F(VaultStores, ListTextsThatAreNoArrayOrNoJson)
{
    struct Case
    {
        const char* stored;
        bool loads;
        QStringList ids;
    };
    const Case cases[] = {
        {R"({"id":"s1"})", true, {}},
        {"not json [", false, {}},
        {R"([{"id":"a"},5,"text",null,[1],{"id":"b"}])", true, {QStringLiteral("a"), QStringLiteral("b")}},
        {R"([{"id":"a"},{"id":7}])", false, {}},
        {"", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        setText(keys::snippets(), QString::fromUtf8(c.stored));
        Result<QList<Snippet>> loaded = await(snippets().loadSnippets());
        ASSERT_EQ(loaded.ok(), c.loads) << (loaded.ok() ? "" : loaded.error().message.toStdString());
        if (loaded) {
            EXPECT_EQ(ids(loaded.value()), c.ids);
        }
        EXPECT_EQ(text(keys::snippets()), std::optional(QString::fromUtf8(c.stored)))
            << "the stored text is left alone";
    }
    Result<QList<Macro>> bad =
        (setText(keys::macros(), QStringLiteral(R"([{"body":1}])")), await(macros().loadMacros()));
    ASSERT_FALSE(bad.ok());
    EXPECT_TRUE(bad.error().message.contains(QStringLiteral("macros_v1")))
        << bad.error().message.toStdString();
}

TEST_F(VaultStores, BlankIdsAreDroppedFromKeysAndTunnelsOnly)
{
    setText(keys::sshKeys(), QStringLiteral(R"([{"id":"  ","name":"x"},{"id":"k1"}])"));
    setText(keys::vpnTunnels(), QStringLiteral(R"([{"id":""},{"id":"t1"}])"));
    setText(keys::vaultHosts(), QStringLiteral(R"([{"id":""},{"id":"h1"}])"));
    EXPECT_EQ(ids(await(sshKeys().loadKeysRaw()).value()), QStringList{QStringLiteral("k1")});
    EXPECT_EQ(ids(await(tunnels().loadTunnels()).value()), QStringList{QStringLiteral("t1")});
    EXPECT_EQ(ids(await(hosts().loadHosts()).value()), (QStringList{QString(), QStringLiteral("h1")}));
}

TEST_F(VaultStores, ListsSurviveARestartInOrder)
{
    ASSERT_TRUE(await(hosts().saveHosts(
                          {host(QStringLiteral("b"), QStringLiteral("pw")), host(QStringLiteral("a"), {})}))
                    .ok());
    ASSERT_TRUE(
        await(hosts().saveGroups({HostGroup({.id = QStringLiteral("g"), .name = QStringLiteral("G")})}))
            .ok());
    ASSERT_TRUE(
        await(snippets().saveSnippets({Snippet({.id = QStringLiteral("s"), .body = QStringLiteral("ls\n")})}))
            .ok());
    ASSERT_TRUE(
        await(macros().saveMacros({Macro({.id = QStringLiteral("m"), .body = QStringLiteral("x")})})).ok());
    reopen();
    const QList<VaultHost> loaded = valueOf(await(hosts().loadHosts()));
    ASSERT_EQ(ids(loaded), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    // Sealed at rest (under the vault key here), and opened to what was saved.
    EXPECT_TRUE(VaultCrypto::isEncryptedSecret(loaded[0].password()));
    EXPECT_EQ(valueOf(await(hosts().loadHosts(true))).value(0).password(), QStringLiteral("pw"));
    EXPECT_EQ(ids(valueOf(await(hosts().loadGroups()))), QStringList{QStringLiteral("g")});
    EXPECT_EQ(valueOf(await(snippets().loadSnippets())).value(0).body(), QStringLiteral("ls\n"));
    EXPECT_EQ(ids(valueOf(await(macros().loadMacros()))), QStringList{QStringLiteral("m")});
    EXPECT_EQ(text(keys::macros()), std::optional(QStringLiteral(R"([{"id":"m","name":"","body":"x"}])")))
        << "compact JSON in the record's key order";
}

// At start-up a long host list is decoded on a worker as soon as the file is read, also when the
// decoding was started ahead of the peek; a change made to the list while the file was still
// being read is what the peek gives, never the older list.
TEST_F(VaultStores, PeekedHostListsSeeChangesMadeWhileTheFileWasRead)
{
    QList<VaultHost> many;
    for (int i = 0; i < 60; ++i)
        many.append(host(QStringLiteral("h%1").arg(i), {}));
    ASSERT_TRUE(await(hosts().saveHosts(many)).ok());
    const QString replacement = encodeRecordList(QList<VaultHost>{host(QStringLiteral("new"), {})});
    for (const bool ahead : {false, true})
        for (const bool changed : {false, true}) {
            SCOPED_TRACE(changed ? "changed while read" : "as read");
            SCOPED_TRACE(ahead ? "decoded ahead" : "decoded by the peek");
            reopen();
            if (ahead)
                HostStore::decodeAhead(*file);
            const HostStore direct(*file, settings());
            QCoro::Task<Result<std::optional<QList<VaultHost>>>> peek = direct.peekHostsRaw();
            if (changed) {
                ASSERT_TRUE(await(file->write(keys::vaultHosts(), replacement)).ok());
            }
            const Result<std::optional<QList<VaultHost>>> peeked = await(std::move(peek));
            ASSERT_TRUE(peeked.ok());
            ASSERT_TRUE(peeked->has_value());
            EXPECT_EQ(ids(**peeked), changed ? QStringList{QStringLiteral("new")} : ids(many));
            if (changed) {
                ASSERT_TRUE(await(hosts().saveHosts(many)).ok());
            }
        }
}

// The early decoding serves every load of the bytes it read (the peek at start-up and the
// sealed-secrets check after it share one list), and no load after the list was replaced, whether
// through the store's save or a plain write of the key.
TEST_F(VaultStores, HostListsDecodedAheadServeLoadsOfTheSameBytesOnly)
{
    QList<VaultHost> many;
    for (int i = 0; i < 60; ++i)
        many.append(host(QStringLiteral("h%1").arg(i), {}));
    ASSERT_TRUE(await(hosts().saveHosts(many)).ok());
    const QList<VaultHost> one{host(QStringLiteral("one"), {})};
    const QList<VaultHost> other{host(QStringLiteral("other"), {})};
    enum class Change
    {
        None,
        Saved,
        Written
    };
    for (const Change change : {Change::None, Change::Saved, Change::Written}) {
        SCOPED_TRACE(int(change));
        reopen();
        HostStore::decodeAhead(*file);
        const HostStore direct(*file, settings());
        const Result<std::optional<QList<VaultHost>>> peeked = await(direct.peekHostsRaw());
        ASSERT_TRUE(peeked.ok() && peeked->has_value());
        ASSERT_EQ(ids(**peeked), ids(many));
        if (change == Change::Saved) {
            ASSERT_TRUE(await(direct.saveHosts(one)).ok());
        } else if (change == Change::Written) {
            ASSERT_TRUE(await(file->write(keys::vaultHosts(), encodeRecordList(other))).ok());
        }
        const QList<VaultHost> loaded = valueOf(await(direct.loadHostsRaw()));
        switch (change) {
        case Change::None:
            EXPECT_EQ(ids(loaded), ids(many));
            EXPECT_EQ(loaded.constData(), (*peeked)->constData()) << "one decoding for both";
            break;
        case Change::Saved:
            EXPECT_EQ(ids(loaded), ids(one));
            break;
        case Change::Written:
            EXPECT_EQ(ids(loaded), ids(other));
            break;
        }
        EXPECT_EQ(ids(valueOf(await(direct.loadHostsRaw()))), ids(loaded)) << "and again";
        ASSERT_TRUE(await(hosts().saveHosts(many)).ok());
    }
}

TEST_F(VaultStores, SecretsAreSealedUnderTheMasterKeyOrElseTheVaultKey)
{
    const QString foreign =
        await(VaultCrypto::encryptSecret(QStringLiteral("someone else"), QStringLiteral("f"))).value();
    // Without a master key, secrets are sealed under a random vault key that only the secure store
    // holds, made on the first save that needs it; what it cannot open stays as stored.
    ASSERT_TRUE(await(hosts().saveHosts({host(QStringLiteral("h0"), QString())})).ok());
    EXPECT_FALSE(secure.values().contains(keys::vaultKeySecure())) << "no key is made for nothing to seal";
    ASSERT_TRUE(await(hosts().saveHosts({host(QStringLiteral("h1"), QStringLiteral("plain")),
                                         host(QStringLiteral("h2"), foreign)}))
                    .ok());
    const QString vaultKey = secure.values().value(keys::vaultKeySecure());
    EXPECT_GE(vaultKey.size(), 43) << "32 random bytes";
    const QList<VaultHost> underVaultKey = await(hosts().loadHostsRaw()).value();
    EXPECT_TRUE(VaultCrypto::isEncryptedSecret(underVaultKey[0].password()));
    EXPECT_EQ(await(VaultCrypto::decryptSecret(vaultKey, underVaultKey[0].password())),
              QStringLiteral("plain"));
    EXPECT_EQ(underVaultKey[1].password(), foreign);
    EXPECT_EQ(await(hosts().loadHosts(true)).value()[0].password(), QStringLiteral("plain"));
    EXPECT_EQ(await(hosts().loadHosts(true)).value()[1].password(), foreign);
    ASSERT_TRUE(await(hosts().saveHosts({host(QStringLiteral("h3"), QStringLiteral("again"))})).ok());
    EXPECT_EQ(secure.values().value(keys::vaultKeySecure()), vaultKey) << "one vault key, kept";

    setMasterKey(QStringLiteral("mk"));
    const QString mine =
        await(VaultCrypto::encryptSecret(QStringLiteral("mk"), QStringLiteral("already"))).value();
    ASSERT_TRUE(
        await(hosts().saveHosts({host(QStringLiteral("h1"), QStringLiteral("plain")),
                                 host(QStringLiteral("h2"), foreign), host(QStringLiteral("h3"), QString()),
                                 host(QStringLiteral("h4"), mine)}))
            .ok());
    const QList<VaultHost> stored = await(hosts().loadHostsRaw()).value();
    EXPECT_TRUE(VaultCrypto::isEncryptedSecret(stored[0].password()));
    EXPECT_EQ(stored[1].password(), foreign) << "never encrypted twice";
    EXPECT_EQ(stored[2].password(), QString()) << "an empty password stays empty";
    EXPECT_EQ(stored[3].password(), mine);
    EXPECT_EQ(await(hosts().loadHosts()).value()[0].password(), stored[0].password())
        << "no decrypting unless asked";

    const QList<VaultHost> opened = await(hosts().loadHosts(true)).value();
    EXPECT_EQ(opened[0].password(), QStringLiteral("plain"));
    EXPECT_EQ(opened[1].password(), foreign) << "what the key cannot open keeps its stored form";
    EXPECT_EQ(opened[3].password(), QStringLiteral("already"));
    ASSERT_TRUE(await(hosts().saveHosts(opened)).ok());
    EXPECT_EQ(await(hosts().loadHostsRaw()).value()[1].password(), foreign) << "and is saved back unchanged";

    ASSERT_TRUE(
        await(sshKeys().saveKeys({sshKey(QStringLiteral("k"), QStringLiteral("PEM"), QStringLiteral("pp"))}))
            .ok());
    const SshKey rawKey = await(sshKeys().loadKeysRaw()).value()[0];
    EXPECT_TRUE(VaultCrypto::isEncryptedSecret(rawKey.privateKeyPem()));
    EXPECT_TRUE(VaultCrypto::isEncryptedSecret(rawKey.passphrase()));
    EXPECT_EQ(await(sshKeys().loadKeys()).value()[0].passphrase(), QStringLiteral("pp"));

    ASSERT_TRUE(
        await(tunnels().saveTunnels({tunnel(QStringLiteral("t"), QStringLiteral("[Interface]"))})).ok());
    EXPECT_TRUE(VaultCrypto::isEncryptedSecret(await(tunnels().loadTunnelsRaw()).value()[0].configText()));
    EXPECT_EQ(await(tunnels().loadTunnels()).value()[0].configText(), QStringLiteral("[Interface]"));
}

// Two saves that both need the vault key at once share one: the other's secrets stay readable.
TEST_F(VaultStores, SavesRacingForTheVaultKeyShareOne)
{
    QCoro::Task<Result<void>> a = hosts().saveHosts({host(QStringLiteral("h"), QStringLiteral("host pw"))});
    QCoro::Task<Result<void>> b =
        sshKeys().saveKeys({sshKey(QStringLiteral("k"), QStringLiteral("PEM"), QStringLiteral("pp"))});
    ASSERT_TRUE(await(std::move(a)).ok());
    ASSERT_TRUE(await(std::move(b)).ok());
    EXPECT_EQ(await(hosts().loadHosts(true)).value()[0].password(), QStringLiteral("host pw"));
    EXPECT_EQ(await(sshKeys().loadKeys()).value()[0].passphrase(), QStringLiteral("pp"));
}

// A vault written in the clear by an older version opens as it is, and its next save seals it.
TEST_F(VaultStores, PlainSecretsFromBeforeOpenAndAreSealedByTheNextSave)
{
    setText(keys::vaultHosts(), QStringLiteral(R"([{"id":"h","password":"old plain"}])"));
    setText(keys::sshKeys(),
            QStringLiteral(R"([{"id":"k","privateKeyPem":"OLD PEM","passphrase":"old pp"}])"));
    const QList<VaultHost> loaded = await(hosts().loadHosts()).value();
    EXPECT_EQ(loaded[0].password(), QStringLiteral("old plain"));
    const QList<SshKey> keysLoaded = await(sshKeys().loadKeys()).value();
    EXPECT_EQ(keysLoaded[0].privateKeyPem(), QStringLiteral("OLD PEM"));
    ASSERT_TRUE(await(hosts().saveHosts(loaded)).ok());
    ASSERT_TRUE(await(sshKeys().saveKeys(keysLoaded)).ok());
    file->flushNow();
    QFile stored(dir.filePath(JsonPreferencesStore::fileName()));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray bytes = stored.readAll();
    for (const char* secret : {"old plain", "OLD PEM", "old pp"})
        EXPECT_FALSE(bytes.contains(secret)) << secret;
    EXPECT_EQ(await(hosts().loadHosts(true)).value()[0].password(), QStringLiteral("old plain"));
}

// Without a secure store there is no vault key: a secret is not saved at all, with a message that
// says why.
TEST_F(VaultStores, WithoutASecureStoreSecretsAreRefused)
{
    secure.setFailurePolicy([](auto op, const QString& key) {
        return op != MemorySecureStore::Operation::Read || key == keys::vaultKeySecure();
    });
    const Result<void> refused = await(hosts().saveHosts({host(QStringLiteral("h"), QStringLiteral("pw"))}));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, ErrorKind::State);
    EXPECT_TRUE(refused.error().message.startsWith(QStringLiteral("Passwords and keys cannot be saved")))
        << refused.error().message.toStdString();
    EXPECT_FALSE(text(keys::vaultHosts()).has_value());
    EXPECT_FALSE(
        await(tunnels().saveTunnels({tunnel(QStringLiteral("t"), QStringLiteral("[Interface]"))})).ok());
    EXPECT_FALSE(text(keys::vpnTunnels()).has_value());
}

// Nothing may be written in plain text, or read as empty, because a store did not answer.
TEST_F(VaultStores, UnreadableStoresFailInsteadOfActingEmpty)
{
    setMasterKey(QStringLiteral("mk"));
    ASSERT_TRUE(await(hosts().saveHosts({host(QStringLiteral("h"), QStringLiteral("secret"))})).ok());
    const std::optional<QString> before = text(keys::vaultHosts());

    secure.setFailurePolicy([](auto op, const QString&) { return op == MemorySecureStore::Operation::Read; });
    EXPECT_FALSE(await(hosts().saveHosts({host(QStringLiteral("h"), QStringLiteral("new secret"))})).ok());
    EXPECT_FALSE(await(sshKeys().saveKeys({sshKey(QStringLiteral("k"), QStringLiteral("PEM"), {})})).ok());
    // Loads go on as without a key: the secrets come back as stored, still encrypted.
    const Result<QList<VaultHost>> opened = await(hosts().loadHosts(true));
    ASSERT_TRUE(opened.ok());
    EXPECT_TRUE(VaultCrypto::isEncryptedSecret(opened.value()[0].password()));
    EXPECT_TRUE(await(sshKeys().loadKeys()).ok());
    EXPECT_TRUE(await(hosts().loadHostsRaw()).ok()) << "reading as stored needs no key";
    EXPECT_EQ(text(keys::vaultHosts()), before);
    EXPECT_FALSE(text(keys::sshKeys()).has_value());
    secure.setFailurePolicy({});

    // A preferences file that cannot be parsed fails every load.
    file.reset();
    faulty.reset();
    QFile broken(dir.filePath(JsonPreferencesStore::fileName()));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("{\"format\":1,\"texts\":{\"vault_hosts_v1\":");
    broken.close();
    reopen();
    EXPECT_FALSE(await(hosts().loadHosts()).ok());
    EXPECT_FALSE(await(hosts().loadGroups()).ok());
    EXPECT_FALSE(await(snippets().loadSnippets()).ok());
    EXPECT_FALSE(await(settings().loadSmartTerminalEnabled()).ok());
    EXPECT_FALSE(await(hosts().saveGroups({})).ok());
}

} // namespace
} // namespace velkor
