#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

#include "core/Result.h"
#include "core/theme/CustomAppTheme.h"

namespace velkor {

// The custom app theme's hex texts and its file ("velkor-theme.json").
namespace CustomAppThemeFile {

inline QString defaultFileName()
{
    return QStringLiteral("velkor-theme.json");
}

// "#RRGGBB" of the low 24 bits, upper case; the alpha byte is dropped.
QString formatHexColor(qint64 argb);
// Six hex digits (an optional "#" first) give an opaque colour, eight keep their alpha; anything
// else gives none.
std::optional<qint64> parseHexColor(const QString& text);

// The theme's JSON form, two spaces per level, one key per line.
QByteArray write(const CustomAppTheme& theme);
// Fails for text that is not UTF-8 JSON, not an object, or that the theme's reader refuses.
Result<CustomAppTheme> read(const QByteArray& bytes);

} // namespace CustomAppThemeFile

} // namespace velkor
