#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QFile>
#include <QTemporaryDir>

#include "core/storage/HostStore.h"
#include "core/storage/RecordList.h"
#include "core/storage/StorageKeys.h"
#include "platform/JsonPreferencesStore.h"
#include "platform/MemorySecureStore.h"
#include "support/TestSupport.h"

namespace velkor {
namespace {

using test::await;

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The hosts as the reader before the one-pass load made them: the file parsed into a tree, the
// list's text parsed again, each object read into a record.
QStringList referenceHosts(const QByteArray& file)
{
    const Json root = Json::parse(file.begin(), file.end());
    const std::string text = root["texts"][keys::vaultHosts().toStdString()].get<std::string>();
    QStringList out;
    for (const Json& element : Json::parse(text))
        out.append(QString::fromStdString(VaultHost::fromJson(element).value().toJson().dump()));
    return out;
}

// A file written before the host list was read in one pass (tests/core/storage/data, made by
// its script) loads into the same records and, saved back, gives the same bytes.
TEST(StoredVaultFormat, FileFromBeforeLoadsUnchangedAndWritesBackIdentically)
{
    const QByteArray before = readAll(QStringLiteral(VELKOR_STORAGE_TEST_DATA "/stored_vault_v1.json"));
    ASSERT_FALSE(before.isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath(JsonPreferencesStore::fileName());
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    MemorySecureStore secure;
    JsonPreferencesStore prefs(dir.path());
    const HostStore store(prefs, SettingsStore(prefs, secure));
    const QList<VaultHost> hosts = await(store.loadHosts()).value();
    const QList<HostGroup> groups = await(store.loadGroups()).value();

    QStringList loaded;
    for (const VaultHost& h : hosts)
        loaded.append(QString::fromStdString(h.toJson().dump()));
    EXPECT_EQ(loaded, referenceHosts(before));
    ASSERT_EQ(hosts.size(), 3);
    EXPECT_EQ(hosts[0].title(), QStringLiteral("Zürich – 東京 🚀"));
    EXPECT_EQ(hosts[0].subtitle(), QStringLiteral("quote \" backslash \\ slash / tab \t nl \n cr \r"));
    EXPECT_TRUE(hosts[0].password().startsWith(QStringLiteral("velkor-enc-v1|"))) << "stays as stored";
    EXPECT_EQ(hosts[2].popularity(), 9007199254740993LL) << "integers never pass through a real";

    // The text read whole and as UTF-8 agree with each other and with the file.
    const QString text = await(prefs.readText(keys::vaultHosts())).value().value();
    const QByteArray utf8 = await(prefs.readTextUtf8(keys::vaultHosts())).value().value();
    EXPECT_EQ(utf8, text.toUtf8());

    ASSERT_TRUE(await(store.saveGroups(groups)).ok());
    ASSERT_TRUE(await(store.saveHosts(hosts)).ok());
    prefs.flushNow();
    EXPECT_EQ(readAll(path), before);

    // A changed list is read from the change, not from the bytes first read.
    QList<VaultHost> fewer = hosts;
    fewer.removeLast();
    ASSERT_TRUE(await(store.saveHosts(fewer)).ok());
    EXPECT_EQ(await(store.loadHosts()).value().size(), 2);
    JsonPreferencesStore reopened(dir.path());
    EXPECT_EQ(await(HostStore(reopened, SettingsStore(reopened, secure)).loadHosts()).value().size(), 2);
}

// The list decoder's verdicts: blank is empty, non-arrays are empty, broken JSON fails even after
// a faulty record, and a faulty record names its place.
TEST(StoredVaultFormat, ListDecoderKeepsItsVerdicts)
{
    struct Case
    {
        const char* text;
        int size;          // -1: fails
        const char* error; // start of the message when it fails
    };
    const Case cases[] = {
        {"", 0, ""},
        {" \v\f ", 0, ""},
        {"\xc2\xa0", 0, ""},
        {"{\"id\":\"a\"}", 0, ""},
        {"42", 0, ""},
        {"[1, \"x\", {\"id\":\"a\"}, null]", 1, ""},
        {"[{\"id\":\"a\"},{\"port\":true}]", -1, "vault_hosts_v1[1]: VaultHost.port"},
        {"[{\"port\":true}, {]", -1, "vault_hosts_v1 does not hold valid JSON"},
        {"[{\"id\":\"a\"}] trailing", -1, "vault_hosts_v1 does not hold valid JSON"},
        {"{\"id\":", -1, "vault_hosts_v1 does not hold valid JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Result<QList<VaultHost>> decoded =
            decodeRecordList<VaultHost>(QByteArray(c.text), keys::vaultHosts());
        if (c.size < 0) {
            ASSERT_FALSE(decoded.ok());
            EXPECT_TRUE(decoded.error().message.startsWith(QString::fromUtf8(c.error)))
                << decoded.error().message.toStdString();
        } else {
            ASSERT_TRUE(decoded.ok()) << decoded.error().message.toStdString();
            EXPECT_EQ(decoded->size(), c.size);
        }
    }
}

} // namespace
} // namespace velkor
