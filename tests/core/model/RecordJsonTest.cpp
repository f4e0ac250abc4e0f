/*
 * Checks the JSON form of the vault's records: hosts with their tags, groups, keys, snippets,
 * macros and tunnels. Text is parsed to JSON, read with a record's fromJson, then examined through
 * its getters or written again with toJson and compared as text. Absent or null fields take
 * defaults, while a value of the wrong type makes the read fail with a message naming the field.
 * Small adapters let records of different types share one table. The last test covers copyWith,
 * which builds changed copies and leaves the source as it was.
 */
#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/model/HostGroup.h"
#include "core/model/Macro.h"
#include "core/model/Snippet.h"
#include "core/model/SshKey.h"
#include "core/model/VaultHost.h"
#include "core/model/VpnTunnel.h"

namespace velkor {
namespace {

// With these arguments the parser throws on malformed text, so a typing mistake in a test's JSON
// ends that test instead of passing for a failed read.
Json parse(const char* text)
{
    return Json::parse(text);
}

// Reads a host that is expected to be valid. It uses EXPECT because ASSERT can't be used in a
// function that returns a value. After a failure it reports the text and returns a default host,
// so the caller's checks still run.
VaultHost readHost(const char* text)
{
    Result<VaultHost> host = VaultHost::fromJson(parse(text));
    EXPECT_TRUE(host.ok()) << text << ": " << (host.ok() ? "" : host.error().message.toStdString());
    return host.ok() ? host.value() : VaultHost();
}

// A JSON text for a host and the checks on the record read from it.
struct HostReadCase
{
    const char* name;
    const char* json;
    std::function<void(const VaultHost&)> check;
};

// Shows which fields are normalised and which are kept as given. Kind, groupId and sshKeyId lose
// their outer spaces, and a blank groupId becomes no group at all. Title, host and password keep
// theirs.
TEST(VaultHostJson, ReaderDefaultsAndNormalises)
{
    // The port is taken from a number or from numeric text. If it is absent, null or unreadable
    // text, the default of the host's kind is used: "abc" on an rdp host gives 3389, and null on
    // an ftp host gives 21. An unknown kind becomes Ssh instead of failing.
    const HostReadCase cases[] = {
        {"text port", R"({"port":"2222"})", [](const VaultHost& h) { EXPECT_EQ(h.port(), 2222); }},
        {"integer port", R"({"kind":"rdp","port":5000})",
         [](const VaultHost& h) { EXPECT_EQ(h.port(), 5000); }},
        {"rdp bad text port", R"({"kind":"rdp","port":"abc"})",
         [](const VaultHost& h) { EXPECT_EQ(h.port(), 3389); }},
        {"rdp empty port", R"({"kind":"rdp","port":""})",
         [](const VaultHost& h) { EXPECT_EQ(h.port(), 3389); }},
        {"rdp absent port", R"({"kind":"rdp"})", [](const VaultHost& h) { EXPECT_EQ(h.port(), 3389); }},
        {"ftp null port", R"({"kind":"ftp","port":null})",
         [](const VaultHost& h) { EXPECT_EQ(h.port(), 21); }},
        {"telnet absent port", R"({"kind":"telnet"})", [](const VaultHost& h) { EXPECT_EQ(h.port(), 23); }},
        {"mixed tags", R"({"tags":["prod",{"name":"db","colorValue":255},7]})",
         [](const VaultHost& h) {
             // Of the three elements, the number 7 is dropped, the plain text becomes a tag with
             // the default colour, and the object keeps its own colour 255. The size is asserted
             // first because the next lines index the list. A failed ASSERT here leaves just this
             // lambda.
             ASSERT_EQ(h.tags().size(), 2);
             EXPECT_EQ(h.tags()[0].name(), QStringLiteral("prod"));
             EXPECT_EQ(h.tags()[0].colorValue(), 0xFF9E9E9E);
             EXPECT_EQ(h.tags()[1].name(), QStringLiteral("db"));
             EXPECT_EQ(h.tags()[1].colorValue(), 255);
         }},
        {"tags as text", R"({"tags":"prod"})", [](const VaultHost& h) { EXPECT_TRUE(h.tags().isEmpty()); }},
        {"tag object without colour", R"({"tags":[{"name":"x"}]})",
         [](const VaultHost& h) { EXPECT_EQ(h.tags().value(0).colorValue(), 0xFF9E9E9E); }},
        {"blank group", R"({"groupId":"   "})", [](const VaultHost& h) { EXPECT_FALSE(h.groupId()); }},
        {"padded group", R"({"groupId":"  g1 "})",
         [](const VaultHost& h) { EXPECT_EQ(h.groupId(), std::optional(QStringLiteral("g1"))); }},
        {"padded key id", R"({"sshKeyId":" k1"})",
         [](const VaultHost& h) { EXPECT_EQ(h.sshKeyId(), std::optional(QStringLiteral("k1"))); }},
        {"capital kind", R"({"kind":"  SFTP "})",
         [](const VaultHost& h) {
             // The kind is trimmed and matched without regard to case before use.
             EXPECT_EQ(h.kind(), ConnectionKind::Sftp);
             EXPECT_EQ(h.port(), 22);
         }},
        {"unknown kind", R"({"kind":"vnc"})",
         [](const VaultHost& h) { EXPECT_EQ(h.kind(), ConnectionKind::Ssh); }},
        {"rhel", R"({"os":"RhEl"})", [](const VaultHost& h) { EXPECT_EQ(h.os(), HostOs::Redhat); }},
        {"osx", R"({"os":"OSX"})", [](const VaultHost& h) { EXPECT_EQ(h.os(), HostOs::Macos); }},
        {"other os", R"({"os":"plan9"})", [](const VaultHost& h) { EXPECT_EQ(h.os(), HostOs::Unknown); }},
        {"empty tunnel mode", R"({"appTunnelMode":" "})",
         [](const VaultHost& h) { EXPECT_FALSE(h.appTunnelMode()); }},
        {"require", R"({"appTunnelMode":"Require"})",
         [](const VaultHost& h) { EXPECT_EQ(h.appTunnelMode(), AppTunnelRoutingMode::Require); }},
        {"unknown mode", R"({"appTunnelMode":"always"})",
         [](const VaultHost& h) { EXPECT_EQ(h.appTunnelMode(), AppTunnelRoutingMode::Prefer); }},
        {"null autocomplete", R"({"enableSmartAutocomplete":null})",
         [](const VaultHost& h) {
             // This setting has three states. Null means no choice was made, and it must be
             // written back as null, since false is a choice of its own.
             EXPECT_FALSE(h.enableSmartAutocomplete());
             EXPECT_TRUE(h.toJson()["enableSmartAutocomplete"].is_null());
         }},
        {"texts untrimmed", R"({"title":" t ","password":" p ","host":" h"})",
         [](const VaultHost& h) {
             // Spaces in a password may belong to it, so trimming here would change the secret.
             EXPECT_EQ(h.title(), QStringLiteral(" t "));
             EXPECT_EQ(h.password(), QStringLiteral(" p "));
             EXPECT_EQ(h.host(), QStringLiteral(" h"));
         }},
        {"epsv", R"({"ftpDataMode":"EXTENDEDPASSIVE"})",
         [](const VaultHost& h) { EXPECT_EQ(h.ftpDataMode(), FtpDataMode::ExtendedPassive); }},
        {"unicode", R"({"title":"S\u00e9rveur \ud83d\ude80"})",
         [](const VaultHost& h) {
             // The escaped surrogate pair must come out as one character, the same as its four
             // UTF-8 bytes give.
             EXPECT_EQ(h.title(), QString::fromUtf8("S\xc3\xa9rveur \xf0\x9f\x9a\x80"));
         }},
    };
    for (const HostReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The check runs even if readHost reported a failure, in which case it sees a default
        // host.
        c.check(readHost(c.json));
    }
}

// A host read from nothing still writes its full set of keys. The optional fields groupId,
// sshKeyId, enableSmartAutocomplete and appTunnelMode appear as null instead of being left out.
// The os stays "unknown" and is not filled in from the kind, while port 22 does come from the
// default kind ssh.
TEST(VaultHostJson, EmptyObjectWritesAllKeysInOrder)
{
    EXPECT_EQ(
        readHost("{}").toJson().dump(),
        R"({"id":"","groupId":null,"title":"","subtitle":"","kind":"ssh","os":"unknown","host":"",)"
        R"("port":22,"username":"","password":"","tags":[],"popularity":0,"sshKeyId":null,)"
        R"("sshLegacyCompat":false,"sshPreferredKex":"","sshPreferredCipher":"","ftpUseExplicitTls":false,)"
        R"("ftpImplicitTls":false,"ftpAllowInsecureTls":false,"ftpDataMode":"passive",)"
        R"("ftpPassiveNatWorkaround":false,"ftpTlsDomain":"","enableSmartAutocomplete":null,)"
        R"("appTunnelMode":null})");
}

// Every record written and read back again gives the same JSON text, keys in the stored order.
TEST(RecordJson, RoundTripsKeepKeyOrder)
{
    // All fields hold values other than their defaults, so a field lost in reading or writing
    // can't go unnoticed. The password is carried through as plain text and comes back unchanged.
    const char* const hosts[] = {
        R"({"id":"h1","groupId":"g1","title":"Web","subtitle":"prod","kind":"ftp","os":"debian","host":"10.0.0.1",)"
        R"("port":2121,"username":"root","password":"velkor-enc-v1|a|b|c|d","tags":[{"name":"db","colorValue":255}],)"
        R"("popularity":7,"sshKeyId":"k1","sshLegacyCompat":true,"sshPreferredKex":"curve25519-sha256",)"
        R"("sshPreferredCipher":"aes128-gcm@openssh.com","ftpUseExplicitTls":true,"ftpImplicitTls":true,)"
        R"("ftpAllowInsecureTls":true,"ftpDataMode":"extendedPassive","ftpPassiveNatWorkaround":true,)"
        R"("ftpTlsDomain":"example.org","enableSmartAutocomplete":false,"appTunnelMode":"system"})",
    };
    for (const char* text : hosts)
        EXPECT_EQ(readHost(text).toJson().dump(), text);

    // A JSON text and a function that reads it as some record and writes it again.
    struct OtherCase
    {
        const char* json;
        std::function<Result<Json>(const Json&)> roundTrip;
    };
    // Wraps a record's fromJson so that readers of different record types fit the one function
    // type in the table. A failed read passes its error on, and a good one returns the record's
    // toJson.
    auto via = [](auto reader) {
        // The return type has to be spelled out, because the two returns below yield an error and
        // a Json, and a lambda can't deduce one type from both.
        return [reader](const Json& j) -> Result<Json> {
            auto r = reader(j);
            if (!r)
                return r.error();
            return r->toJson();
        };
    };
    // The tag's colour 4288585374 is 0xFF9E9E9E. That is above 2147483647, the largest signed
    // 32-bit value, so it would not survive in a signed 32-bit field.
    const OtherCase others[] = {
        {R"({"id":"g1","name":"Servers"})", via(&HostGroup::fromJson)},
        {R"({"id":"k1","name":"Main","privateKeyPem":"-----BEGIN-----\n","passphrase":"pp","publicKeyOpenSsh":"ssh-ed25519 AAA"})",
         via(&SshKey::fromJson)},
        {R"({"id":"s1","name":"Disk","trigger":"df","body":"df -h\n"})", via(&Snippet::fromJson)},
        {R"({"id":"m1","name":"Hello","body":"echo hi\r"})", via(&Macro::fromJson)},
        {R"({"id":"t1","name":"Office","configText":"[Interface]","createdAtMs":1700000000000,"lastConnectedAtMs":0})",
         via(&VpnTunnel::fromJson)},
        {R"({"name":"db","colorValue":4288585374})", via(&HostTag::fromJson)},
    };
    for (const OtherCase& c : others) {
        Result<Json> written = c.roundTrip(parse(c.json));
        // The result is dereferenced next, so a failed read has to stop the test here.
        ASSERT_TRUE(written.ok()) << c.json << written.error().message.toStdString();
        EXPECT_EQ(written->dump(), c.json);
    }
}

// The results are dereferenced without a check, as none of these inputs should fail to read.
TEST(RecordJson, MissingKeysTakeDefaults)
{
    EXPECT_EQ(VpnTunnel::fromJson(parse(R"({"id":"t"})"))->toJson().dump(),
              R"({"id":"t","name":"","configText":"","createdAtMs":0,"lastConnectedAtMs":0})");
    EXPECT_EQ(SshKey::fromJson(parse(R"({"id":"k"})"))->toJson().dump(),
              R"({"id":"k","name":"","privateKeyPem":"","passphrase":"","publicKeyOpenSsh":""})");
    // A null counts the same as a missing key, so the name becomes empty text and not an error.
    EXPECT_EQ(Snippet::fromJson(parse(R"({"name":null})"))->toJson().dump(),
              R"({"id":"","name":"","trigger":"","body":""})");
    EXPECT_EQ(Macro::fromJson(parse("{}"))->toJson().dump(), R"({"id":"","name":"","body":""})");
    // An unknown key is ignored on reading and is not carried into the written record.
    EXPECT_EQ(HostGroup::fromJson(parse(R"({"extra":1})"))->toJson().dump(), R"({"id":"","name":""})");
}

// A value of the wrong JSON type is an error, never quietly a default.
TEST(RecordJson, WrongTypesFailTheRead)
{
    // A JSON text that must be refused, the reader to try it on, and a part of the message that
    // names the field at fault.
    struct FailCase
    {
        const char* json;
        std::function<QString(const Json&)> readError;
        const char* messagePart;
    };
    // The reader's error message, empty when the read succeeds.
    auto errorOf = [](auto reader) {
        // Reduces the differing result types to a plain message, so one table can hold readers of
        // several records.
        return [reader](const Json& j) {
            auto r = reader(j);
            return r.ok() ? QString() : r.error().message;
        };
    };
    auto host = errorOf(&VaultHost::fromJson);
    // Which types are accepted depends on the field: port takes text, but popularity refuses even
    // "3". A fault inside a tag is reported under HostTag, not VaultHost. The time
    // 18446744073709551615 is a whole number but exceeds the signed 64-bit maximum
    // 9223372036854775807, so it fails instead of wrapping round to -1.
    const FailCase cases[] = {
        {R"({"port":22.5})", host, "VaultHost.port"},
        {R"({"port":true})", host, "VaultHost.port"},
        {R"({"port":[22]})", host, "VaultHost.port"},
        {R"({"title":5})", host, "VaultHost.title"},
        {R"({"password":{"a":1}})", host, "VaultHost.password"},
        {R"({"kind":1})", host, "VaultHost.kind"},
        {R"({"groupId":7})", host, "VaultHost.groupId"},
        {R"({"popularity":"3"})", host, "VaultHost.popularity"},
        {R"({"popularity":1.5})", host, "VaultHost.popularity"},
        {R"({"sshLegacyCompat":"true"})", host, "VaultHost.sshLegacyCompat"},
        {R"({"enableSmartAutocomplete":1})", host, "VaultHost.enableSmartAutocomplete"},
        {R"({"appTunnelMode":2})", host, "VaultHost.appTunnelMode"},
        {R"({"tags":[{"name":3}]})", host, "HostTag.name"},
        {R"({"tags":[{"colorValue":"red"}]})", host, "HostTag.colorValue"},
        {R"([1,2])", host, "VaultHost"},
        {R"({"createdAtMs":"1"})", errorOf(&VpnTunnel::fromJson), "createdAtMs"},
        {R"({"lastConnectedAtMs":18446744073709551615})", errorOf(&VpnTunnel::fromJson), "lastConnectedAtMs"},
        {R"({"privateKeyPem":false})", errorOf(&SshKey::fromJson), "privateKeyPem"},
        {R"({"trigger":[]})", errorOf(&Snippet::fromJson), "trigger"},
        {R"({"body":0})", errorOf(&Macro::fromJson), "body"},
        {R"({"id":1})", errorOf(&HostGroup::fromJson), "id"},
    };
    for (const FailCase& c : cases) {
        const QString message = c.readError(parse(c.json));
        // A read that wrongly succeeds gives an empty message, which contains none of the expected
        // parts, so it fails here too.
        EXPECT_TRUE(message.contains(QLatin1String(c.messagePart)))
            << c.json << " gave: " << message.toStdString();
    }

    // Both port and username are wrong here, and the error must name port. The good title doesn't
    // rescue the read: there is no partly filled record.
    Result<VaultHost> bad = VaultHost::fromJson(parse(R"({"title":"ok","port":22.5,"username":1})"));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().kind, ErrorKind::Format);
    EXPECT_TRUE(bad.error().message.startsWith(QStringLiteral("VaultHost.port")))
        << bad.error().message.toStdString();
}

// Fields not named in the copyWith argument keep the values of the source record.
TEST(RecordCopy, ReplacesOnlyWhatIsGiven)
{
    const VaultHost host =
        readHost(R"({"id":"h","groupId":"g","password":"old","popularity":2,"title":"T"})");
    // The new value is worked out from the source, 2 + 1 = 3, and the source itself keeps 2.
    const VaultHost raised = host.copyWith({.popularity = host.popularity() + 1});
    EXPECT_EQ(raised.popularity(), 3);
    EXPECT_EQ(raised.password(), QStringLiteral("old"));
    EXPECT_EQ(raised.groupId(), std::optional(QStringLiteral("g")));
    // Designated initialisers must follow the order in which the fields are declared, so password
    // has to come before groupId here, unlike in the JSON.
    const VaultHost moved =
        host.copyWith({.password = QStringLiteral("new"), .groupId = QStringLiteral("g2")});
    EXPECT_EQ(moved.password(), QStringLiteral("new"));
    EXPECT_EQ(moved.groupId(), std::optional(QStringLiteral("g2")));
    EXPECT_EQ(moved.title(), QStringLiteral("T"));
    EXPECT_EQ(host.password(), QStringLiteral("old")) << "the original stays as it was";

    // The tunnel starts without a last connection time. The copy sets it to 99 and must leave
    // createdAtMs at 5, which the full text comparison below confirms together with the other
    // fields.
    const VpnTunnel tunnel({.id = QStringLiteral("t"), .name = QStringLiteral("a"), .createdAtMs = 5});
    const VpnTunnel used = tunnel.copyWith({.lastConnectedAtMs = 99});
    EXPECT_EQ(used.toJson().dump(),
              R"({"id":"t","name":"a","configText":"","createdAtMs":5,"lastConnectedAtMs":99})");
}

} // namespace
} // namespace velkor
