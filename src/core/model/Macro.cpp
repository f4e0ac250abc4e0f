/*
 * Turns macros into JSON and back, and makes changed copies. A parsed tree and a bare list of
 * members each get their own JsonFieldReader, then share one routine, so both routes apply the
 * same rules.
 */
#include "core/model/Macro.h"

#include <nlohmann/json.hpp>

#include "core/model/JsonFieldReader.h"

namespace velkor {
namespace {

Result<Macro> readMacro(JsonFieldReader& r)
{
    Macro macro({.id = r.text("id"), .name = r.text("name"), .body = r.text("body")});
    if (r.error())
        return *r.error();
    return macro;
}

} // namespace

Macro Macro::copyWith(const Changes& changes) const
{
    Fields f = m;
    // An unset change keeps the old text, while a set but empty one clears it.
    f.name = changes.name.value_or(f.name);
    f.body = changes.body.value_or(f.body);
    return Macro(std::move(f));
}

Result<Macro> Macro::fromJson(const Json& json)
{
    JsonFieldReader r(json, "Macro");
    return readMacro(r);
}

Result<Macro> Macro::fromFields(const JsonFields& fields)
{
    JsonFieldReader r(fields, "Macro");
    return readMacro(r);
}

Json Macro::toJson() const
{
    Json json = Json::object();
    json["id"] = toJsonText(m.id);
    json["name"] = toJsonText(m.name);
    json["body"] = toJsonText(m.body);
    return json;
}

} // namespace velkor
