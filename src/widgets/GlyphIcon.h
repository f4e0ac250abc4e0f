#pragma once

#include <functional>

#include <QColor>
#include <QWidget>

#include "widgets/AppIcons.h"

namespace velkor {

struct AppTheme;

// An icon drawn with its front glyph only, in a colour taken from the theme in force at each paint,
// so it follows theme changes. The app draws every icon this way except where DuotoneIcon is used.
class GlyphIcon final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GlyphIcon)

public:
    using ColorOf = std::function<QColor(const AppTheme&)>;

    // Without a colour the icon takes the theme's icon colour.
    explicit GlyphIcon(const AppIcon& icon, int size = 18, ColorOf color = {}, QWidget* parent = nullptr);

    const AppIcon& icon() const { return m_icon; }
    void setIcon(const AppIcon& icon);
    void setColor(ColorOf color);
    QColor currentColor() const;

    QSize sizeHint() const override { return {m_size, m_size}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    AppIcon m_icon;
    int m_size;
    ColorOf m_color;
};

} // namespace velkor
