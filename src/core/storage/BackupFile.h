#pragma once

#include <exception>

#include <QByteArray>
#include <QString>

#include "core/Result.h"
#include "core/model/Json.h"

namespace velkor {

// Whole-file reads and writes of the files the user exports and imports (hosts, settings, theme,
// diagnostics report), and the JSON decoding of an imported file with messages a user can act on.
namespace BackupFile {

// The file's bytes; a missing or unreadable file fails with a message naming the path.
Result<QByteArray> read(const QString& path);
enum class Access
{
    Default,   // as the user's umask says
    OwnerOnly, // files that hold secrets (plaintext passwords, a master key)
};

// Replaces the file atomically: a failed write leaves what was there.
Result<void> write(const QString& path, const QByteArray& bytes, Access access = Access::Default);
// The bytes as UTF-8 JSON. Malformed UTF-8, a file that ends too early, a number no double
// holds, values nested deeper than our files ever are and any other syntax error fail with a
// message saying which; nothing is thrown.
Result<Json> parseJson(const QByteArray& bytes);

// Runs read, turning anything it throws while converting values into a format error, so that a
// reader of an outside file always ends with a message.
template<typename Read> auto guardedRead(Read&& read) -> decltype(read())
{
    try {
        return read();
    } catch (const std::exception& e) {
        return makeError(ErrorKind::Format,
                         QStringLiteral("The file could not be read: %1").arg(QString::fromUtf8(e.what())));
    }
}

} // namespace BackupFile

} // namespace velkor
