/*
 * Converts colours between ARGB numbers and hex text, and themes between objects and file bytes.
 * Reading goes through the shared JSON parser, then a check for an object, then the theme's own
 * import reader; a failure in one of them ends the read.
 */
#include "core/storage/CustomAppThemeFile.h"

#include <nlohmann/json.hpp>

#include "core/storage/BackupFile.h"

namespace velkor::CustomAppThemeFile {

QString formatHexColor(qint64 argb)
{
    // 0xFF00A1B2 is masked to 0x00A1B2 and padded to six digits, which gives "#00A1B2".
    return QLatin1Char('#') +
           QStringLiteral("%1").arg(quint32(argb) & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

std::optional<qint64> parseHexColor(const QString& text)
{
    QString s = text.trimmed();
    if (s.startsWith(QLatin1Char('#')))
        s.remove(0, 1);
    if (s.size() != 6 && s.size() != 8)
        return std::nullopt;
    for (QChar c : s) {
        if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
            return std::nullopt;
    }
    const qint64 value = qint64(s.toUInt(nullptr, 16));
    // "1A2B3C" becomes 0xFF1A2B3C, while "801A2B3C" keeps its alpha of 0x80. The 64-bit type keeps
    // both positive.
    return s.size() == 6 ? (value | 0xFF000000LL) : value;
}

QByteArray write(const CustomAppTheme& theme)
{
    return QByteArray::fromStdString(theme.toJson().dump(2));
}

Result<CustomAppTheme> read(const QByteArray& bytes)
{
    return BackupFile::guardedRead([&]() -> Result<CustomAppTheme> {
        Result<nlohmann::ordered_json> json = BackupFile::parseJson(bytes);
        if (!json)
            return json.error();
        if (!json->is_object())
            return makeError(ErrorKind::Format, QStringLiteral("the file does not hold a theme object."));
        return CustomAppTheme::fromImportedJson(json.value());
    });
}

} // namespace velkor::CustomAppThemeFile
