#include "files/RemoteCommands.h"

namespace velkor {

bool isValidEntryName(const QString& text)
{
    const QString t = text.trimmed();
    return !t.isEmpty() && t != QLatin1String(".") && t != QLatin1String("..") &&
           !t.contains(QLatin1Char('/')) && !t.contains(QLatin1Char('\\'));
}

bool hasControlCharacter(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f))
            return true;
    }
    return false;
}

QString shellQuotePath(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

Result<QStringList> sshDeleteCommandLines(const QList<RemoteEntry>& entries)
{
    QStringList files;
    QStringList folders;
    for (const RemoteEntry& e : entries) {
        if (hasControlCharacter(e.path))
            return makeError(
                ErrorKind::Io,
                QStringLiteral("Not deleted: the name holds a control character, which cannot be "
                               "typed into the terminal safely."));
        if (!e.path.startsWith(QLatin1Char('/')))
            return makeError(ErrorKind::Io,
                             QStringLiteral("Not deleted: the folder of this entry is not known yet."));
        (e.isDir ? folders : files).append(shellQuotePath(e.path));
    }
    QStringList lines;
    if (!files.isEmpty())
        lines.append(QStringLiteral("rm -f -- ") + files.join(QLatin1Char(' ')) + QLatin1Char('\r'));
    if (!folders.isEmpty())
        lines.append(QStringLiteral("rm -rf -- ") + folders.join(QLatin1Char(' ')) + QLatin1Char('\r'));
    return lines;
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
    if (entries.size() > 10)
        names.append(QStringLiteral("...and ") + QString::number(entries.size() - 10) +
                     QStringLiteral(" more"));
    return names;
}

} // namespace velkor
