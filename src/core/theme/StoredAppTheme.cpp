/*
 * Turns the stored preference texts into theme values and produces the texts to store. Restoring
 * does not fail as a whole: it starts from defaults, overwrites what can be read and gathers
 * custom theme problems into one error.
 */
#include "core/theme/StoredAppTheme.h"

#include <nlohmann/json.hpp>

#include <QStringList>

#include "core/theme/AppThemeScheme.h"

namespace velkor {

namespace {

// A text that is blank after trimming counts as absent; a present one is used untrimmed.
std::optional<QString> present(const std::optional<QString>& text)
{
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text;
}

// Reads one stored custom theme into target; an unreadable text leaves target as it is.
std::optional<QString> readCustomTheme(const std::optional<QString>& text, const char* key,
                                       CustomAppTheme& target)
{
    const auto stored = present(text);
    if (!stored)
        return std::nullopt;
    // With exceptions off, malformed text comes back as a discarded value, tested next.
    const nlohmann::ordered_json json =
        nlohmann::ordered_json::parse(stored->toStdString(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded())
        return QStringLiteral("%1: not valid JSON").arg(QLatin1String(key));
    if (!json.is_object())
        return std::nullopt;
    Result<CustomAppTheme> theme = CustomAppTheme::fromJson(json);
    if (!theme)
        return QStringLiteral("%1: %2").arg(QLatin1String(key), theme.error().message);
    // Assigned only after a successful read, so a failed one leaves the target's defaults whole.
    target = std::move(theme).value();
    return std::nullopt;
}

} // namespace

RestoredAppTheme restoreAppThemeValues(const StoredAppThemeTexts& texts)
{
    RestoredAppTheme restored;
    if (const auto style = present(texts.style)) {
        // An unknown style name gives DarkTeal here; the scheme is not consulted, because a style
        // text is present.
        restored.style = parseAppThemeStyle(style);
    } else {
        switch (parseAppThemeScheme(present(texts.scheme))) {
        case AppThemeScheme::Dark:
            restored.style = AppThemeStyle::DarkTeal;
            break;
        case AppThemeScheme::Light:
            restored.style = AppThemeStyle::LightTeal;
            break;
        case AppThemeScheme::Solarized:
            restored.style = AppThemeStyle::DarkSolarizedWarm;
            break;
        }
    }
    // Both themes are read whatever happens to the first, so one bad text does not cost the user
    // the other theme.
    QStringList problems;
    if (auto problem = readCustomTheme(texts.customDark, kCustomDarkThemeKey, restored.customDark))
        problems << *problem;
    if (auto problem = readCustomTheme(texts.customLight, kCustomLightThemeKey, restored.customLight))
        problems << *problem;
    if (!problems.isEmpty()) {
        restored.error = makeError(
            ErrorKind::Format, QStringLiteral("Stored custom theme could not be read, using the default (%1)")
                                   .arg(problems.join(QStringLiteral("; "))));
    }
    return restored;
}

QString appThemeSchemeTextFor(AppThemeStyle style)
{
    // Only brightness survives in the scheme. DarkSolarizedWarm is stored as "dark", so it would
    // come back as DarkTeal if the style text were lost; "solarized" is still understood on
    // reading but not written here.
    return enumName(appThemeStyleBrightness(style) == ThemeBrightness::Light ? AppThemeScheme::Light
                                                                             : AppThemeScheme::Dark);
}

QString customAppThemeText(const CustomAppTheme& theme)
{
    // dump without an indent argument gives JSON on one line, which readCustomTheme can parse
    // again.
    return QString::fromStdString(theme.toJson().dump());
}

} // namespace velkor
