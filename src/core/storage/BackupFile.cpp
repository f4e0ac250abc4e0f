/*
 * Moves whole files between disk and memory and decodes imported bytes into a JSON tree, reporting
 * failures as Result errors. An import calls read() and then parseJson(), which tests encoding,
 * emptiness and nesting depth before it builds the tree. An export passes finished bytes to
 * write(), where they go to a temporary file that takes the target's place only at the end.
 */
#include "core/storage/BackupFile.h"

#include <new>
#include <string_view>

#include <nlohmann/json.hpp>

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include "core/model/JsonFieldReader.h"

namespace velkor::BackupFile {

Result<QByteArray> read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return makeError(ErrorKind::Io, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    // readAll() reports no failure itself, it returns what it got so far. Only the error state
    // tells a broken read from a whole or an empty file.
    if (file.error() != QFileDevice::NoError)
        return makeError(ErrorKind::Io, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return bytes;
}

Result<void> write(const QString& path, const QByteArray& bytes, Access access)
{
    // QSaveFile replaces path only in commit(). On a return before that its destructor discards
    // the temporary file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return makeError(ErrorKind::Io, QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    // Set on the temporary file before any byte is in it, so the secrets are never readable by others.
    if (access == Access::OwnerOnly &&
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return makeError(ErrorKind::Io,
                         QStringLiteral("Cannot restrict access to %1: %2").arg(path, file.errorString()));
    }
    // A short write ends the condition before commit() runs, so the target keeps its old content.
    if (file.write(bytes) != bytes.size() || !file.commit())
        return makeError(ErrorKind::Io, QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    return {};
}

namespace {

// Deeper than any file we write; the reading and writing of a value recurse once a level, so a
// file nested a hundred thousand levels would run the stack out.
constexpr int kMaxDepth = 128;

} // namespace

Result<Json> parseJson(const QByteArray& bytes)
{
    // Stateless makes a character cut off at the end of the bytes an error; otherwise the decoder
    // would hold it back and wait for more input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    if (utf8.hasError())
        return makeError(ErrorKind::Format, QStringLiteral("The file is not UTF-8 text."));
    if (text.trimmed().isEmpty())
        return makeError(ErrorKind::Format, QStringLiteral("The file is empty."));
    // Tested on the raw bytes, so input nested too deep never becomes a tree that has to be walked
    // or destroyed.
    if (jsonNestsDeeperThan(bytes, kMaxDepth))
        return makeError(ErrorKind::Format,
                         QStringLiteral("The file nests values more than %1 levels deep.").arg(kMaxDepth));
    try {
        return Json::parse(bytes.begin(), bytes.end());
    } catch (const Json::parse_error& e) {
        // The library throws the same type for both cases, so only its message tells them apart.
        // {"a":1 reaches the end too early, while {"a":1,} is a syntax error at byte 8.
        if (std::string_view(e.what()).find("unexpected end of input") != std::string_view::npos)
            return makeError(ErrorKind::Format,
                             QStringLiteral("The file ends too early; it may be truncated."));
        return makeError(ErrorKind::Format,
                         QStringLiteral("The file is not valid JSON (error at byte %1).").arg(e.byte));
    } catch (const Json::out_of_range&) {
        // 1e400 and the like: no double holds them.
        return makeError(ErrorKind::Format, QStringLiteral("The file holds a number out of range."));
    } catch (const Json::exception& e) {
        // This is the base of the two types caught above, so it has to come after them or it would
        // take their cases and their messages.
        return makeError(ErrorKind::Format,
                         QStringLiteral("The file is not valid JSON (%1).").arg(QString::fromUtf8(e.what())));
    } catch (const std::bad_alloc&) {
        return makeError(ErrorKind::Format, QStringLiteral("The file is too large to read."));
    }
}

} // namespace velkor::BackupFile
