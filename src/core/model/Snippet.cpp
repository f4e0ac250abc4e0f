/*
 * Converts snippets between JSON and their fields, and copies them with some fields replaced.
 * Reading goes through one shared routine whichever source the JsonFieldReader wraps; writing uses
 * the same four keys.
 */
#include "core/model/Snippet.h"

#include <nlohmann/json.hpp>

#include "core/model/JsonFieldReader.h"

namespace velkor {
namespace {

Result<Snippet> readSnippet(JsonFieldReader& r)
{
    Snippet snippet(
        {.id = r.text("id"), .name = r.text("name"), .trigger = r.text("trigger"), .body = r.text("body")});
    // The reads return plain texts, so a fault shows only in the reader and must be checked before
    // the snippet is handed out.
    if (r.error())
        return *r.error();
    return snippet;
}

} // namespace

Snippet Snippet::copyWith(const Changes& changes) const
{
    Fields f = m;
    f.name = changes.name.value_or(f.name);
    f.trigger = changes.trigger.value_or(f.trigger);
    f.body = changes.body.value_or(f.body);
    return Snippet(std::move(f));
}

Result<Snippet> Snippet::fromJson(const Json& json)
{
    JsonFieldReader r(json, "Snippet");
    return readSnippet(r);
}

Result<Snippet> Snippet::fromFields(const JsonFields& fields)
{
    JsonFieldReader r(fields, "Snippet");
    return readSnippet(r);
}

Json Snippet::toJson() const
{
    Json json = Json::object();
    json["id"] = toJsonText(m.id);
    json["name"] = toJsonText(m.name);
    json["trigger"] = toJsonText(m.trigger);
    json["body"] = toJsonText(m.body);
    return json;
}

} // namespace velkor
