/*
 * Handles the local side of editing a remote file: it turns the remote name into one usable on
 * disk, writes bytes into a fresh temporary folder and measures a copy later. writeEditTempFile
 * cleans the name itself, so callers pass the remote name as it is. isExecutableFileType judges by
 * the name alone; what follows from its answer is up to the caller.
 */
#include "files/EditFiles.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

namespace velkor {

QString sanitizeEditFileName(const QString& name)
{
    QString out = name.trimmed();
    if (out.isEmpty())
        out = QStringLiteral("file");
    static const QRegularExpression separators(QStringLiteral("[\\\\/]+"));
    static const QRegularExpression reserved(QStringLiteral("[:*?\"<>|]+"));
    // Two passes, one for each class of characters: "a/b:c" gives "a_b_c", while a mixed run such
    // as "/:" gives two underscores.
    out.replace(separators, QStringLiteral("_"));
    out.replace(reserved, QStringLiteral("_"));
    // A name that would step out of the copy's own folder.
    if (out == QLatin1String(".") || out == QLatin1String(".."))
        out = QStringLiteral("file");
    return out;
}

bool isExecutableFileType(const QString& name)
{
    static const QSet<QString> types = {
        // programs and libraries
        QStringLiteral("exe"),
        QStringLiteral("com"),
        QStringLiteral("scr"),
        QStringLiteral("pif"),
        QStringLiteral("cpl"),
        QStringLiteral("dll"),
        QStringLiteral("msc"),
        QStringLiteral("app"),
        QStringLiteral("run"),
        QStringLiteral("bin"),
        QStringLiteral("appimage"),
        QStringLiteral("elf"),
        QStringLiteral("so"),
        QStringLiteral("jar"),
        // scripts
        QStringLiteral("bat"),
        QStringLiteral("cmd"),
        QStringLiteral("ps1"),
        QStringLiteral("psm1"),
        QStringLiteral("vbs"),
        QStringLiteral("vbe"),
        QStringLiteral("js"),
        QStringLiteral("jse"),
        QStringLiteral("wsf"),
        QStringLiteral("wsh"),
        QStringLiteral("hta"),
        QStringLiteral("sh"),
        QStringLiteral("bash"),
        QStringLiteral("zsh"),
        QStringLiteral("csh"),
        QStringLiteral("ksh"),
        QStringLiteral("command"),
        QStringLiteral("py"),
        QStringLiteral("pyw"),
        QStringLiteral("pl"),
        QStringLiteral("rb"),
        QStringLiteral("php"),
        QStringLiteral("reg"),
        // shortcuts
        QStringLiteral("lnk"),
        QStringLiteral("url"),
        QStringLiteral("desktop"),
        QStringLiteral("scf"),
        QStringLiteral("inf"),
        // installers and packages
        QStringLiteral("msi"),
        QStringLiteral("msp"),
        QStringLiteral("mst"),
        QStringLiteral("appx"),
        QStringLiteral("msix"),
        QStringLiteral("deb"),
        QStringLiteral("rpm"),
        QStringLiteral("dmg"),
        QStringLiteral("pkg"),
        QStringLiteral("apk"),
    };
    // A name that Windows would read with trailing dots or blanks is read the same way here.
    QString n = name.trimmed();
    // Dots and blanks go in any mix: "setup.exe. ." is cut back to "setup.exe" and then matched as
    // "exe".
    while (n.endsWith(QLatin1Char('.')) || n.endsWith(QLatin1Char(' ')))
        n.chop(1);
    const qsizetype dot = n.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    // Only the last part counts, and the table is in lower case: "a.txt.EXE" matches, "a.exe.txt"
    // does not.
    return types.contains(n.mid(dot + 1).toLower());
}

qint64 localFileSize(const QString& path)
{
    QFileInfo info(path);
    if (!info.exists() || !info.isFile() || !info.isReadable())
        return -1;
    // 0 is a real answer here, an empty file, so callers must test for below 0 to detect a
    // failure.
    return info.size();
}

std::optional<EditTempFile> writeEditTempFile(const QByteArray& bytes, const QString& name)
{
    // Until auto-removal is switched off, this object deletes its directory when it goes out of
    // scope. The file is declared after it and so is closed first.
    QTemporaryDir folder(QDir::temp().filePath(QStringLiteral("velkor_edit_XXXXXX")));
    if (!folder.isValid())
        return std::nullopt;
    const QString path = folder.filePath(sanitizeEditFileName(name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        return std::nullopt; // the folder goes with `folder`
#ifdef Q_OS_UNIX
    // flush only hands the bytes to the system; fsync waits for the disk, and its failure counts
    // as a failed write.
    if (::fsync(file.handle()) != 0)
        return std::nullopt;
#endif
    file.close();
    // From here the directory outlives this function, and whoever takes the result has to remove
    // it.
    folder.setAutoRemove(false);
    return EditTempFile{folder.path(), path};
}

} // namespace velkor
