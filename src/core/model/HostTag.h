#pragma once

#include <optional>

#include <QString>

#include "core/Result.h"
#include "core/model/Json.h"

namespace velkor {

// A coloured label on a host.
class JsonFields;

class HostTag
{
public:
    static constexpr qint64 defaultColorValue = 0xFF9E9E9E; // grey, ARGB

    HostTag() = default;
    explicit HostTag(QString name, qint64 colorValue = defaultColorValue);

    const QString& name() const { return m_name; }
    // A 32-bit ARGB colour.
    qint64 colorValue() const { return m_colorValue; }

    static Result<HostTag> fromJson(const Json& json);
    // The same over an object's members as read in place.
    static Result<HostTag> fromFields(const JsonFields& fields);
    // One element of a host's tags array: a text is a grey tag of that name, an object a tag,
    // anything else nothing. A tag object with a wrongly typed field fails like any record.
    static Result<std::optional<HostTag>> fromDynamic(const Json& json);
    Json toJson() const;

private:
    QString m_name;
    qint64 m_colorValue = defaultColorValue;
};

} // namespace velkor
