#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

namespace velkor {

// The name of the local copy of a remote file: surrounding blanks trimmed ("file" when nothing is
// left), each run of slashes and backslashes and each run of the characters : * ? " < > | made one "_".
QString sanitizeEditFileName(const QString& name);

// A name whose type runs as a program, a script, a shortcut or an installer: never handed to the
// system's default application.
bool isExecutableFileType(const QString& name);

// The file's length in bytes; -1 when it does not exist or cannot be read.
qint64 localFileSize(const QString& path);

// The local copy of one remote file: a new folder "velkor_edit_..." in the system's temporary folder
// holding the file, written and flushed to disk.
struct EditTempFile
{
    QString folder;
    QString path;
};
std::optional<EditTempFile> writeEditTempFile(const QByteArray& bytes, const QString& name);

} // namespace velkor
