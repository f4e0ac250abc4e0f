#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QList>
#include <QString>

#include "core/Result.h"
#include "core/model/Json.h"
#include "core/model/JsonReader.h"

namespace velkor::test {

// The stored list decoder as it was before records read their fields in place: every element
// parsed into a tree and read by fromJson. The reference the in-place reading must agree with.
template<typename Record>
Result<QList<Record>> decodeRecordListByTree(const QByteArray& utf8, const QString& key)
{
    QList<Record> records;
    const char* begin = utf8.constData();
    const char* end = begin + utf8.size();
    auto invalid = [&] {
        if (QString::fromUtf8(utf8).trimmed().isEmpty())
            return Result<QList<Record>>(QList<Record>());
        return Result<QList<Record>>(
            makeError(ErrorKind::Format, QStringLiteral("%1 does not hold valid JSON").arg(key)));
    };
    JsonReader reader(begin, end);
    if (!reader.enterTopArray()) {
        Json json;
        if (!JsonReader::parse(begin, end, json))
            return invalid();
        return records;
    }
    std::optional<Error> recordError;
    Json element;
    while (reader.nextElement(element)) {
        if (recordError || !element.is_object())
            continue;
        Result<Record> record = Record::fromJson(element);
        if (!record) {
            recordError = makeError(
                ErrorKind::Format,
                QStringLiteral("%1[%2]: %3").arg(key).arg(records.size()).arg(record.error().message));
            continue;
        }
        records.append(std::move(record).value());
    }
    if (!reader.finish())
        return invalid();
    if (recordError)
        return *recordError;
    return records;
}

// A decoded list as comparable text: each record's stored JSON, or the error message.
template<typename Record> QString describeRecordList(const Result<QList<Record>>& decoded)
{
    if (!decoded)
        return QStringLiteral("error: ") + decoded.error().message;
    QString out;
    for (const Record& record : decoded.value())
        out += QString::fromStdString(record.toJson().dump()) + QLatin1Char('\n');
    return out;
}

} // namespace velkor::test
