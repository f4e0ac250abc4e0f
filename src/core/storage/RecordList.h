#pragma once

#include <nlohmann/json.hpp>

#include <QList>
#include <QString>
#include <QtConcurrent>
#include <qcorofuture.h>
#include <qcorotask.h>

#include "core/Result.h"
#include "core/model/Json.h"

namespace velkor {

// A stored list text to records: text that is not JSON fails; JSON that is not an array is an
// empty list; elements that are not objects are skipped; an object with a wrongly typed value
// fails the whole list (so nothing saves over data that merely failed to load).
template<typename Record> Result<QList<Record>> decodeRecordList(const QString& text, const QString& key)
{
    QList<Record> records;
    if (text.trimmed().isEmpty())
        return records;
    const QByteArray utf8 = text.toUtf8();
    const Json json = Json::parse(utf8.begin(), utf8.end(), nullptr, false);
    if (json.is_discarded())
        return makeError(ErrorKind::Format, QStringLiteral("%1 does not hold valid JSON").arg(key));
    if (!json.is_array())
        return records;
    records.reserve(qsizetype(json.size()));
    for (const Json& element : json) {
        if (!element.is_object())
            continue;
        Result<Record> record = Record::fromJson(element);
        if (!record) {
            return makeError(
                ErrorKind::Format,
                QStringLiteral("%1[%2]: %3").arg(key).arg(records.size()).arg(record.error().message));
        }
        records.append(std::move(record).value());
    }
    return records;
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
                return makeError(ErrorKind::Format,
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
template<typename Record> QCoro::Task<Result<QList<Record>>> decodeRecordListAsync(QString text, QString key)
{
    if (text.size() < 4096)
        co_return decodeRecordList<Record>(text, key);
    QFuture<Result<QList<Record>>> decoded =
        QtConcurrent::run([text, key] { return decodeRecordList<Record>(text, key); });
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
