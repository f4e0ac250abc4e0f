#include "core/theme/CustomAppTheme.h"

namespace velkor {

namespace {

std::optional<qint64> integerOf(const nlohmann::ordered_json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    if (it->is_number_unsigned())
        return static_cast<qint64>(it->get<std::uint64_t>());
    return it->get<std::int64_t>();
}

} // namespace

Result<CustomAppTheme> CustomAppTheme::fromJson(const nlohmann::ordered_json& object)
{
    CustomAppTheme theme;
    if (!object.is_object())
        return makeError(ErrorKind::Format, QStringLiteral("custom theme is not a JSON object"));
    theme.seedColorArgb = integerOf(object, "seedColorArgb").value_or(defaultSeedColorArgb);
    theme.accentColorArgb = integerOf(object, "accentColorArgb");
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
