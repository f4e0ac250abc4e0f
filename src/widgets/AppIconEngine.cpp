/*
 * Renders icon font glyphs as text, so one engine serves every size and pixel ratio. The pixmap
 * calls lead through scaledPixmap to paint, which fades the colours for the disabled mode and
 * hands over to the static paintGlyphs. An engine holds just the glyph pair and its layers, which
 * clone copies into a new engine.
 */
#include "widgets/AppIconEngine.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

namespace velkor {

namespace {

QString glyphText(char32_t codePoint)
{
    return QString::fromUcs4(&codePoint, 1);
}

} // namespace

AppIconEngine::AppIconEngine(const AppIcon& icon, Layers layers) : m_icon(icon), m_layers(std::move(layers))
{}

void AppIconEngine::paintGlyphs(QPainter& painter, const QRectF& rect, const AppIcon& icon,
                                const Layers& layers)
{
    const QString family = AppIcons::fontFamily();
    if (family.isEmpty())
        return;
    // The shorter side sets the glyph size: a 40 by 24 rectangle gives a 24 px box that starts 8
    // px from the left edge.
    const qreal side = qMin(rect.width(), rect.height());
    QFont font(family);
    // QFont accepts only pixel sizes above zero, so a tiny or empty rectangle still asks for 1.
    font.setPixelSize(qMax(1, qRound(side)));
    font.setHintingPreference(QFont::PreferNoHinting);
    // The glyphs fill a square em box; centre that box in the rectangle.
    const QRectF box(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.save();
    painter.setFont(font);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (layers.back) {
        // The back layer's opacity multiplies the painter's own, so a caller's fade is kept: 0.5
        // with a back opacity of 0.2 draws at 0.1. The old value returns before the front glyph is
        // drawn.
        const qreal opacity = painter.opacity();
        painter.setOpacity(opacity * layers.backOpacity);
        painter.setPen(*layers.back);
        painter.drawText(box, Qt::AlignCenter, glyphText(icon.back));
        painter.setOpacity(opacity);
    }
    painter.setPen(layers.front);
    painter.drawText(box, Qt::AlignCenter, glyphText(icon.front));
    painter.restore();
}

void AppIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State)
{
    // Fading works on a copy, so m_layers keeps its full colours for the next paint in another
    // mode.
    Layers layers = m_layers;
    if (mode == QIcon::Disabled) {
        layers.front.setAlphaF(layers.front.alphaF() * 0.38f);
        if (layers.back)
            layers.back->setAlphaF(layers.back->alphaF() * 0.38f);
    }
    paintGlyphs(*painter, rect, m_icon, layers);
}

QPixmap AppIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    return scaledPixmap(size, mode, state, 1.0);
}

QPixmap AppIconEngine::scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale)
{
    // A 16 by 16 request at scale 2 allocates 32 by 32 pixels. With the ratio set to 2, paint
    // still works in 16 by 16 coordinates and the glyph comes out sharp.
    QPixmap pixmap(size * scale);
    pixmap.setDevicePixelRatio(scale);
    // A new pixmap's content is undefined, so it is cleared before the glyphs go on top.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return pixmap;
}

QIconEngine* AppIconEngine::clone() const
{
    return new AppIconEngine(m_icon, m_layers);
}

QString AppIconEngine::key() const
{
    return QStringLiteral("velkor-app-icon");
}

} // namespace velkor
