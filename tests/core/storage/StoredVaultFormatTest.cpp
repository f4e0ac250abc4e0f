#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QFile>
#include <QTemporaryDir>

#include "core/storage/HostStore.h"
#include "core/storage/MacroStore.h"
#include "core/storage/RecordList.h"
#include "core/storage/SnippetStore.h"
#include "core/storage/SshKeyStore.h"
#include "core/storage/StorageKeys.h"
#include "core/storage/VpnTunnelStore.h"
#include "platform/JsonPreferencesStore.h"
#include "platform/MemorySecureStore.h"
#include "support/RecordListByTree.h"
#include "support/TestSupport.h"

namespace velkor {
namespace {

using test::await;
using test::decodeRecordListByTree;
using test::describeRecordList;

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

// The preferences file of a fresh folder holding exactly these bytes; empty if it cannot be written.
QString placeStoredFile(const QTemporaryDir& dir, const QByteArray& bytes)
{
    const QString path = dir.filePath(JsonPreferencesStore::fileName());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

// A file written before the host list was read in one pass (tests/core/storage/data, made by
// its script) loads into the same records and, saved back, gives the same bytes.
TEST(StoredVaultFormat, FileFromBeforeLoadsUnchangedAndWritesBackIdentically)
{
    const QByteArray before = readAll(QStringLiteral(VELKOR_STORAGE_TEST_DATA "/stored_vault_v1.json"));
    ASSERT_FALSE(before.isEmpty());
    QTemporaryDir dir;
    const QString path = placeStoredFile(dir, before);
    ASSERT_FALSE(path.isEmpty());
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

// Every record list in a file the app's stores wrote before records were read in place
// (data/stored_vault_lists_v1.json, saved through the stores as they were then) loads into the
// records a tree-per-element read gives, and saved back through the stores gives the same bytes.
TEST(StoredVaultFormat, EveryListFromBeforeLoadsAsTreesGiveAndWritesBackIdentically)
{
    const QByteArray before = readAll(QStringLiteral(VELKOR_STORAGE_TEST_DATA "/stored_vault_lists_v1.json"));
    ASSERT_FALSE(before.isEmpty());
    QTemporaryDir dir;
    const QString path = placeStoredFile(dir, before);
    ASSERT_FALSE(path.isEmpty());
    const Json root = Json::parse(before.begin(), before.end());
    auto byTree = [&](const QString& key, auto decoded) {
        const QByteArray text =
            QByteArray::fromStdString(root["texts"][key.toStdString()].get<std::string>());
        using Record = typename std::decay_t<decltype(decoded.value())>::value_type;
        EXPECT_FALSE(decoded.value().isEmpty()) << key.toStdString();
        EXPECT_EQ(describeRecordList(decoded), describeRecordList(decodeRecordListByTree<Record>(text, key)))
            << key.toStdString();
        return decoded.value();
    };

    MemorySecureStore secure;
    JsonPreferencesStore prefs(dir.path());
    const SettingsStore settings(prefs, secure);
    const HostStore hostStore(prefs, settings);
    const SshKeyStore keyStore(prefs, settings);
    const VpnTunnelStore tunnelStore(prefs, settings);
    const SnippetStore snippetStore(prefs);
    const MacroStore macroStore(prefs);
    const QList<VaultHost> hosts = byTree(keys::vaultHosts(), await(hostStore.loadHosts(true)));
    const QList<HostGroup> groups = byTree(keys::vaultGroups(), await(hostStore.loadGroups()));
    const QList<SshKey> sshKeys = byTree(keys::sshKeys(), await(keyStore.loadKeys()));
    const QList<VpnTunnel> tunnels = byTree(keys::vpnTunnels(), await(tunnelStore.loadTunnels()));
    const QList<Snippet> snippets = byTree(keys::snippets(), await(snippetStore.loadSnippets()));
    const QList<Macro> macros = byTree(keys::macros(), await(macroStore.loadMacros()));
    ASSERT_EQ(hosts.size(), 5);
    EXPECT_EQ(hosts[0].title(), QStringLiteral("Zürich – 東京 🚀"));
    EXPECT_EQ(hosts[1].subtitle(), QStringLiteral("ctl \x01\x1f del \x7f"));
    EXPECT_EQ(hosts[2].popularity(), 9007199254740993LL);
    EXPECT_EQ(groups.value(1).name(), QStringLiteral("\"Lab\" \\ tab\t"));

    ASSERT_TRUE(await(hostStore.saveHosts(hosts)).ok());
    ASSERT_TRUE(await(hostStore.saveGroups(groups)).ok());
    ASSERT_TRUE(await(keyStore.saveKeys(sshKeys)).ok());
    ASSERT_TRUE(await(tunnelStore.saveTunnels(tunnels)).ok());
    ASSERT_TRUE(await(snippetStore.saveSnippets(snippets)).ok());
    ASSERT_TRUE(await(macroStore.saveMacros(macros)).ok());
    prefs.flushNow();
    // Every byte as before, but the plain secrets, which are sealed now (no secret is written in
    // the clear) and open to exactly what was stored.
    const QByteArray after = readAll(path);
    EXPECT_FALSE(after.contains("plain pass"));
    EXPECT_FALSE(after.contains("BEGIN OPENSSH PRIVATE KEY"));
    Json rewritten = Json::parse(after.begin(), after.end());
    JsonPreferencesStore reopened(dir.path());
    const SettingsStore reopenedSettings(reopened, secure);
    const QString hostsText =
        encodeRecordList(await(HostStore(reopened, reopenedSettings).loadHosts(true)).value());
    const QString keysText =
        encodeRecordList(await(SshKeyStore(reopened, reopenedSettings).loadKeys()).value());
    const QString tunnelsText =
        encodeRecordList(await(VpnTunnelStore(reopened, reopenedSettings).loadTunnels()).value());
    for (const auto& [key, opened] :
         {std::pair{keys::vaultHosts(), hostsText}, std::pair{keys::sshKeys(), keysText},
          std::pair{keys::vpnTunnels(), tunnelsText}}) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(opened.toStdString(), root["texts"][key.toStdString()].get<std::string>());
        EXPECT_NE(rewritten["texts"][key.toStdString()], root["texts"][key.toStdString()]);
        rewritten["texts"][key.toStdString()] = root["texts"][key.toStdString()];
    }
    EXPECT_EQ(QByteArray::fromStdString(rewritten.dump()), before);
}

// Reading fields in place agrees with reading each element as a tree, for every record kind, on
// what trees settle by themselves: duplicate and escaped keys, nulls, wrong types (the first in
// reading order names the fault), nested unknown values, texts that need unescaping, objects too
// large for the field list, nesting at and beyond the limit, and faults after good records; and
// the same inside a host's tags, which are read in place too.
TEST(StoredVaultFormat, FieldsReadInPlaceAgreeWithTrees)
{
    QByteArray many = "[{\"id\":\"many\"";
    for (int i = 0; i < 300; ++i)
        many += ",\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i);
    many += ",\"title\":\"last\",\"id\":\"again\"}]";
    auto nestedIn = [](int depth) -> QByteArray {
        return "[{\"id\":\"deep\",\"extra\":" + QByteArray(depth, '[') + QByteArray(depth, ']') + "}]";
    };
    QByteArray manyTags = "[{\"tags\":[{\"name\":\"t\"";
    for (int i = 0; i < 300; ++i)
        manyTags += ",\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i);
    manyTags += ",\"colorValue\":5}]}]";
    auto nestedTags = [](int depth) -> QByteArray {
        return "[{\"tags\":[{\"name\":\"a\",\"x\":" + QByteArray(depth, '[') + QByteArray(depth, ']') +
               "}]}]";
    };
    const QByteArray cases[] = {
        R"([{"id":"a","title":"x","title":"y","name":"n","name":"m"}])",
        R"([{"port":true,"port":22,"body":3,"body":"b"}])",
        R"([{"port":22,"port":true}])",
        R"([{"\u0069d":"a","t\u0069tle":"\u00e9","id":"b"}])",
        R"([{"id":null,"groupId":null,"tags":null,"name":null,"createdAtMs":null}])",
        R"([{"title":5,"id":[1],"name":{}}])",
        R"([{"id":"ok"},{"title":"t","host":false},{"id":7}])",
        R"([{"extra":{"a":[1,{"b":null}],"c":-0.5e-3},"id":"a","more":[[],{}]}])",
        "[{\"title\":\"Z\xc3\xbcrich \\\"q\\\" \\\\ \\u00e9 "
        "\\ud83d\\ude80\",\"host\":\"\\t\",\"body\":\"\\/\"}]",
        R"([{"port":" 2222 "},{"port":"x","kind":"rdp"},{"port":"","kind":"ftp"}])",
        R"([{"port":1.5}])",
        R"([{"port":18446744073709551615}])",
        R"([{"popularity":-9223372036854775808,"createdAtMs":9223372036854775807}])",
        R"([{"tags":["a",{"name":"b","colorValue":1},3,null,{"colorValue":2}]}])",
        R"([{"tags":[{"name":5}]}])",
        R"([{"tags":[{"name":"a","name":"b","colorValue":true}]},{"tags":{"name":"o"}},{"tags":[]}])",
        R"([{"tags":[{"n\u0061me":"\u00e9\"","colorValue":-1},["x"],{"name":"c","x":[{}]}]}])",
        R"([{"tags":[{"name":"a"},{"name":"b",}]}])",
        R"([{"tags":[{"name":"a"}],"tags":7}])",
        manyTags,
        nestedTags(JsonReader::kMaxDepth - 3),
        nestedTags(JsonReader::kMaxDepth - 2),
        R"([{"tags":"prod","kind":"telnet","os":"arch","ftpDataMode":"active","appTunnelMode":" prefer "}])",
        R"([{"sshLegacyCompat":1},{"enableSmartAutocomplete":"yes"}])",
        R"([{},{"":"","\"":1}, 3, "x", null])",
        R"([{"id":"a"},{"id":"b",}])",
        R"([{"id":"a"} {"id":"b"}])",
        R"([{"id":"a","title":)",
        "[{\"id\":\"\xff\"}]",
        QByteArray("[{\"id\":\"a\"}] \0 x", 16),
        many,
        nestedIn(JsonReader::kMaxDepth - 2),
        nestedIn(JsonReader::kMaxDepth - 1),
    };
    const QString key = QStringLiteral("list");
    for (const QByteArray& text : cases) {
        SCOPED_TRACE(text.left(120).toStdString());
        auto agree = [&](auto record) {
            using Record = decltype(record);
            EXPECT_EQ(describeRecordList(decodeRecordList<Record>(text, key)),
                      describeRecordList(decodeRecordListByTree<Record>(text, key)));
        };
        agree(VaultHost());
        agree(HostGroup());
        agree(SshKey());
        agree(VpnTunnel());
        agree(Snippet());
        agree(Macro());
    }
    // The fallback for large objects keeps the last of duplicate keys too.
    EXPECT_EQ(decodeRecordList<VaultHost>(many, key).value().value(0).id(), QStringLiteral("again"));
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
