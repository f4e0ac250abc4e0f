#pragma once

#include <QString>

#include "core/Result.h"
#include "core/model/Json.h"

namespace velkor {

// One error that reached the guarded run, as the crash list keeps it.
class CrashRecord
{
public:
    struct Fields
    {
        qint64 timestampMs = 0;
        QString kind{};
        QString message{};
        QString stack{};
    };

    CrashRecord() = default;
    explicit CrashRecord(Fields fields) : m(std::move(fields)) {}

    qint64 timestampMs() const { return m.timestampMs; }
    // "ui", "platform" or "zone"; "error" for a stored record without one.
    const QString& kind() const { return m.kind; }
    const QString& message() const { return m.message; }
    const QString& stack() const { return m.stack; }
    const Fields& fields() const { return m; }

    static Result<CrashRecord> fromJson(const Json& json);
    Json toJson() const;

private:
    Fields m;
};

} // namespace velkor
