/*
 * Paints a small sketch of a screen from the theme it was given, not from the theme of the running
 * application. setTheme replaces that copy and asks for a repaint, and paintEvent reads nothing
 * else but the widget's size.
 */
#include "settings/AppThemePreviewMock.h"

#include <QPainter>
#include <QPainterPath>

namespace velkor {

namespace {

// Falls back to the surface colour when a role is not set; the bar then blends into the background
// instead of being drawn in an invalid colour.
QColor roleOr(const QColor& role, const QColor& surface)
{
    return role.isValid() ? role : surface;
}

} // namespace

AppThemePreviewMock::AppThemePreviewMock(const AppTheme& theme, QWidget* parent)
    : QWidget(parent), m_theme(theme)
{
    setFixedHeight(mockHeight);
    setMinimumWidth(120);
}

void AppThemePreviewMock::setTheme(const AppTheme& theme)
{
    m_theme = theme;
    update();
}

void AppThemePreviewMock::paintEvent(QPaintEvent*)
{
    const ColorScheme& c = m_theme.colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Clipped to the card's rounded frame (radius 9 inside a border of radius 10).
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 9, 9);
    // The clip must be set before the fill, or the square corners of the background would cover
    // the rounded frame around it.
    painter.setClipPath(clip);
    painter.fillRect(rect(), c.surface);
    painter.setPen(Qt::NoPen);

    const QRectF area = QRectF(rect()).adjusted(10, 10, -10, -10);
    auto bar = [&painter](QRectF r, const QColor& color) {
        painter.setBrush(color);
        // Half the height as radius gives fully round ends: 5 px for the 10 px bars.
        painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    };
    // With a height of 88 the bars start at 10, 30, 48 and 66, and the last one ends at 76, inside
    // the area's lower edge at 78. A taller step or another bar needs a larger mockHeight.
    double y = area.top();
    painter.setBrush(c.primary);
    painter.drawEllipse(QRectF(area.left(), y, 10, 10));
    // The bar starts 8 px after the 10 px dot and is 18 px shorter, so its right end lines up with
    // the bars below.
    bar(QRectF(area.left() + 18, y, area.width() - 18, 10), roleOr(c.surfaceContainerHigh, c.surface));
    y += 20;
    bar(QRectF(area.left(), y, area.width(), 10), roleOr(c.surfaceContainerHigh, c.surface));
    y += 18;
    bar(QRectF(area.left(), y, area.width(), 10), roleOr(c.surfaceContainer, c.surface));
    y += 18;
    bar(QRectF(area.left(), y, area.width(), 10), roleOr(c.surfaceContainerLow, c.surface));
}

} // namespace velkor
