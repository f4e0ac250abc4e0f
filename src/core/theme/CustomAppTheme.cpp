/*
 * Reads, checks, writes and copies a user-defined theme as JSON. Imported objects first pass a
 * strict check and then go through the same reader as stored ones, which replaces most unusable
 * values with defaults. What toJson writes, fromJson can read back.
 */
#include "core/theme/CustomAppTheme.h"

#include <cstdint>

#include <nlohmann/json.hpp>

namespace velkor {

namespace {

// None for a missing key, null, text or a number with a fraction part such as 1.0; the caller then
// picks the default.
std::optional<qint64> integerOf(const nlohmann::ordered_json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    // The JSON library keeps non-negative parsed integers as unsigned, and is_number_integer is
    // true for those as well.
    if (it->is_number_unsigned())
        return static_cast<qint64>(it->get<std::uint64_t>());
    return it->get<std::int64_t>();
}

std::optional<QString> importProblem(const nlohmann::ordered_json& object)
{
    if (!object.is_object())
        return QStringLiteral("the theme is not a JSON object");
    for (const char* key : {"seedColorArgb", "accentColorArgb"}) {
        const auto it = object.find(key);
        // Null counts as absent here, so the later read gives the default.
        if (it == object.end() || it->is_null())
            continue;
        // A colour may be written unsigned or as a signed 32-bit number: 0xFF009688 is 4278228616
        // or -16738680. Unsigned values are compared as unsigned, since 18446744073709551615 read
        // as signed would be -1 and pass.
        const bool inRange =
            (it->is_number_unsigned() && it->get<std::uint64_t>() <= 0xFFFFFFFFu) ||
            (it->is_number_integer() && !it->is_number_unsigned() && it->get<std::int64_t>() >= INT32_MIN &&
             it->get<std::int64_t>() <= 0xFFFFFFFFll);
        if (!inRange)
            return QStringLiteral("\"%1\" is not a 32-bit colour value").arg(QLatin1String(key));
    }
    if (const auto it = object.find("cornerRadius"); it != object.end() && !it->is_null() && !it->is_number())
        return QStringLiteral("\"cornerRadius\" is not a number");
    return std::nullopt;
}

} // namespace

Result<CustomAppTheme> CustomAppTheme::fromImportedJson(const nlohmann::ordered_json& object)
{
    // A mistyped "fontFamily" is not caught here but by fromJson below.
    if (const std::optional<QString> problem = importProblem(object))
        return makeError(ErrorKind::Format, *problem);
    return fromJson(object);
}

Result<CustomAppTheme> CustomAppTheme::fromJson(const nlohmann::ordered_json& object)
{
    CustomAppTheme theme;
    if (!object.is_object())
        return makeError(ErrorKind::Format, QStringLiteral("custom theme is not a JSON object"));
    theme.seedColorArgb = integerOf(object, "seedColorArgb").value_or(defaultSeedColorArgb);
    theme.accentColorArgb = integerOf(object, "accentColorArgb");
    // Integers and fractions are both accepted, and the value is not clamped here.
    if (const auto it = object.find("cornerRadius"); it != object.end() && it->is_number())
        theme.cornerRadius = it->get<double>();
    if (const auto it = object.find("fontFamily"); it != object.end() && !it->is_null()) {
        if (!it->is_string())
            return makeError(ErrorKind::Format,
                             QStringLiteral("custom theme \"fontFamily\" is not a string"));
        theme.fontFamily = QString::fromStdString(it->get<std::string>());
    }
    return theme;
}

nlohmann::ordered_json CustomAppTheme::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["seedColorArgb"] = seedColorArgb;
    // Without an accent the key is left out, which fromJson reads back as no accent.
    if (accentColorArgb)
        json["accentColorArgb"] = *accentColorArgb;
    json["fontFamily"] = fontFamily.toStdString();
    json["cornerRadius"] = cornerRadius;
    return json;
}

CustomAppTheme CustomAppTheme::copyWith(const CustomAppThemeChanges& changes) const
{
    CustomAppTheme copy = *this;
    if (changes.seedColorArgb)
        copy.seedColorArgb = *changes.seedColorArgb;
    // An empty accentColorArgb already means "keep", so removing the accent needs its own flag,
    // tested first.
    if (changes.clearAccent)
        copy.accentColorArgb.reset();
    else if (changes.accentColorArgb)
        copy.accentColorArgb = changes.accentColorArgb;
    if (changes.cornerRadius)
        copy.cornerRadius = *changes.cornerRadius;
    if (changes.fontFamily)
        copy.fontFamily = *changes.fontFamily;
    return copy;
}

} // namespace velkor
