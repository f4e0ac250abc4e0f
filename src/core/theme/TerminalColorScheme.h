#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include <QString>

namespace velkor {

// The 23 colour roles of a terminal view, in the order of the JSON writer.
#define VELKOR_TERMINAL_COLOR_ROLES(X)                                                                       \
    X(cursor)                                                                                                \
    X(selection)                                                                                             \
    X(foreground)                                                                                            \
    X(background)                                                                                            \
    X(black)                                                                                                 \
    X(red)                                                                                                   \
    X(green)                                                                                                 \
    X(yellow)                                                                                                \
    X(blue)                                                                                                  \
    X(magenta)                                                                                               \
    X(cyan)                                                                                                  \
    X(white)                                                                                                 \
    X(brightBlack)                                                                                           \
    X(brightRed)                                                                                             \
    X(brightGreen)                                                                                           \
    X(brightYellow)                                                                                          \
    X(brightBlue)                                                                                            \
    X(brightMagenta)                                                                                         \
    X(brightCyan)                                                                                            \
    X(brightWhite)                                                                                           \
    X(searchHitBackground)                                                                                   \
    X(searchHitBackgroundCurrent)                                                                            \
    X(searchHitForeground)

// The colours every terminal view paints with, each a 32-bit ARGB value (alpha in the top byte).
// A terminal view takes them as TerminalColors (toTerminalColors in TerminalSchemeColors.h).
struct TerminalColorScheme
{
#define VELKOR_TERMINAL_ROLE_FIELD(name) std::uint32_t name = 0;
    VELKOR_TERMINAL_COLOR_ROLES(VELKOR_TERMINAL_ROLE_FIELD)
#undef VELKOR_TERMINAL_ROLE_FIELD

    struct Role
    {
        std::string_view name;
        std::uint32_t TerminalColorScheme::*field;
    };
    static constexpr std::array roles{
#define VELKOR_TERMINAL_ROLE_ENTRY(name) Role{#name, &TerminalColorScheme::name},
        VELKOR_TERMINAL_COLOR_ROLES(VELKOR_TERMINAL_ROLE_ENTRY)
#undef VELKOR_TERMINAL_ROLE_ENTRY
    };

    // A copy with one colour replaced; every other colour, the search colours too, is kept.
    TerminalColorScheme copyWith(std::uint32_t TerminalColorScheme::*field, std::uint32_t argb) const;

    bool operator==(const TerminalColorScheme&) const = default;
};

// One colour from a stored JSON value: an integer is ARGB (low 32 bits, two's complement), a text
// is hexadecimal with an optional "#" and "0x" (six digits get an opaque alpha); anything else,
// or a text that does not parse, gives the fallback.
std::uint32_t parseColorValue(const nlohmann::ordered_json& value, std::uint32_t fallback);

// Never fails: each absent or unusable key takes its default, some of which are other keys' values.
TerminalColorScheme terminalColorSchemeFromJson(const nlohmann::ordered_json& object);

// All 23 keys in role order, each an unsigned integer.
nlohmann::ordered_json terminalColorSchemeToJson(const TerminalColorScheme& scheme);
// The same as the stored text (the settings' terminal theme).
QString terminalColorSchemeText(const TerminalColorScheme& scheme);

} // namespace velkor
