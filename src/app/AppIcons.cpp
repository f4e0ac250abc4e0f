/*
 * Registers the icon font from the application's resources and builds QIcons whose engine paints a
 * glyph in one given colour or in the layers chosen for a theme.
 */
#include "app/AppIcons.h"

#include <QFontDatabase>
#include <QStringList>

#include "app/AppIconEngine.h"
#include "app/DuotoneIcon.h"
#include "app/theme/AppTheme.h"

namespace velkor {

QString AppIcons::fontFamily()
{
    static const QString family = [] {
        const int id =
            QFontDatabase::addApplicationFont(QStringLiteral(":/velkor/icons/Phosphor-Duotone.ttf"));
        // addApplicationFont returns -1 on failure; the family is then empty, and the static keeps
        // that result without a retry.
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

QIcon AppIcons::icon(const AppIcon& icon, const QColor& color)
{
    return QIcon(new AppIconEngine(icon, {color, std::nullopt, 1.0}));
}

QIcon AppIcons::duotoneIcon(const AppIcon& icon, const AppTheme& theme)
{
    return QIcon(new AppIconEngine(icon, DuotoneIcon::layersFor(theme)));
}

} // namespace velkor
