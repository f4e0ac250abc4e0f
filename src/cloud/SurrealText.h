#pragma once

#include <QString>
#include <QStringList>

namespace velkor {

// The one way a value enters a backend statement: a double-quoted string literal in which the
// backslash, the quote and every control character are escaped, so no text can end the literal.
QString surrealString(const QString& text);
// A list of texts as an array literal of string literals: ["a", "b"].
QString surrealStringArray(const QStringList& texts);
// A record id built by the engine from a table name and a string literal, never spliced raw.
QString surrealRecord(const QString& table, const QString& id);
// A session length as a duration literal: the whole number of days and "d".
QString sessionDurationLiteral(int days);

// The string literals of a statement as written and as their content, longest first, for cutting
// them out of server messages that quote the statement.
QStringList statementLiterals(const QString& statement);

} // namespace velkor
