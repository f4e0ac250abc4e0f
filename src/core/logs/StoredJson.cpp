/*
 * Helpers for reading stored lists: a lenient time stamp reader, the JSON parsing step and the
 * error text for a bad item.
 */
#include "core/logs/StoredJson.h"

#include "core/model/JsonFieldReader.h"

namespace velkor {

qint64 readStoredTimestampMs(JsonFieldReader& reader, const char* key)
{
    const Json* v = reader.value(key);
    if (!v)
        return 0;
    if (v->is_string()) {
        bool ok = false;
        // " 1700 " gives 1700; "12.5", "abc" or a number too large for 64 bits gives 0.
        const qint64 value = fromJsonText(*v).trimmed().toLongLong(&ok, 10);
        return ok ? value : 0;
    }
    return reader.integer(key);
}

namespace detail {

Result<Json> parseStoredList(const QString& text, const char* what)
{
    const std::string utf8 = text.toStdString();
    // With exceptions off, bad text comes back as a discarded value.
    Json parsed = Json::parse(utf8, nullptr, false);
    if (parsed.is_discarded())
        return makeError(ErrorKind::Format,
                         QStringLiteral("The stored %1 are not valid JSON.").arg(QLatin1String(what)));
    return parsed;
}

// The item's own message is filled in last, so a "%1" inside it stays as it is.
Error storedItemError(const char* what, std::size_t index, const Error& error)
{
    return makeError(
        ErrorKind::Format,
        QStringLiteral("Stored %1, item %2: %3").arg(QLatin1String(what)).arg(index).arg(error.message));
}

} // namespace detail

} // namespace velkor
