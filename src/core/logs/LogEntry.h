/*
 * A value type for one log line, filled once through Fields and then read through const accessors;
 * fromJson and toJson carry it to and from the stored log.
 */
#pragma once

#include <QString>

#include "core/Result.h"
#include "core/logs/LogKind.h"
#include "core/logs/LogLevel.h"
#include "core/model/Json.h"

namespace velkor {

// One entry of the application log.
class LogEntry
{
public:
    struct Fields
    {
        // The log book matches stored and in-memory entries by this id when it joins them, so it
        // must differ between entries.
        QString id{};
        qint64 timestampMs = 0;
        LogLevel level = LogLevel::Info;
        LogKind kind = LogKind::SystemMaintenance;
        QString message{};
    };

    LogEntry() = default;
    explicit LogEntry(Fields fields) : m(std::move(fields)) {}

    const QString& id() const { return m.id; }
    qint64 timestampMs() const { return m.timestampMs; }
    LogLevel level() const { return m.level; }
    LogKind kind() const { return m.kind; }
    const QString& message() const { return m.message; }
    const Fields& fields() const { return m; }

    static Result<LogEntry> fromJson(const Json& json);
    Json toJson() const;

private:
    Fields m;
};

} // namespace velkor
