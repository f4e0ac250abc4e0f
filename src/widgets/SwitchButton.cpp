#include "widgets/SwitchButton.h"

#include <QPainter>
#include <QPainterPath>

#include "widgets/theme/AppTheme.h"
#include "widgets/theme/Contrast.h"

namespace velkor {

namespace {

constexpr int trackWidth = 40;
constexpr int trackHeight = 22;
constexpr int focusMargin = 3;

} // namespace

SwitchButton::SwitchButton(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SwitchButton::sizeHint() const
{
    return {trackWidth + 2 * focusMargin, trackHeight + 2 * focusMargin};
}

SwitchButton::Colors SwitchButton::colors() const
{
    const AppTheme theme = AppTheme::of(this);
    const ColorScheme& c = theme.colors;
    // The track's colours follow the theme's primary and outline roles, as filled and outlined
    // controls do elsewhere, so that the switch stands out on every theme's surface.
    if (!isEnabled()) {
        if (isChecked())
            return {AppTheme::withAlpha(c.onSurface, 0.12), Qt::transparent, c.surface};
        return {AppTheme::withAlpha(c.surfaceContainerHighest, 0.12), AppTheme::withAlpha(c.onSurface, 0.12),
                AppTheme::withAlpha(c.onSurface, 0.38)};
    }
    if (isChecked())
        return {c.primary, Qt::transparent, c.onPrimary};
    // Some palettes' outline is too faint to mark an off switch; their muted text colour is not.
    const auto marked = [&](const QColor& against) {
        return contrastRatio(c.outline, against) >= 3.0 ? c.outline : c.onSurfaceVariant;
    };
    return {c.surfaceContainerHighest, marked(c.surface), marked(c.surfaceContainerHighest)};
}

bool SwitchButton::hitButton(const QPoint& pos) const
{
    return rect().contains(pos);
}

void SwitchButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Colors colors = this->colors();
    const QRectF track(focusMargin, (height() - trackHeight) / 2.0, trackWidth, trackHeight);
    const double radius = trackHeight / 2.0;

    if (hasFocus()) {
        QPen ring(AppTheme::of(this).colors.primary, 2);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-2, -2, 2, 2), radius + 2, radius + 2);
    }

    QPainterPath path;
    path.addRoundedRect(track, radius, radius);
    painter.fillPath(path, colors.track);
    if (colors.trackBorder.alpha() > 0) {
        painter.setPen(QPen(colors.trackBorder, 2));
        painter.drawPath(path);
    }

    // The knob grows when on, as the checked state carries the filled track.
    const double knob = isChecked() ? trackHeight - 6 : trackHeight - 10;
    const double inset = (trackHeight - knob) / 2.0;
    const double x = isChecked() ? track.right() - inset - knob : track.left() + inset;
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.knob);
    painter.drawEllipse(QRectF(x, track.top() + inset, knob, knob));
}

} // namespace velkor
