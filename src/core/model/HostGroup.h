#pragma once

#include <optional>

#include <QString>

#include "core/Result.h"
#include "core/model/Json.h"

namespace velkor {

class JsonFields;

// A named group of hosts.
class HostGroup
{
public:
    struct Fields
    {
        QString id{};
        QString name{};
    };
    struct Changes
    {
        std::optional<QString> name{};
    };

    HostGroup() = default;
    explicit HostGroup(Fields fields) : m(std::move(fields)) {}

    const QString& id() const { return m.id; }
    const QString& name() const { return m.name; }
    const Fields& fields() const { return m; }

    // A copy with the given fields replaced; the rest, and the id, kept.
    HostGroup copyWith(const Changes& changes) const;

    static Result<HostGroup> fromJson(const Json& json);
    // The same from the members of an object as read, without its tree.
    static Result<HostGroup> fromFields(const JsonFields& fields);
    Json toJson() const;

private:
    Fields m;
};

} // namespace velkor
