#pragma once

#include <QString>

namespace velkor {

// Remote paths are texts with "/" between parts, relative to the server's start folder when they
// are "." or begin with "./".
// A remote folder path as its names are written: leading blanks and blanks after the last "/" go,
// blanks that end a name stay (a folder may be called "a ").
QString remoteFolderAsWritten(const QString& folder);
QString joinRemotePath(const QString& folder, const QString& name);
QString remoteParentPath(const QString& path);
// The last part after "/" or "\", empty for a path that ends with one.
QString baseName(const QString& path);

// The parent of a local folder. `posixParentPath` is the rule of this platform ("/home/me" ->
// "/home", "/" stays); `windowsParentPath` the one of drive paths, kept so its rules stay tested
// ("C:\Users" -> "C:\", "C:\" stays).
QString localParentPath(const QString& path);
QString posixParentPath(const QString& path);
QString windowsParentPath(const QString& path);

} // namespace velkor
