#pragma once

#include <nlohmann/json.hpp>

namespace velkor {

namespace detail {
Result<Json> parseStoredList(const QString& text, const char* what);
Error storedItemError(const char* what, std::size_t index, const Error& error);
} // namespace detail

template<typename Record>
Result<QList<Record>> readStoredRecordList(const std::optional<QString>& text, const char* what)
{
    if (!text || text->trimmed().isEmpty())
        return QList<Record>();
    Result<Json> parsed = detail::parseStoredList(*text, what);
    if (!parsed)
        return parsed.error();
    if (!parsed->is_array())
        return QList<Record>();
    QList<Record> records;
    records.reserve(qsizetype(parsed->size()));
    std::size_t index = 0;
    for (const Json& item : *parsed) {
        Result<Record> record = Record::fromJson(item);
        if (!record)
            return detail::storedItemError(what, index, record.error());
        records.append(std::move(record).value());
        ++index;
    }
    return records;
}

template<typename Record>
QString writeStoredRecordList(const QList<Record>& records)
{
    Json array = Json::array();
    for (const Record& record : records)
        array.push_back(record.toJson());
    return QString::fromStdString(array.dump());
}

} // namespace velkor
