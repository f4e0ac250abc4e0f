#pragma once

#include <optional>
#include <type_traits>

#include <QList>
#include <QString>

#include "core/Result.h"
#include "core/model/AppTunnelRoutingMode.h"
#include "core/model/ConnectionKind.h"
#include "core/model/FtpDataMode.h"
#include "core/model/HostOs.h"
#include "core/model/HostTag.h"
#include "core/model/Json.h"

namespace velkor {

class JsonFields;

// One saved host; its fields are the rows of HostFields.def. password holds plain text or an
// encrypted value.
class VaultHost
{
public:
    // One member per row of HostFields.def, in its order.
    struct Fields
    {
#define VELKOR_HOST_FIELD(name, Type, value, ...) Type name = value;
#include "core/model/HostFields.def"
#undef VELKOR_HOST_FIELD
    };
    // Only these may change in a copy; build from fields() for anything else.
    struct Changes
    {
        std::optional<QString> password{};
        std::optional<QString> groupId{};
        std::optional<qint64> popularity{};
    };

    VaultHost() = default;
    explicit VaultHost(Fields fields) : m(std::move(fields)) {}

#define VELKOR_HOST_FIELD(name, Type, ...)                                                                   \
    std::conditional_t<std::is_scalar_v<Type>, Type, const Type&> name() const                               \
    {                                                                                                        \
        return m.name;                                                                                       \
    }
#include "core/model/HostFields.def"
#undef VELKOR_HOST_FIELD
    const Fields& fields() const
    {
        return m;
    }

    VaultHost copyWith(const Changes& changes) const;

    static Result<VaultHost> fromJson(const Json& json);
    // The same from the members of an object as read, without its tree.
    static Result<VaultHost> fromFields(const JsonFields& fields);
    // All 24 keys, always, in the stored order.
    Json toJson() const;

private:
    Fields m;
};

// "host:port" as an address is written, an IPv6 literal in brackets ("[::1]:22").
QString hostPortText(const QString& host, qint64 port);

} // namespace velkor
