/*
 * Paints an icon whose colour is worked out inside each paint and never stored, so the setters and
 * a palette change only have to ask for a repaint. The size given at construction serves both as
 * the size hint and as the side of the drawn square.
 */
#include "widgets/GlyphIcon.h"

#include <QEvent>
#include <QPainter>

#include "widgets/AppIconEngine.h"
#include "widgets/theme/AppTheme.h"

namespace velkor {

GlyphIcon::GlyphIcon(const AppIcon& icon, int size, ColorOf color, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_size(size), m_color(std::move(color))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

void GlyphIcon::setIcon(const AppIcon& icon)
{
    if (icon == m_icon)
        return;
    m_icon = icon;
    update();
}

void GlyphIcon::setColor(ColorOf color)
{
    // Unlike setIcon this repaints without a comparison: two std::function objects cannot be
    // compared.
    m_color = std::move(color);
    update();
}

QColor GlyphIcon::currentColor() const
{
    const AppTheme theme = AppTheme::of(this);
    return m_color ? m_color(theme) : theme.iconColor();
}

void GlyphIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Keeps the glyph centred in a larger widget: 24 wide with size 18 starts it at 3.
    const QRectF box((width() - m_size) / 2.0, (height() - m_size) / 2.0, m_size, m_size);
    AppIconEngine::paintGlyphs(painter, box, m_icon, {currentColor(), std::nullopt, 1.0});
}

void GlyphIcon::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace velkor
