#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "core/Result.h"
#include "core/model/Json.h"

namespace velkor {

class JsonFieldReader;

// A stored time stamp: an integer as it is, a text holding a decimal integer as that integer, an
// absent value or any other text as 0; a fraction or another JSON type is a type error.
qint64 readStoredTimestampMs(JsonFieldReader& reader, const char* key);

// The records of a stored list text: absent, blank or JSON that is not an array gives no records;
// text that is not JSON, an item that is not an object or a record that cannot be read fails.
template<typename Record>
Result<QList<Record>> readStoredRecordList(const std::optional<QString>& text, const char* what);

// The compact JSON array of the records' objects, in list order.
template<typename Record> QString writeStoredRecordList(const QList<Record>& records);

} // namespace velkor

#include "core/logs/StoredJson.inl"
