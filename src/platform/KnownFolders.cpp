/*
 * Looks up folder paths through Qt and the environment afresh on each call, creating no folder
 * itself.
 */
#include "platform/KnownFolders.h"

#include <QDir>
#include <QStandardPaths>

namespace velkor {

QString KnownFolders::appDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString KnownFolders::tempFolder()
{
    return QDir::tempPath();
}

QString KnownFolders::downloadsFolder()
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // An empty answer means Qt could not determine the location; with home at /home/a the fallback
    // gives /home/a/Downloads.
    return downloads.isEmpty() ? QDir(homeFolder()).filePath(QStringLiteral("Downloads")) : downloads;
}

QString KnownFolders::homeFolder()
{
#ifdef Q_OS_WIN
    const QString home = qEnvironmentVariable("USERPROFILE");
#else
    const QString home = qEnvironmentVariable("HOME");
#endif
    return home.isEmpty() ? QDir::homePath() : home;
}

} // namespace velkor
