#pragma once

#include <array>
#include <string_view>

#include <QColor>
#include <QIcon>
#include <QString>

#include "core/model/HostOs.h"

namespace velkor {

struct AppTheme;

// One icon of the duotone icon font: a back glyph drawn faintly behind a front glyph.
struct AppIcon
{
    const char* name; // the font's name of the icon
    char32_t back;
    char32_t front;

    // By content: one literal can have a different address in each object file.
    bool operator==(const AppIcon& other) const
    {
        return back == other.back && front == other.front &&
               std::string_view(name) == std::string_view(other.name);
    }
};

// The icons the app uses, each named by its role. Two roles share a glyph only where the design
// says so (none do today); assets/icons/app-icons.txt is the list the table is generated from.
struct AppIcons
{
#define VELKOR_APP_ICON(member, glyphName, backCode, frontCode)                                              \
    static constexpr AppIcon member{glyphName, backCode, frontCode};
#include "widgets/AppIconGlyphs.inc"
#undef VELKOR_APP_ICON

    struct Entry
    {
        const char* member;
        AppIcon icon;
    };
    static constexpr std::array all{
#define VELKOR_APP_ICON(member, glyphName, backCode, frontCode) Entry{#member, member},
#include "widgets/AppIconGlyphs.inc"
#undef VELKOR_APP_ICON
    };

    // The icon font's family, loaded from the app's resources on first use; empty if it failed.
    static QString fontFamily();

    // The front glyph alone in one colour, at any size (disabled buttons get it faded).
    static QIcon icon(const AppIcon& icon, const QColor& color);
    // Both layers, coloured and faded as DuotoneIcon draws them under the theme.
    static QIcon duotoneIcon(const AppIcon& icon, const AppTheme& theme);
};

// The icon of a host's operating system: every Linux distribution shares the Linux icon, and an
// unknown system shows the plain host icon.
AppIcon hostOsIcon(HostOs os);

} // namespace velkor
