#include "widgets/IconButton.h"

#include <QEvent>
#include <QMenu>

#include "widgets/theme/AppTheme.h"
#include "widgets/theme/ApplyAppTheme.h"

namespace velkor {

IconButton::IconButton(const AppIcon& icon, const QString& toolTip, QWidget* parent, int iconSize,
                       ColorOf color)
    : QToolButton(parent), m_icon(icon), m_color(std::move(color))
{
    setToolTip(toolTip);
    setAccessibleName(toolTip);
    setIconSize({iconSize, iconSize});
    setCursor(Qt::PointingHandCursor);
    setButtonKind(this, ButtonKind::Icon);
    retint();
}

void IconButton::setAppIcon(const AppIcon& icon)
{
    m_icon = icon;
    retint();
}

void IconButton::setActionMenu(QMenu* menu)
{
    setMenu(menu);
    setPopupMode(QToolButton::InstantPopup);
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
}

void IconButton::retint()
{
    const AppTheme theme = AppTheme::of(this);
    setIcon(AppIcons::icon(m_icon, m_color ? m_color(theme) : theme.iconColor()));
}

void IconButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        retint();
    QToolButton::changeEvent(event);
}

} // namespace velkor
