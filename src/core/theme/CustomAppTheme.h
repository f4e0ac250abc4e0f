#pragma once

#include <optional>

#include <QString>
#include <nlohmann/json_fwd.hpp>

#include "core/Result.h"

namespace velkor {

// The fields a copyWith changes; a field left empty keeps the old value.
struct CustomAppThemeChanges
{
    std::optional<qint64> seedColorArgb{};
    std::optional<qint64> accentColorArgb{};
    bool clearAccent = false; // drops the accent whatever accentColorArgb says
    std::optional<double> cornerRadius{};
    std::optional<QString> fontFamily{};
};

// A user-defined app theme. Colours are 32-bit ARGB values kept in 64-bit integers, as stored.
struct CustomAppTheme
{
    static constexpr qint64 defaultSeedColorArgb = 0xFF009688;
    static constexpr double defaultCornerRadius = 10;

    qint64 seedColorArgb = defaultSeedColorArgb;
    std::optional<qint64> accentColorArgb{};   // replaces the generated primary colour when present
    QString fontFamily{};                      // blank after trimming: the toolkit's default font
    double cornerRadius = defaultCornerRadius; // clamped to 4..24 when the theme is built, stored as given

    // Missing or mistyped keys take their defaults, except a "fontFamily" that is neither a string
    // nor null, which fails the read.
    static Result<CustomAppTheme> fromJson(const nlohmann::ordered_json& object);
    // A theme from a file the user imports: like fromJson, but a present key of the wrong type, a
    // colour that is no 32-bit value (signed or not) and an object that is none fail the read.
    static Result<CustomAppTheme> fromImportedJson(const nlohmann::ordered_json& object);
    nlohmann::ordered_json toJson() const;
    CustomAppTheme copyWith(const CustomAppThemeChanges& changes) const;

    bool operator==(const CustomAppTheme&) const = default;
};

} // namespace velkor
