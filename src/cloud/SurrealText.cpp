#include "cloud/SurrealText.h"

namespace velkor {

QString surrealString(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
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

} // namespace velkor
