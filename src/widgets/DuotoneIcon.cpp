/*
 * Paints one icon as two layers in the theme's colour, centred in the widget. The colours, and the
 * size unless one was given, are read from the theme at each use rather than stored, so a theme
 * change needs just a new layout pass and a repaint.
 */
#include "widgets/DuotoneIcon.h"

#include <QEvent>
#include <QPainter>

#include "widgets/theme/AppTheme.h"

namespace velkor {

DuotoneIcon::DuotoneIcon(const AppIcon& icon, std::optional<int> size, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

void DuotoneIcon::setIcon(const AppIcon& icon)
{
    if (icon == m_icon)
        return;
    m_icon = icon;
    update();
}

int DuotoneIcon::iconSize() const
{
    return m_size.value_or(AppTheme::of(this).iconSize);
}

QSize DuotoneIcon::sizeHint() const
{
    return {iconSize(), iconSize()};
}

AppIconEngine::Layers DuotoneIcon::layersFor(const AppTheme& theme)
{
    QColor color = theme.iconColor();
    QColor back = color;
    // The back layer's colour is made opaque, so its dimming comes from the separate opacity value
    // alone.
    back.setAlpha(255);
    return {color, back, theme.isDark() ? darkBackOpacity : lightBackOpacity};
}

void DuotoneIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int side = iconSize();
    // Dividing by 2.0 keeps half pixels: a side of 20 in a width of 25 starts at 2.5.
    const QRectF box((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    AppIconEngine::paintGlyphs(painter, box, m_icon, layersFor(AppTheme::of(this)));
}

void DuotoneIcon::changeEvent(QEvent* event)
{
    // A theme change reaches widgets as a palette change; the icon size may have changed with it.
    if (event->type() == QEvent::PaletteChange) {
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace velkor
