/*
 * Shows a labelled row with a colour swatch at its right end and opens a colour picker on a click
 * or key press. Colours from the picker are applied while it is open: each one updates the swatch
 * and is then reported through onChanged. A colour set from outside through setColor only
 * repaints. One flag keeps a tile to a single open picker.
 */
#include "settings/ColorSwatchTile.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "core/GuardedRun.h"
#include "platform/DialogAwait.h"
#include "settings/SettingsControls.h"
#include "widgets/ColorPickerDialog.h"
#include "widgets/theme/AppTheme.h"

namespace velkor {

namespace {

constexpr int rowHeight = 48;
constexpr int sidePadding = 12;

} // namespace

ColorSwatchTile::ColorSwatchTile(const QString& label, std::uint32_t argb,
                                 std::function<void(std::uint32_t)> onChanged, QWidget* parent)
    : QWidget(parent), m_label(label), m_argb(argb), m_onChanged(std::move(onChanged))
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
    setMinimumHeight(rowHeight);
    auto* layout = new QHBoxLayout(this);
    // The swatch is painted, not laid out, so the right margin reserves its width plus the side
    // padding and a 12 px gap to the title. sizeHint adds up the same parts, and swatchRect relies
    // on this space being free.
    layout->setContentsMargins(sidePadding, 0, sidePadding + swatchSide + 12, 0);
    m_title = plainLabel(label, this);
    layout->addWidget(m_title, 1);
}

void ColorSwatchTile::setColor(std::uint32_t argb)
{
    if (argb == m_argb)
        return;
    m_argb = argb;
    update();
}

QRect ColorSwatchTile::swatchRect() const
{
    return QRect(width() - sidePadding - swatchSide, (height() - swatchSide) / 2, swatchSide, swatchSide);
}

QSize ColorSwatchTile::sizeHint() const
{
    return QSize(m_title->sizeHint().width() + 2 * sidePadding + swatchSide + 12, rowHeight);
}

void ColorSwatchTile::paintEvent(QPaintEvent*)
{
    const AppTheme theme = AppTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_hovered || hasFocus()) {
        painter.setPen(Qt::NoPen);
        // Focus wins over hover: a focused row gets the stronger tint of 0.12 even with the
        // pointer on it.
        painter.setBrush(AppTheme::withAlpha(theme.colors.onSurface, hasFocus() ? 0.12 : 0.08));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    // A checkerboard under the swatch shows how transparent the colour is.
    const QRectF swatch = QRectF(swatchRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(swatch, 4, 4);
    // fromRgba keeps the alpha byte, which the plain QColor constructor for a QRgb would drop and
    // treat as opaque.
    const QColor color = QColor::fromRgba(QRgb(m_argb));
    if (color.alpha() < 255) {
        painter.save();
        // The square cells would stick out of the rounded corners without the clip. Restoring the
        // painter afterwards lets the outline be drawn at full width.
        painter.setClipPath(shape);
        const int cell = swatchSide / 4;
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 4; ++y)
                painter.fillRect(QRectF(swatch.left() + x * cell, swatch.top() + y * cell, cell, cell),
                                 (x + y) % 2 ? QColor(0xCC, 0xCC, 0xCC) : QColor(0xFF, 0xFF, 0xFF));
        painter.restore();
    }
    painter.setPen(QPen(theme.colors.outline, 1));
    painter.setBrush(color);
    painter.drawPath(shape);
}

void ColorSwatchTile::mouseReleaseEvent(QMouseEvent* event)
{
    // A press that is dragged off the row and released there does not open the picker.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        spawn(pickSwatchColor());
    else
        QWidget::mouseReleaseEvent(event);
}

void ColorSwatchTile::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        spawn(pickSwatchColor());
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void ColorSwatchTile::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void ColorSwatchTile::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

QCoro::Task<void> ColorSwatchTile::pickSwatchColor()
{
    // A second click while the picker is open must not stack a second picker.
    if (m_picking)
        co_return;
    m_picking = true;
    const QPointer<ColorSwatchTile> self(this);
    const QPointer<ColorPickerDialog> dialog =
        new ColorPickerDialog(m_label, QColor::fromRgba(QRgb(m_argb)), this);
    // The tile takes the colour first and reports it second, so if the owner answers with setColor
    // and the same value, that call returns early.
    connect(dialog.data(), &ColorPickerDialog::colorChanged, this, [this](const QColor& color) {
        const std::uint32_t argb = color.rgba();
        setColor(argb);
        if (m_onChanged)
            m_onChanged(argb);
    });
    QCoro::Task<int> shown = openAndWait(dialog.data());
    // The result code is not used, since the colours have already arrived through the signal.
    co_await std::move(shown);
    // If the tile was destroyed during the wait, its child dialog went with it and the pointer is
    // null, which makes the delete do nothing.
    delete dialog.data();
    // The flag is a member, so it is reset only if the tile still exists.
    if (self)
        m_picking = false;
}

} // namespace velkor
