#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>
#include <qcorofuture.h>
#include <qcorotask.h>

#include "core/Result.h"
#include "core/model/Json.h"
#include "core/model/JsonFields.h"
#include "core/model/JsonReader.h"

namespace velkor {

// A stored list text (UTF-8) to records: text that is not JSON fails; JSON that is not an array
// is an empty list; elements that are not objects are skipped; an object with a wrongly typed
// value fails the whole list (so nothing saves over data that merely failed to load).
// The array is read one element at a time, each element's record made before the next is read.
template<typename Record> Result<QList<Record>> decodeRecordList(const QByteArray& utf8, const QString& key)
{
    QList<Record> records;
    const char* begin = utf8.constData();
    const char* end = begin + utf8.size();
    auto invalid = [&] {
        // Blank in QString's sense (which counts more than JSON's whitespace) is an empty list.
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
    // The first faulty record decides the message, unless the text is no JSON at all.
    std::optional<Error> recordError;
    auto take = [&](Result<Record> record) {
        if (!record) {
            recordError = makeError(
                ErrorKind::Format,
                QStringLiteral("%1[%2]: %3").arg(key).arg(records.size()).arg(record.error().message));
            return;
        }
        records.append(std::move(record).value());
    };
    Json element;
    if constexpr (requires(const JsonFields& fields) { Record::fromFields(fields); }) {
        // Records that read their fields in place: no tree per element.
        JsonFields fields;
        for (;;) {
            const JsonReader::Element next = reader.nextMembers(fields, element);
            if (next == JsonReader::Element::End)
                break;
            if (recordError)
                continue;
            if (next == JsonReader::Element::Members)
                take(Record::fromFields(fields));
            else if (element.is_object())
                take(Record::fromJson(element));
        }
    } else {
        while (reader.nextElement(element)) {
            if (!recordError && element.is_object())
                take(Record::fromJson(element));
        }
    }
    if (!reader.finish())
        return invalid();
    if (recordError)
        return *recordError;
    return records;
}

template<typename Record> Result<QList<Record>> decodeRecordList(const QString& text, const QString& key)
{
    return decodeRecordList<Record>(text.toUtf8(), key);
}

// The records of a JSON array in a file: elements that are not objects are skipped; a record
// that fails fails the whole array, named "<label>[<element index>]".
template<typename Record> Result<QList<Record>> recordsFromJsonArray(const Json& array, const QString& label)
{
    QList<Record> records;
    int index = 0;
    for (const Json& element : array) {
        if (element.is_object()) {
            Result<Record> record = Record::fromJson(element);
            if (!record)
                return makeError(
                    ErrorKind::Format,
                    QStringLiteral("%1[%2]: %3").arg(label).arg(index).arg(record.error().message));
            records.append(std::move(record).value());
        }
        ++index;
    }
    return records;
}

// Records as a JSON array, in list order.
template<typename Record> Json recordsToJsonArray(const QList<Record>& records)
{
    Json json = Json::array();
    for (const Record& record : records)
        json.push_back(record.toJson());
    return json;
}

// Records to their compact JSON array text, in list order.
template<typename Record> QString encodeRecordList(const QList<Record>& records)
{
    return QString::fromStdString(recordsToJsonArray(records).dump());
}

// The same off the UI thread: a list of thousands of hosts takes tens of milliseconds.
template<typename Record>
QCoro::Task<Result<QList<Record>>> decodeRecordListAsync(QByteArray utf8, QString key)
{
    if (utf8.size() < 4096)
        co_return decodeRecordList<Record>(utf8, key);
    QFuture<Result<QList<Record>>> decoded =
        QtConcurrent::run([utf8, key] { return decodeRecordList<Record>(utf8, key); });
    co_return co_await decoded;
}

template<typename Record> QCoro::Task<QString> encodeRecordListAsync(QList<Record> records)
{
    if (records.size() < 32)
        co_return encodeRecordList(records);
    QFuture<QString> encoded = QtConcurrent::run([records] { return encodeRecordList(records); });
    co_return co_await encoded;
}

} // namespace velkor
