#pragma once

#include <optional>

#include <QString>

#include "core/Result.h"
#include "core/model/Json.h"

namespace velkor {

class JsonFields;

// A WireGuard tunnel config. configText holds the config's text or an encrypted value.
class VpnTunnel
{
public:
    struct Fields
    {
        QString id{};
        QString name{};
        QString configText{};
        qint64 createdAtMs = 0;
        qint64 lastConnectedAtMs = 0; // 0: never
    };
    struct Changes
    {
        std::optional<QString> name{};
        std::optional<QString> configText{};
        std::optional<qint64> lastConnectedAtMs{};
    };

    VpnTunnel() = default;
    explicit VpnTunnel(Fields fields) : m(std::move(fields)) {}

    const QString& id() const { return m.id; }
    const QString& name() const { return m.name; }
    const QString& configText() const { return m.configText; }
    qint64 createdAtMs() const { return m.createdAtMs; }
    qint64 lastConnectedAtMs() const { return m.lastConnectedAtMs; }
    const Fields& fields() const { return m; }

    // Replaces name, config text or last-connected time; id and creation time stay.
    VpnTunnel copyWith(const Changes& changes) const;

    static Result<VpnTunnel> fromJson(const Json& json);
    // The same from the members of an object as read, without its tree.
    static Result<VpnTunnel> fromFields(const JsonFields& fields);
    Json toJson() const;

private:
    Fields m;
};

} // namespace velkor
