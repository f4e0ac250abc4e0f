/*
 * Converts a host's tags to and from JSON. Trees and members read in place share readTag(), while
 * fromDynamic() also takes the bare-text form of a tag and hands objects on to fromJson().
 */
#include "core/model/HostTag.h"

#include <nlohmann/json.hpp>

#include "core/model/JsonFieldReader.h"

namespace velkor {

namespace {

Result<HostTag> readTag(JsonFieldReader& r)
{
    // A missing or null colorValue gives the default grey, but one of another type fails the whole
    // tag.
    HostTag tag(r.sharedText("name"), r.integer("colorValue", HostTag::defaultColorValue));
    if (r.error())
        return *r.error();
    return tag;
}

} // namespace

HostTag::HostTag(QString name, qint64 colorValue) : m_name(std::move(name)), m_colorValue(colorValue) {}

Result<HostTag> HostTag::fromJson(const Json& json)
{
    JsonFieldReader r(json, "HostTag");
    return readTag(r);
}

Result<HostTag> HostTag::fromFields(const JsonFields& fields)
{
    JsonFieldReader r(fields, "HostTag");
    return readTag(r);
}

Result<std::optional<HostTag>> HostTag::fromDynamic(const Json& json)
{
    if (json.is_string())
        return std::optional<HostTag>(HostTag(fromJsonText(json)));
    // Three outcomes stay apart: a number or null gives success with no tag, {"name": 5} gives an
    // error, and "prod" above gives a grey tag named prod.
    if (!json.is_object())
        return std::optional<HostTag>();
    Result<HostTag> tag = fromJson(json);
    if (!tag)
        return tag.error();
    return std::optional<HostTag>(std::move(tag).value());
}

Json HostTag::toJson() const
{
    Json json = Json::object();
    json["name"] = toJsonText(m_name);
    json["colorValue"] = m_colorValue;
    return json;
}

} // namespace velkor
