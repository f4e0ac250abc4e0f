/*
 * Builds the text pieces of backend statements from plain values, and finds the string literals
 * again in a finished statement. The array and record builders pass their texts through the same
 * escaping function, and the literal scan relies on that escaping to tell an inner quote from a
 * closing one.
 */
#include "cloud/SurrealText.h"

#include <algorithm>

namespace velkor {

QString surrealString(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    // The loop goes over UTF-16 units, so both halves of a surrogate pair reach the default branch
    // and are copied unchanged.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            // Other control characters (NUL, escape, DEL, the C1 range, line and paragraph
            // separators) as \u escapes: the literal stays one line of visible text.
            if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f) || c.unicode() == 0x2028 ||
                c.unicode() == 0x2029) {
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            } else {
                out += c;
            }
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString surrealStringArray(const QStringList& texts)
{
    QStringList literals;
    literals.reserve(texts.size());
    for (const QString& t : texts)
        literals.append(surrealString(t));
    return QLatin1Char('[') + literals.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString surrealRecord(const QString& table, const QString& id)
{
    return QStringLiteral("type::record(") + surrealString(table) + QStringLiteral(", ") + surrealString(id) +
           QLatin1Char(')');
}

QString sessionDurationLiteral(int days)
{
    return QString::number(days) + QLatin1Char('d');
}

QStringList statementLiterals(const QString& statement)
{
    QStringList found;
    for (qsizetype i = 0; i < statement.size(); ++i) {
        if (statement.at(i) != QLatin1Char('"'))
            continue;
        qsizetype j = i + 1;
        // A backslash takes the next character with it, so in "a\"b" the scan passes the inner
        // quote and stops at the last one.
        while (j < statement.size() && statement.at(j) != QLatin1Char('"'))
            j += statement.at(j) == QLatin1Char('\\') ? 2 : 1;
        // An unclosed literal leaves j at the end, or one past it after a trailing backslash; the
        // content then runs to the end of the statement.
        const QString content = statement.mid(i + 1, std::min(j, statement.size()) - i - 1);
        if (!content.isEmpty()) {
            found.append(statement.mid(i, j - i + 1));
            found.append(content);
        }
        i = j;
    }
    // Longest first, so a literal is cut whole before a shorter one inside it.
    std::sort(found.begin(), found.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return found;
}

} // namespace velkor
