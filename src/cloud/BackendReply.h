#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include "core/Result.h"

namespace velkor {

using BackendJson = nlohmann::ordered_json;
using BackendRow = BackendJson; // always an object

// Replies nested deeper than this are not read as JSON.
inline constexpr int kMaxReplyDepth = 64;
// Nor are replies holding more values than this (items and members, counted before parsing): ten
// thousand records stay well below it, and a parsed value costs some eighty bytes, so sixteen MiB
// of empty objects would otherwise take hundreds of MB.
inline constexpr qsizetype kMaxReplyValues = 500000;

// A reply body as text: by the charset its Content-Type names; without one, UTF-8 for JSON and
// Latin-1 otherwise.
QString backendBodyText(const QByteArray& body, const QByteArray& contentType);

// What a 2xx "/sql" reply decodes to: its JSON, or the body as plain text when it is not JSON (or
// nests deeper than kMaxReplyDepth).
struct SqlReply
{
    std::optional<BackendJson> json;
    QString text;
    bool tooManyValues = false; // not parsed: it holds more than kMaxReplyValues
};
SqlReply parseSqlReply(const QString& bodyText);

// Whether the JSON text holds more than count values, counting each array or object opened and
// each comma outside strings (an upper bound on its items and members).
bool jsonHoldsMoreValuesThan(QByteArrayView text, qsizetype count);

// The message of the first statement whose status is "ERR", if any: a failed statement is never
// read as one without rows.
std::optional<QString> failedStatementMessage(const SqlReply& reply);

// The object rows of the first statement's "result" array; empty for anything else.
QList<BackendRow> firstStatementRows(const SqlReply& reply);
// The "result" arrays of every statement, in order, joined.
QList<BackendJson> surrealResultRows(const SqlReply& reply);
// A record id's text: a text as is; {tb, id} or {table, id} joined by ":"; other values their JSON
// text; an absent value "".
QString surrealRecordId(const BackendJson* value);
// A row field as text: a text as is, null or absent as "", anything else its JSON text.
QString rowText(const BackendRow& row, const char* field);

// The token of a sign-in or sign-up reply. Failures carry the texts the callers log; `secrets` are
// cut out of any body quoted in them.
Result<QString> parseAuthResponse(int status, const QString& bodyText, const QStringList& secrets = {});

// The text with every occurrence of each non-empty secret replaced by "***".
QString redactSecrets(QString text, const QStringList& secrets);

} // namespace velkor
