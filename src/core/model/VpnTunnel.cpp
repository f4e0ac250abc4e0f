/*
 * Reads a tunnel from JSON, writes it back and makes changed copies. Both entry points, one for a
 * parsed tree and one for the members of an object as read, end in readTunnel(), so they read the
 * same keys and check them the same way. The keys there must match those of toJson(), or a saved
 * value would not be found on the next load.
 */
#include "core/model/VpnTunnel.h"

#include <nlohmann/json.hpp>

#include "core/model/JsonFieldReader.h"

namespace velkor {
namespace {

Result<VpnTunnel> readTunnel(JsonFieldReader& r)
{
    VpnTunnel tunnel({
        .id = r.text("id"),
        .name = r.text("name"),
        .configText = r.text("configText"),
        .createdAtMs = r.integer("createdAtMs"),
        .lastConnectedAtMs = r.integer("lastConnectedAtMs"),
    });
    // Looked at once, after the five reads, so a tunnel built from bad fields is dropped here.
    if (r.error())
        return *r.error();
    return tunnel;
}

} // namespace

VpnTunnel VpnTunnel::copyWith(const Changes& changes) const
{
    Fields f = m;
    // An unset change keeps the old value. A set one wins even when it is empty or 0, so a field
    // can be cleared.
    f.name = changes.name.value_or(f.name);
    f.configText = changes.configText.value_or(f.configText);
    f.lastConnectedAtMs = changes.lastConnectedAtMs.value_or(f.lastConnectedAtMs);
    return VpnTunnel(std::move(f));
}

Result<VpnTunnel> VpnTunnel::fromJson(const Json& json)
{
    JsonFieldReader r(json, "VpnTunnel");
    return readTunnel(r);
}

Result<VpnTunnel> VpnTunnel::fromFields(const JsonFields& fields)
{
    JsonFieldReader r(fields, "VpnTunnel");
    return readTunnel(r);
}

Json VpnTunnel::toJson() const
{
    Json json = Json::object();
    json["id"] = toJsonText(m.id);
    json["name"] = toJsonText(m.name);
    json["configText"] = toJsonText(m.configText);
    json["createdAtMs"] = m.createdAtMs;
    json["lastConnectedAtMs"] = m.lastConnectedAtMs;
    return json;
}

} // namespace velkor
