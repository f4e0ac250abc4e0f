/*
 * Converts a log entry to and from its JSON object, with level and kind stored as their enum
 * names.
 */
#include "core/logs/LogEntry.h"

#include <nlohmann/json.hpp>

#include "core/logs/StoredJson.h"
#include "core/model/JsonFieldReader.h"

namespace velkor {

Result<LogEntry> LogEntry::fromJson(const Json& json)
{
    JsonFieldReader r(json, "LogEntry");
    LogEntry entry({
        .id = r.text("id"),
        .timestampMs = readStoredTimestampMs(r, "timestampMs"),
        .level = parseLogLevel(r.text("level")),
        .kind = parseLogKind(r.text("kind")),
        .message = r.text("message"),
    });
    // Checked before the entry is handed out, so a half-read one never leaves.
    if (r.error())
        return *r.error();
    return entry;
}

Json LogEntry::toJson() const
{
    Json json = Json::object();
    json["id"] = toJsonText(m.id);
    json["timestampMs"] = m.timestampMs;
    json["level"] = toJsonText(enumName(m.level));
    json["kind"] = toJsonText(enumName(m.kind));
    json["message"] = toJsonText(m.message);
    return json;
}

} // namespace velkor
