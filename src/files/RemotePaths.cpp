/*
 * Computes joined paths, parents and last parts purely from the text; nothing asks a server or the
 * disk whether a path exists. Remote paths use "/" on every platform, while the local functions
 * follow the platform they are built for. The root and "." are their own parents, so going up
 * repeatedly comes to rest.
 */
#include "files/RemotePaths.h"

#include <algorithm>

namespace velkor {

QString remoteFolderAsWritten(const QString& folder)
{
    // Leading blanks are skipped by hand since `trimmed` would take the trailing ones too: "  /a "
    // gives "/a ", but "/a/  " gives "/a/".
    qsizetype start = 0;
    while (start < folder.size() && folder[start].isSpace())
        ++start;
    const QString p = folder.mid(start);
    const QString trimmed = p.trimmed();
    // Blanks after the last "/" name nothing; blanks that end a name are part of it.
    return trimmed.endsWith(QLatin1Char('/')) || trimmed.isEmpty() ? trimmed : p;
}

QString joinRemotePath(const QString& folder, const QString& name)
{
    const QString base = remoteFolderAsWritten(folder);
    // An empty folder and "." both mean the start folder, so "x" becomes "./x". Otherwise a slash
    // is added only where it is lacking: "/" gives "/x" and "/a" gives "/a/x".
    if (base.isEmpty() || base.trimmed() == QLatin1String("."))
        return QStringLiteral("./") + name;
    if (base.endsWith(QLatin1Char('/')))
        return base + name;
    return base + QLatin1Char('/') + name;
}

QString remoteParentPath(const QString& path)
{
    QString p = path.trimmed();
    if (p.isEmpty() || p == QLatin1String(".") || p == QLatin1String("/"))
        return p;
    if (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    // Paths below the start folder stay relative to it: "./a/b" leaves the rest "a/b", whose head
    // "a" gives "./a", and "./a" has no further slash and gives ".".
    if (p.startsWith(QLatin1String("./"))) {
        const QString rest = p.mid(2);
        const qsizetype slash = rest.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            return QStringLiteral(".");
        const QString head = rest.left(slash);
        return head.isEmpty() ? QStringLiteral(".") : QStringLiteral("./") + head;
    }
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return QStringLiteral("/");
    return p.left(slash);
}

QString baseName(const QString& path)
{
    if (path.trimmed().isEmpty())
        return {};
    // The name as written, blanks at its ends included.
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    return cut < 0 ? path : path.mid(cut + 1);
}

QString localBaseName(const QString& path)
{
    if (path.trimmed().isEmpty())
        return {};
#ifdef Q_OS_WIN
    // Both separators may be mixed in one path, so the later of the two ends the folder part.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
#else
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
#endif
    return cut < 0 ? path : path.mid(cut + 1);
}

QString posixParentPath(const QString& path)
{
    QString p = path.trimmed();
    if (p.isEmpty() || p == QLatin1String(".") || p == QLatin1String("/"))
        return p;
    // The size check keeps one character, so "//" shrinks to "/" and not to nothing; "/home/me//"
    // becomes "/home/me" and then gives "/home".
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    if (slash < 1)
        return QStringLiteral("/");
    return p.left(slash);
}

QString windowsParentPath(const QString& path)
{
    QString p = path.trimmed();
    if (p.isEmpty() || p == QLatin1String("."))
        return p;
    // From here on only one separator has to be looked for.
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const bool drive = p.size() >= 2 && p[1] == QLatin1Char(':') && p[0].isLetter();
    const QString root = drive ? p.left(2) + QLatin1Char('\\') : QStringLiteral("\\");
    // A drive's root is its own parent: "C:" and "C:\" both give "C:\".
    if (drive && p.size() <= 3)
        return root;
    while (p.size() > root.size() && p.endsWith(QLatin1Char('\\')))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('\\'));
    if (slash < 0)
        return QStringLiteral(".");
    // The root's own backslash must stay: in "C:\Users" the last one is at 2, below the root's
    // size of 3, so the answer is "C:\". In "C:\Users\me" it is at 8 and gives "C:\Users".
    if (slash < root.size())
        return root;
    return p.left(slash);
}

QString localParentPath(const QString& path)
{
#ifdef Q_OS_WIN
    return windowsParentPath(path);
#else
    return posixParentPath(path);
#endif
}

} // namespace velkor
