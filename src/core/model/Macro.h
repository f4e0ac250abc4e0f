#pragma once

#include <optional>

#include <QString>

#include "core/Result.h"
#include "core/model/Json.h"

namespace velkor {

class JsonFields;

// A recorded or typed macro: text sent to a terminal.
class Macro
{
public:
    struct Fields
    {
        QString id{};
        QString name{};
        QString body{};
    };
    struct Changes
    {
        std::optional<QString> name{};
        std::optional<QString> body{};
    };

    Macro() = default;
    explicit Macro(Fields fields) : m(std::move(fields)) {}

    const QString& id() const { return m.id; }
    const QString& name() const { return m.name; }
    const QString& body() const { return m.body; }
    const Fields& fields() const { return m; }

    Macro copyWith(const Changes& changes) const;

    static Result<Macro> fromJson(const Json& json);
    // The same from the members of an object as read, without its tree.
    static Result<Macro> fromFields(const JsonFields& fields);
    Json toJson() const;

private:
    Fields m;
};

} // namespace velkor
