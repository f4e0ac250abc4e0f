/*
 * Checks typed entry names and words the bulk delete confirmation, with no state of its own.
 */
#include "files/RemoteCommands.h"

namespace velkor {

bool isValidEntryName(const QString& text)
{
    // Trimmed for the check alone, so " .. " is refused too; the caller's text keeps its blanks.
    const QString t = text.trimmed();
    return !t.isEmpty() && t != QLatin1String(".") && t != QLatin1String("..") &&
           !t.contains(QLatin1Char('/')) && !t.contains(QLatin1Char('\\'));
}

QString bulkDeleteTitle(qsizetype count)
{
    return QStringLiteral("Delete ") + QString::number(count) + QStringLiteral(" items?");
}

QStringList bulkDeleteNames(const QList<RemoteEntry>& entries)
{
    QStringList names;
    for (qsizetype i = 0; i < entries.size() && i < 10; ++i)
        names.append(entries[i].name);
    // 13 entries give ten names and "...and 3 more"; exactly 10 give no extra line.
    if (entries.size() > 10)
        names.append(QStringLiteral("...and ") + QString::number(entries.size() - 10) +
                     QStringLiteral(" more"));
    return names;
}

} // namespace velkor
