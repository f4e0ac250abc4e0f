#pragma once

#include <optional>

#include <QColor>
#include <QIconEngine>

#include "widgets/AppIcons.h"

namespace velkor {

// Draws an icon font glyph pair at whatever size a QIcon is asked for.
class AppIconEngine final : public QIconEngine
{
public:
    struct Layers
    {
        QColor front;
        std::optional<QColor> back; // none: the front glyph only
        double backOpacity = 1.0;
    };

    AppIconEngine(const AppIcon& icon, Layers layers);

    // The shared drawing of DuotoneIcon and of these icons: the back glyph first, at its opacity.
    static void paintGlyphs(QPainter& painter, const QRectF& rect, const AppIcon& icon, const Layers& layers);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    QIconEngine* clone() const override;
    QString key() const override;

private:
    AppIcon m_icon;
    Layers m_layers;
};

} // namespace velkor
