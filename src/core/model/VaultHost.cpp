#include "core/model/VaultHost.h"

#include <nlohmann/json.hpp>

#include "core/model/JsonFieldReader.h"
#include "core/model/JsonFields.h"
#include "core/model/JsonReader.h"

namespace velkor {
namespace {

// A trimmed text; blank means none.
std::optional<QString> trimmedId(JsonFieldReader& r, const char* key)
{
    std::optional<QString> text = r.optionalSharedText(key);
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// An integer is taken as it is; a text is read as a decimal number; anything that fails gives
// the kind's port. Other JSON types are errors.
qint64 readPort(JsonFieldReader& r, ConnectionKind kind)
{
    const Json* v = r.value("port");
    if (v && v->is_number_integer())
        return r.integer("port");
    if (v && !v->is_string()) {
        r.typeError("port", "an integer or a text");
        return defaultPort(kind);
    }
    bool ok = false;
    const qint64 port = v ? fromJsonText(*v).trimmed().toLongLong(&ok) : 0;
    return ok ? port : defaultPort(kind);
}

// What one element of the tags array gave; false (with error set) when it is no tag.
bool addTag(Result<std::optional<HostTag>> tag, QList<HostTag>& tags, std::optional<Error>& error)
{
    if (!tag) {
        error = makeError(ErrorKind::Format, QStringLiteral("VaultHost.tags: ") + tag.error().message);
        return false;
    }
    if (*tag)
        tags.append(**tag);
    return true;
}

// The tags array as read in place: its object elements become tags without a tree each.
QList<HostTag> readTagsInPlace(std::string_view array, std::optional<Error>& error)
{
    // One per thread, reused for every host's tags; tags hold no hosts, so no reader nests.
    static thread_local JsonFields fields;
    QList<HostTag> tags;
    JsonReader reader(array.data(), array.data() + array.size());
    if (!reader.enterTopArray())
        return tags;
    Json element;
    for (;;) {
        const JsonReader::Element next = reader.nextMembers(fields, element);
        if (next == JsonReader::Element::End)
            break;
        Result<std::optional<HostTag>> tag = std::optional<HostTag>();
        if (next == JsonReader::Element::Members) {
            Result<HostTag> object = HostTag::fromFields(fields);
            tag = object ? Result<std::optional<HostTag>>(std::optional<HostTag>(std::move(object).value()))
                         : Result<std::optional<HostTag>>(object.error());
        } else {
            tag = HostTag::fromDynamic(element);
        }
        if (!addTag(std::move(tag), tags, error))
            return {};
    }
    return tags;
}

QList<HostTag> readTags(JsonFieldReader& r, std::optional<Error>& error)
{
    const JsonFields::Field* field = r.field("tags");
    if (field && !field->inputValue.empty())
        return field->inputValue.front() == '[' ? readTagsInPlace(field->inputValue, error)
                                                : QList<HostTag>();
    QList<HostTag> tags;
    const Json* v = r.value("tags");
    if (!v || !v->is_array())
        return tags;
    for (const Json& element : *v) {
        Result<std::optional<HostTag>> tag = HostTag::fromDynamic(element);
        if (!addTag(std::move(tag), tags, error))
            return {};
    }
    return tags;
}

std::optional<AppTunnelRoutingMode> readTunnelMode(JsonFieldReader& r)
{
    std::optional<QString> text = r.optionalSharedText("appTunnelMode");
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return parseAppTunnelRoutingMode(*text);
}

Result<VaultHost> readHost(JsonFieldReader& r)
{
    std::optional<Error> tagError;
    VaultHost::Fields f;
    f.id = r.text("id");
    f.groupId = trimmedId(r, "groupId");
    f.title = r.text("title");
    f.subtitle = r.text("subtitle");
    f.kind = parseConnectionKind(r.sharedText("kind"));
    f.os = parseHostOs(r.sharedText("os"));
    f.host = r.text("host");
    f.port = readPort(r, f.kind);
    f.username = r.sharedText("username");
    f.password = r.text("password");
    f.tags = readTags(r, tagError);
    f.popularity = r.integer("popularity");
    f.sshKeyId = trimmedId(r, "sshKeyId");
    f.sshLegacyCompat = r.boolean("sshLegacyCompat");
    f.sshPreferredKex = r.sharedText("sshPreferredKex");
    f.sshPreferredCipher = r.sharedText("sshPreferredCipher");
    f.ftpUseExplicitTls = r.boolean("ftpUseExplicitTls");
    f.ftpImplicitTls = r.boolean("ftpImplicitTls");
    f.ftpAllowInsecureTls = r.boolean("ftpAllowInsecureTls");
    f.ftpDataMode = parseFtpDataMode(r.sharedText("ftpDataMode"));
    f.ftpPassiveNatWorkaround = r.boolean("ftpPassiveNatWorkaround");
    f.ftpTlsDomain = r.sharedText("ftpTlsDomain");
    f.enableSmartAutocomplete = r.optionalBool("enableSmartAutocomplete");
    f.appTunnelMode = readTunnelMode(r);
    if (r.error())
        return *r.error();
    if (tagError)
        return *tagError;
    return VaultHost(std::move(f));
}

} // namespace

VaultHost VaultHost::copyWith(const Changes& changes) const
{
    Fields f = m;
    if (changes.password)
        f.password = *changes.password;
    if (changes.groupId)
        f.groupId = *changes.groupId;
    if (changes.popularity)
        f.popularity = *changes.popularity;
    return VaultHost(std::move(f));
}

Result<VaultHost> VaultHost::fromJson(const Json& json)
{
    JsonFieldReader r(json, "VaultHost");
    return readHost(r);
}

Result<VaultHost> VaultHost::fromFields(const JsonFields& fields)
{
    JsonFieldReader r(fields, "VaultHost");
    return readHost(r);
}

Json VaultHost::toJson() const
{
    Json tags = Json::array();
    for (const HostTag& tag : m.tags)
        tags.push_back(tag.toJson());

    Json json = Json::object();
    json["id"] = toJsonText(m.id);
    json["groupId"] = toJsonText(m.groupId);
    json["title"] = toJsonText(m.title);
    json["subtitle"] = toJsonText(m.subtitle);
    json["kind"] = toJsonText(enumName(m.kind));
    json["os"] = toJsonText(enumName(m.os));
    json["host"] = toJsonText(m.host);
    json["port"] = m.port;
    json["username"] = toJsonText(m.username);
    json["password"] = toJsonText(m.password);
    json["tags"] = std::move(tags);
    json["popularity"] = m.popularity;
    json["sshKeyId"] = toJsonText(m.sshKeyId);
    json["sshLegacyCompat"] = m.sshLegacyCompat;
    json["sshPreferredKex"] = toJsonText(m.sshPreferredKex);
    json["sshPreferredCipher"] = toJsonText(m.sshPreferredCipher);
    json["ftpUseExplicitTls"] = m.ftpUseExplicitTls;
    json["ftpImplicitTls"] = m.ftpImplicitTls;
    json["ftpAllowInsecureTls"] = m.ftpAllowInsecureTls;
    json["ftpDataMode"] = toJsonText(enumName(m.ftpDataMode));
    json["ftpPassiveNatWorkaround"] = m.ftpPassiveNatWorkaround;
    json["ftpTlsDomain"] = toJsonText(m.ftpTlsDomain);
    json["enableSmartAutocomplete"] =
        m.enableSmartAutocomplete ? Json(*m.enableSmartAutocomplete) : Json(nullptr);
    json["appTunnelMode"] = m.appTunnelMode ? toJsonText(enumName(*m.appTunnelMode)) : Json(nullptr);
    return json;
}

QString hostPortText(const QString& host, qint64 port)
{
    const bool literal = host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('['));
    return (literal ? QLatin1Char('[') + host + QLatin1Char(']') : host) + QLatin1Char(':') +
           QString::number(port);
}

} // namespace velkor
