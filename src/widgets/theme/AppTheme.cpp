/*
 * Looks a theme up through the dynamic property that applyAppTheme() stores, and hands out copies,
 * so a caller has to ask again after a theme change.
 */
#include "widgets/theme/AppTheme.h"

#include <QApplication>
#include <QVariant>
#include <QWidget>

#include "widgets/theme/ApplyAppTheme.h"
#include "widgets/theme/BuildAppTheme.h"

namespace velkor {

AppTheme AppTheme::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(kAppThemeProperty);
        if (value.canConvert<AppTheme>())
            return value.value<AppTheme>();
    }
    if (qApp) {
        const QVariant value = qApp->property(kAppThemeProperty);
        if (value.canConvert<AppTheme>())
            return value.value<AppTheme>();
    }
    static const AppTheme fallback = buildAppTheme(AppThemeStyle::DarkTeal);
    return fallback;
}

QColor AppTheme::withAlpha(QColor color, double opacity)
{
    // Scales the alpha the colour already has: 0.5 on a half-transparent colour gives about 0.25.
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

} // namespace velkor
