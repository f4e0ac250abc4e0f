#pragma once

#include <optional>

#include <QString>

namespace velkor {

// The font files the user picked, registered with the toolkit for this run. The toolkit names a
// registered family after the font itself; the app names it "<prefix>_<number from the path>",
// and that name maps to the toolkit's family (also as a font substitution), so the same file
// picked twice gives the same name and registers once.
class CustomFonts final
{
public:
    struct Loaded
    {
        // The app's name of the registered family; none for a blank path or a refused file.
        std::optional<QString> family;
        // Why the file was refused, as a sentence for the user; empty when it was not.
        QString problem;
    };

    // Reads and checks the file at the trimmed path and registers it.
    static Loaded loadFontFamily(const QString& path, const QString& prefix);
    // Why a family that loadFontFamily gave cannot draw a terminal's grid, as a sentence for the
    // user: it draws no letters (a font engine that takes the file but cannot render its outlines),
    // or its letters differ in width; empty when it can.
    static QString terminalFontProblem(const QString& family);
    // The toolkit's family behind a name that loadFontFamily gave; any other name as it is.
    static QString toolkitFamily(const QString& family);
};

} // namespace velkor
