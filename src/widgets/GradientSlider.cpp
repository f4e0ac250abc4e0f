/*
 * Maps an integer from 0 to the maximum onto a horizontal track and back. Mouse and key input ends
 * in moveTo, which clamps, ignores an unchanged value, repaints and emits moved; setValue does the
 * same without the signal, so a slot connected to moved can call it without a loop. Painting and
 * hit testing both take their geometry from track(), which keeps the handle under the pointer.
 */
#include "widgets/GradientSlider.h"

#include <algorithm>
#include <cmath>

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "widgets/theme/AppTheme.h"

namespace velkor {

namespace {

// The handle reaches 3 pixels beyond the track above and below: (14 + 6) / 2 = 10.
constexpr double handleRadius = (GradientSlider::trackHeight + 6) / 2.0;

} // namespace

// A maximum below 1 is raised to 1 because positionOf divides by it.
GradientSlider::GradientSlider(int maximum, QWidget* parent)
    : QWidget(parent), m_maximum(std::max(1, maximum))
{
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(trackHeight + 8);
    setMinimumWidth(120);
}

void GradientSlider::setStops(QList<QColor> stops)
{
    m_stops = std::move(stops);
    update();
}

void GradientSlider::setCheckered(bool on)
{
    m_checkered = on;
    update();
}

void GradientSlider::setValue(int value)
{
    const int v = std::clamp(value, 0, m_maximum);
    if (v == m_value)
        return;
    m_value = v;
    update();
}

QRectF GradientSlider::track() const
{
    // Inset by the handle's radius so the handle fits at both ends; the width stays at least 1
    // because moveToX divides by it.
    return QRectF(handleRadius, (height() - trackHeight) / 2.0, std::max(1.0, width() - 2 * handleRadius),
                  trackHeight);
}

int GradientSlider::positionOf(int value) const
{
    const QRectF t = track();
    // In a widget 320 wide the track runs from 10 to 310, so 90 of 360 lands at 10 + 300 * 90 /
    // 360 = 85.
    return int(std::lround(t.left() + t.width() * std::clamp(value, 0, m_maximum) / m_maximum));
}

void GradientSlider::paintEvent(QPaintEvent*)
{
    const AppTheme theme = AppTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF t = track();
    QPainterPath shape;
    shape.addRoundedRect(t, trackHeight / 2.0, trackHeight / 2.0);
    if (m_checkered) {
        painter.save();
        painter.setClipPath(shape);
        // Two rows of 7 fill the track's 14 pixels.
        const int cell = trackHeight / 2;
        for (int x = 0; x * cell < t.width(); ++x)
            for (int y = 0; y < 2; ++y)
                painter.fillRect(QRectF(t.left() + x * cell, t.top() + y * cell, cell, cell),
                                 (x + y) % 2 ? QColor(0xCC, 0xCC, 0xCC) : QColor(0xFF, 0xFF, 0xFF));
        // Drops the clip, which would otherwise cut the handle off at the track's edge.
        painter.restore();
    }
    QLinearGradient gradient(t.topLeft(), t.topRight());
    // A single colour goes to 0, since the division would be 0 / 0; three colours sit at 0, 0.5
    // and 1.
    for (qsizetype i = 0; i < m_stops.size(); ++i)
        gradient.setColorAt(m_stops.size() == 1 ? 0.0 : double(i) / double(m_stops.size() - 1),
                            m_stops.at(i));
    painter.setPen(QPen(theme.colors.outlineVariant, 1));
    painter.setBrush(gradient);
    painter.drawPath(shape);

    const QPointF centre(positionOf(m_value), height() / 2.0);
    painter.setPen(QPen(QColor(0, 0, 0, 0x80), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, handleRadius - 0.5, handleRadius - 0.5);
    painter.setPen(QPen(Qt::white, 3));
    painter.drawEllipse(centre, handleRadius - 2.5, handleRadius - 2.5);
    if (hasFocus()) {
        painter.setPen(QPen(theme.colors.primary, 2));
        painter.drawEllipse(centre, handleRadius + 1, handleRadius + 1);
    }
}

void GradientSlider::moveTo(int value)
{
    const int v = std::clamp(value, 0, m_maximum);
    if (v == m_value)
        return;
    m_value = v;
    update();
    Q_EMIT moved(v);
}

void GradientSlider::moveToX(double x)
{
    const QRectF t = track();
    // The inverse of positionOf. An x beyond the track gives a value out of range, which moveTo
    // clamps, so a drag past an end stays at that end.
    moveTo(int(std::lround((x - t.left()) / t.width() * m_maximum)));
}

void GradientSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    moveToX(event->position().x());
}

void GradientSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        moveToX(event->position().x());
}

void GradientSlider::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        moveTo(m_value - 1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        moveTo(m_value + 1);
        break;
    case Qt::Key_Home:
        moveTo(0);
        break;
    case Qt::Key_End:
        moveTo(m_maximum);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

} // namespace velkor
