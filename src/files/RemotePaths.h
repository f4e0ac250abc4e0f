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
// The last part of a remote path after "/", empty for a path that ends with one. A backslash is a
// plain character of a name on the server.
QString baseName(const QString& path);
// The last part of a local path by this platform's separators ("/", and on Windows "\" too),
// empty for a path that ends with one.
QString localBaseName(const QString& path);

// The parent of a local folder. `posixParentPath` is the rule of this platform ("/home/me" ->
// "/home", "/" stays); `windowsParentPath` the one of drive paths, kept so its rules stay tested
// ("C:\Users" -> "C:\", "C:\" stays).
QString localParentPath(const QString& path);
QString posixParentPath(const QString& path);
QString windowsParentPath(const QString& path);

} // namespace velkor
