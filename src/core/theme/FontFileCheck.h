#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

namespace velkor {

// The largest font file the app reads; big CJK collections stay well below it.
inline constexpr qint64 maxFontFileBytes = 64LL * 1024 * 1024;

// Why the bytes of a picked font file cannot be a usable TrueType or OpenType font (or a
// collection of them), as a sentence for the user; none when the file's structure holds: a known
// signature, a table directory inside the file, every table inside the file, and a character
// map, a name table and glyph outlines. The font engine reads the tables themselves later.
std::optional<QString> fontFileProblem(const QByteArray& bytes);

} // namespace velkor
