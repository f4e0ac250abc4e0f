/*
 * Converts a host group to and from JSON; both ways in, a tree or members read in place, end in
 * readGroup(), so they accept and reject the same input.
 */
#include "core/model/HostGroup.h"

#include <nlohmann/json.hpp>

#include "core/model/JsonFieldReader.h"

namespace velkor {
namespace {

Result<HostGroup> readGroup(JsonFieldReader& r)
{
    HostGroup group({.id = r.text("id"), .name = r.text("name")});
    // One check after all reads is enough, as the reader keeps its first error; a missing id or
    // name is no error and reads as empty.
    if (r.error())
        return *r.error();
    return group;
}

} // namespace

HostGroup HostGroup::copyWith(const Changes& changes) const
{
    Fields f = m;
    // An unset name keeps the old one, while a set but empty name replaces it.
    f.name = changes.name.value_or(f.name);
    return HostGroup(std::move(f));
}

Result<HostGroup> HostGroup::fromJson(const Json& json)
{
    JsonFieldReader r(json, "HostGroup");
    return readGroup(r);
}

Result<HostGroup> HostGroup::fromFields(const JsonFields& fields)
{
    JsonFieldReader r(fields, "HostGroup");
    return readGroup(r);
}

Json HostGroup::toJson() const
{
    Json json = Json::object();
    json["id"] = toJsonText(m.id);
    json["name"] = toJsonText(m.name);
    return json;
}

} // namespace velkor
