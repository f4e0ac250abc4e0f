/*
 * Turns one level of a local folder into a sorted list of entries, and finds a start folder from
 * the environment, with the process's current folder as the fallback. Neither function keeps
 * state, and a listing is a snapshot of the moment it was read.
 */
#include "files/LocalEntry.h"

#include <algorithm>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include "files/RemoteEntry.h"

namespace velkor {

Result<QList<LocalEntry>> readLocalDirectory(const QString& folder)
{
    const QFileInfo info(folder);
    if (!info.exists())
        return QList<LocalEntry>{};
    if (!info.isDir())
        return makeError(ErrorKind::Io, QStringLiteral("Not a folder: ") + folder);
    // Reading the names needs the read permission and reaching the children's status needs the
    // execute one. Without this check a locked folder would look like an empty one.
    if (!info.isReadable() || !info.isExecutable())
        return makeError(ErrorKind::Io, QStringLiteral("Permission denied: ") + folder);
    QList<LocalEntry> entries;
    // QDir::System also brings in broken symlinks and special files.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        const QFileInfo child = it.fileInfo();
        const QString name = child.fileName();
        if (name.isEmpty())
            continue;
        const bool dir = child.isDir();
        entries.append({name, child.filePath(), dir, dir ? 0 : std::max<qint64>(0, child.size())});
    }
    std::sort(entries.begin(), entries.end(), [](const LocalEntry& a, const LocalEntry& b) {
        return browserOrderLess(a.isDir, a.name, b.isDir, b.name);
    });
    return entries;
}

QString defaultLocalDirectory()
{
#ifdef Q_OS_WIN
    const char* variable = "USERPROFILE";
#else
    const char* variable = "HOME";
#endif
    const QString value = qEnvironmentVariable(variable);
    // A variable set to blanks counts as unset, while a usable value is returned untrimmed.
    if (!value.trimmed().isEmpty())
        return value;
    return QDir::currentPath();
}

} // namespace velkor
