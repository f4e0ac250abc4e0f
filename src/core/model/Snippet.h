#pragma once

#include <optional>

#include <QString>

#include "core/Result.h"
#include "core/model/Json.h"

namespace velkor {

class JsonFields;

// A command snippet, called up by typing its trigger.
class Snippet
{
public:
    struct Fields
    {
        QString id{};
        QString name{};
        QString trigger{};
        QString body{};
    };
    struct Changes
    {
        std::optional<QString> name{};
        std::optional<QString> trigger{};
        std::optional<QString> body{};
    };

    Snippet() = default;
    explicit Snippet(Fields fields) : m(std::move(fields)) {}

    const QString& id() const { return m.id; }
    const QString& name() const { return m.name; }
    const QString& trigger() const { return m.trigger; }
    const QString& body() const { return m.body; }
    const Fields& fields() const { return m; }

    Snippet copyWith(const Changes& changes) const;

    static Result<Snippet> fromJson(const Json& json);
    // The same from the members of an object as read, without its tree.
    static Result<Snippet> fromFields(const JsonFields& fields);
    Json toJson() const;

private:
    Fields m;
};

} // namespace velkor
