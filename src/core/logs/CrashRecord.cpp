/*
 * Converts a crash record to and from a JSON object under the same four keys, so what toJson
 * writes can be read back by fromJson.
 */
#include "core/logs/CrashRecord.h"

#include <nlohmann/json.hpp>

#include "core/logs/StoredJson.h"
#include "core/model/JsonFieldReader.h"

namespace velkor {

Result<CrashRecord> CrashRecord::fromJson(const Json& json)
{
    JsonFieldReader r(json, "CrashRecord");
    CrashRecord record({
        .timestampMs = readStoredTimestampMs(r, "timestampMs"),
        .kind = r.text("kind", QStringLiteral("error")),
        .message = r.text("message"),
        .stack = r.text("stack"),
    });
    // The reader holds on to a failure met in the fields above, so one check after them is enough.
    if (r.error())
        return *r.error();
    return record;
}

Json CrashRecord::toJson() const
{
    Json json = Json::object();
    json["timestampMs"] = m.timestampMs;
    json["kind"] = toJsonText(m.kind);
    json["message"] = toJsonText(m.message);
    json["stack"] = toJsonText(m.stack);
    return json;
}

} // namespace velkor
