/*
 * Paints a fixed square showing an optional colour. setColor stores the value and repaints only on
 * a real change; paintEvent fills with the colour, or leaves the square transparent and draws an
 * icon when there is none.
 */
#include "settings/ColorSwatch.h"

#include <QPainter>

#include "widgets/AppIcons.h"
#include "widgets/theme/AppTheme.h"

namespace velkor {

ColorSwatch::ColorSwatch(QWidget* parent) : QWidget(parent)
{
    setFixedSize(side, side);
}

void ColorSwatch::setColor(std::optional<QColor> color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void ColorSwatch::paintEvent(QPaintEvent*)
{
    const AppTheme theme = AppTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(AppTheme::withAlpha(theme.colors.outlineVariant, 0.65), 1));
    painter.setBrush(m_color ? QBrush(*m_color) : QBrush(Qt::transparent));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    if (!m_color) {
        const QIcon icon = AppIcons::icon(AppIcons::defaultColorIcon, theme.colors.outlineVariant);
        // Centres the 18 px icon: (42 - 18) / 2 = 12 px free on each side.
        icon.paint(&painter, QRect((side - 18) / 2, (side - 18) / 2, 18, 18));
    }
}

} // namespace velkor
