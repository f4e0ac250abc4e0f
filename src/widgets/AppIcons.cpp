/*
 * Loads the icon font once and builds QIcons whose drawing is left to AppIconEngine. The
 * single-colour and duotone variants differ in the layers they pass, and hostOsIcon maps an
 * operating system to an entry of the icon table.
 */
#include "widgets/AppIcons.h"

#include <QFontDatabase>
#include <QStringList>

#include "widgets/AppIconEngine.h"
#include "widgets/DuotoneIcon.h"
#include "widgets/theme/AppTheme.h"

namespace velkor {

QString AppIcons::fontFamily()
{
    // The static initialiser runs once, on the first call, so a failed load is remembered as an
    // empty family and not tried again. addApplicationFont reports failure with -1.
    static const QString family = [] {
        const int id =
            QFontDatabase::addApplicationFont(QStringLiteral(":/velkor/icons/Phosphor-Duotone.ttf"));
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

QIcon AppIcons::icon(const AppIcon& icon, const QColor& color)
{
    // QIcon takes ownership of the engine. With no back colour, paintGlyphs skips the back glyph.
    return QIcon(new AppIconEngine(icon, {color, std::nullopt, 1.0}));
}

QIcon AppIcons::duotoneIcon(const AppIcon& icon, const AppTheme& theme)
{
    return QIcon(new AppIconEngine(icon, DuotoneIcon::layersFor(theme)));
}

AppIcon hostOsIcon(HostOs os)
{
    switch (os) {
    case HostOs::Windows:
        return AppIcons::osWindowsIcon;
    case HostOs::Macos:
        return AppIcons::osMacIcon;
    case HostOs::Unknown:
        return AppIcons::hostIcon;
    case HostOs::Linux:
    case HostOs::Ubuntu:
    case HostOs::Debian:
    case HostOs::Fedora:
    case HostOs::Arch:
    case HostOs::Manjaro:
    case HostOs::Mint:
    case HostOs::Kali:
    case HostOs::Alpine:
    case HostOs::Opensuse:
    case HostOs::Redhat:
    case HostOs::Centos:
    case HostOs::Rocky:
    case HostOs::Almalinux:
        return AppIcons::osLinuxIcon;
    }
    // Reached when os holds a value that none of the cases names.
    return AppIcons::hostIcon;
}

} // namespace velkor
