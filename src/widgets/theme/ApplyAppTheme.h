#pragma once

#include <optional>

#include <QPalette>
#include <QString>

#include "widgets/theme/AppTheme.h"

class QApplication;
class QWidget;

namespace velkor {

// The dynamic property that carries a widget's or the application's AppTheme.
inline constexpr char kAppThemeProperty[] = "velkorAppTheme";

// The push-button looks the style sheet knows, chosen per button with setButtonKind().
enum class ButtonKind
{
    Filled,   // the main action: primary fill
    Tonal,    // secondary container fill
    Outlined, // outline, primary text
    Text,     // no fill, primary text
    Icon,     // a round, borderless tool button
    Danger,   // an action that destroys: error fill
};
void setButtonKind(QWidget* button, ButtonKind kind);

// A tool button whose whole face opens its menu: the style sheet leaves out the menu arrow.
void setActionMenuKind(QWidget* button);

// Text colours of labels and check boxes. The style sheet owns their text colour (a palette set on
// them is ignored), so a label that should not use the body colour names its role instead.
enum class TextRole
{
    Body,  // on-surface
    Muted, // on-surface-variant: secondary lines, captions
    Error, // the error colour
};
void setTextRole(QWidget* widget, TextRole role);

QPalette appThemePalette(const AppTheme& theme);
QString appThemeStyleSheet(const AppTheme& theme);

// Makes the theme the application's: palette, style sheet, font and the theme widgets read.
// Changing it later repaints every widget through the usual palette-change events.
void applyAppTheme(QApplication& app, const AppTheme& theme);

// The user's text settings over the theme's font: a family that replaces the theme's (none keeps
// it) and a scale of every text size. They reach every widget, fonts set on a widget scaled alike,
// and the widgets made later. A theme applied afterwards keeps them.
void applyAppTextSettings(QApplication& app, const std::optional<QString>& family, double scale);

// Gives one widget tree its own theme (the style previews of the settings screens).
void applyAppTheme(QWidget& root, const AppTheme& theme);

} // namespace velkor
