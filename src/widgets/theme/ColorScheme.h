/*
 * Defines a Material 3 colour scheme as one macro list of role names that is expanded three times:
 * into the values of an enum, into the QColor fields of a struct, and into a constexpr table that
 * pairs each name with a pointer to its field. Since the three expansions follow the same list, an
 * enum value converted to an integer is also the index of its table entry. Code can thus reach a
 * colour as a named field, through an enum value, or by walking the table, and all three touch the
 * same storage. A new role needs one new line in the list.
 */
#pragma once

#include <array>
#include <string_view>

#include <QColor>

namespace velkor {

// The colour roles of a Material 3 scheme, in one list so that code can walk them by name.
#define VELKOR_COLOR_ROLES(X)                                                                                \
    X(primary)                                                                                               \
    X(onPrimary)                                                                                             \
    X(primaryContainer)                                                                                      \
    X(onPrimaryContainer)                                                                                    \
    X(primaryFixed)                                                                                          \
    X(primaryFixedDim)                                                                                       \
    X(onPrimaryFixed)                                                                                        \
    X(onPrimaryFixedVariant)                                                                                 \
    X(inversePrimary)                                                                                        \
    X(secondary)                                                                                             \
    X(onSecondary)                                                                                           \
    X(secondaryContainer)                                                                                    \
    X(onSecondaryContainer)                                                                                  \
    X(secondaryFixed)                                                                                        \
    X(secondaryFixedDim)                                                                                     \
    X(onSecondaryFixed)                                                                                      \
    X(onSecondaryFixedVariant)                                                                               \
    X(tertiary)                                                                                              \
    X(onTertiary)                                                                                            \
    X(tertiaryContainer)                                                                                     \
    X(onTertiaryContainer)                                                                                   \
    X(tertiaryFixed)                                                                                         \
    X(tertiaryFixedDim)                                                                                      \
    X(onTertiaryFixed)                                                                                       \
    X(onTertiaryFixedVariant)                                                                                \
    X(error)                                                                                                 \
    X(onError)                                                                                               \
    X(errorContainer)                                                                                        \
    X(onErrorContainer)                                                                                      \
    X(background)                                                                                            \
    X(onBackground)                                                                                          \
    X(surface)                                                                                               \
    X(onSurface)                                                                                             \
    X(surfaceVariant)                                                                                        \
    X(onSurfaceVariant)                                                                                      \
    X(surfaceDim)                                                                                            \
    X(surfaceBright)                                                                                         \
    X(surfaceContainerLowest)                                                                                \
    X(surfaceContainerLow)                                                                                   \
    X(surfaceContainer)                                                                                      \
    X(surfaceContainerHigh)                                                                                  \
    X(surfaceContainerHighest)                                                                               \
    X(inverseSurface)                                                                                        \
    X(inverseOnSurface)                                                                                      \
    X(outline)                                                                                               \
    X(outlineVariant)                                                                                        \
    X(shadow)                                                                                                \
    X(scrim)                                                                                                 \
    X(surfaceTint)

// The values run from 0 without gaps in list order, so primary is 0, onPrimary is 1 and
// surfaceTint, the last of 49, is 48. ColorScheme's index operators rely on this; an explicit
// value given to one enumerator would break them.
enum class ColorRole
{
#define VELKOR_ROLE_ENUM(name) name,
    VELKOR_COLOR_ROLES(VELKOR_ROLE_ENUM)
#undef VELKOR_ROLE_ENUM
};

// A colour scheme: one opaque colour per role. Widgets read the roles they draw with.
struct ColorScheme
{
// A default-constructed QColor is invalid, so a new ColorScheme holds no usable colours until its
// fields are filled.
#define VELKOR_ROLE_FIELD(name) QColor name;
    VELKOR_COLOR_ROLES(VELKOR_ROLE_FIELD)
#undef VELKOR_ROLE_FIELD

    struct RoleField
    {
        // The role's name as spelled in the list, made by the macro's # operator; it views a
        // string literal and therefore stays valid for the whole run.
        std::string_view name;
        // A pointer to member, not to a colour: it names the field within the type, so one static
        // table serves every ColorScheme object.
        QColor ColorScheme::*field;
    };
    // The element count is deduced from the initialisers, so the table grows with the list. Entry
    // i belongs to the role whose enum value is i.
    static constexpr std::array roles{
#define VELKOR_ROLE_ENTRY(name) RoleField{#name, &ColorScheme::name},
        VELKOR_COLOR_ROLES(VELKOR_ROLE_ENTRY)
#undef VELKOR_ROLE_ENTRY
    };

    // Finds the table entry for the role and applies its member pointer to this object;
    // primaryContainer, with value 2, goes to roles[2]. There is no range check, so the role must
    // be one of the enumerators.
    const QColor& operator[](ColorRole role) const
    {
        return this->*roles[static_cast<int>(role)].field;
    }
    // Gives write access to the same field, so a colour assigned through a role is what the named
    // field then reads.
    QColor& operator[](ColorRole role)
    {
        return this->*roles[static_cast<int>(role)].field;
    }

    // Compares the 49 fields; the static table takes no part. QColor's equality also compares the
    // colour spec, so an RGB and an HSV colour that look alike can count as different.
    bool operator==(const ColorScheme&) const = default;
};

} // namespace velkor
