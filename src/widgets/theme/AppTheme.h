#pragma once

#include <QColor>
#include <QMetaType>
#include <QString>

#include "core/theme/ThemeBrightness.h"
#include "widgets/theme/ColorScheme.h"

class QWidget;

namespace velkor {

// The app's theme as widgets read it: the colour scheme's roles and the few measures and derived
// colours the shell and the shared components draw with. Built by buildAppTheme().
struct AppTheme
{
    static constexpr double defaultCornerRadius = 10;
    static constexpr int defaultIconSize = 18;

    ThemeBrightness brightness = ThemeBrightness::Dark;
    ColorScheme colors;
    QString fontFamily;                        // empty: the toolkit's default font
    double cornerRadius = defaultCornerRadius; // text fields; already clamped to 4..24
    int iconSize = defaultIconSize;

    bool isDark() const { return brightness == ThemeBrightness::Dark; }
    double cardCornerRadius() const { return cornerRadius + 2; }

    QColor iconColor() const { return colors.onSurface; }
    QColor selectionBackground() const { return withAlpha(colors.primary, 0.25); }
    QColor fieldBorder() const { return withAlpha(colors.outlineVariant, 0.65); }
    QColor fieldFocusedBorder() const { return colors.primary; }
    QColor fieldErrorBorder() const { return colors.error; }
    QColor fieldLabel() const { return withAlpha(colors.onSurfaceVariant, 0.75); }
    QColor fieldFloatingLabel() const { return withAlpha(colors.primary, 0.90); }
    QColor fieldHint() const { return withAlpha(colors.onSurfaceVariant, 0.55); }

    // The theme in force for a widget: the nearest one set on it or a parent by applyAppTheme(),
    // else the application's, else the default style's.
    static AppTheme of(const QWidget* widget);

    static QColor withAlpha(QColor color, double opacity);

    bool operator==(const AppTheme&) const = default;
};

} // namespace velkor

Q_DECLARE_METATYPE(velkor::AppTheme)
