/*
 * Shows one hue as a square and turns pointer or key input into a saturation and value pair. Input
 * goes through moveTo, which clamps, drops moves that change nothing, repaints and emits moved;
 * setHue and setPoint only store and repaint, so they can be called from a slot of that signal.
 * positionOf and pick are inverses of each other and have to change together.
 */
#include "widgets/SaturationValueArea.h"

#include <algorithm>
#include <cmath>

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "widgets/theme/AppTheme.h"

namespace velkor {

SaturationValueArea::SaturationValueArea(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(120, 120);
}

void SaturationValueArea::setHue(double degrees)
{
    // Stops short of 360, which would be the same red as 0.
    m_hue = std::clamp(degrees, 0.0, 359.0);
    update();
}

void SaturationValueArea::setPoint(double saturation, double value)
{
    m_saturation = std::clamp(saturation, 0.0, 1.0);
    m_value = std::clamp(value, 0.0, 1.0);
    update();
}

QPoint SaturationValueArea::positionOf(double saturation, double value) const
{
    // The last pixel is width() - 1, so saturation 1 stays inside the widget. The y axis is
    // flipped: in a height of 101, value 0.75 lands at y = 25.
    return QPoint(int(std::lround(std::clamp(saturation, 0.0, 1.0) * (width() - 1))),
                  int(std::lround((1.0 - std::clamp(value, 0.0, 1.0)) * (height() - 1))));
}

void SaturationValueArea::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(area, 6, 6);
    painter.setClipPath(shape);
    // Three layers make up the square: the pure hue, then white fading out to the right for
    // saturation, then black growing towards the bottom for value. Black goes last so that the
    // whole bottom edge is black, as value 0 demands.
    painter.fillRect(area, QColor::fromHsvF(float(m_hue / 360.0), 1.0f, 1.0f));
    QLinearGradient white(area.topLeft(), area.topRight());
    white.setColorAt(0, Qt::white);
    white.setColorAt(1, QColor(255, 255, 255, 0));
    painter.fillRect(area, white);
    QLinearGradient black(area.topLeft(), area.bottomLeft());
    black.setColorAt(0, QColor(0, 0, 0, 0));
    black.setColorAt(1, Qt::black);
    painter.fillRect(area, black);
    // The marker may reach over the rounded corners, so it is drawn without the clip.
    painter.setClipping(false);

    const QPointF marker = positionOf(m_saturation, m_value);
    // A dark ring around a white one keeps the marker visible on light and dark colours alike.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0, 0, 0, 0xA0), 1));
    painter.drawEllipse(marker, 8, 8);
    painter.setPen(QPen(Qt::white, 2));
    painter.drawEllipse(marker, 6.5, 6.5);
    if (hasFocus()) {
        painter.setPen(QPen(AppTheme::of(this).colors.primary, 2));
        painter.drawPath(shape);
    }
}

void SaturationValueArea::moveTo(double saturation, double value)
{
    const double s = std::clamp(saturation, 0.0, 1.0);
    const double v = std::clamp(value, 0.0, 1.0);
    if (s == m_saturation && v == m_value)
        return;
    m_saturation = s;
    m_value = v;
    update();
    Q_EMIT moved(s, v);
}

void SaturationValueArea::pick(QPointF at)
{
    // The divisor is at least 1, so a widget one pixel wide or high does not divide by zero.
    // Points outside the square, as in a drag that leaves it, are clamped by moveTo.
    moveTo(at.x() / std::max(1, width() - 1), 1.0 - at.y() / std::max(1, height() - 1));
}

void SaturationValueArea::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    pick(event->position());
}

void SaturationValueArea::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        pick(event->position());
}

void SaturationValueArea::keyPressEvent(QKeyEvent* event)
{
    // A hundred steps cross the whole range; a press at the edge is clamped back and emits
    // nothing.
    constexpr double step = 0.01;
    switch (event->key()) {
    case Qt::Key_Left:
        moveTo(m_saturation - step, m_value);
        break;
    case Qt::Key_Right:
        moveTo(m_saturation + step, m_value);
        break;
    case Qt::Key_Up:
        moveTo(m_saturation, m_value + step);
        break;
    case Qt::Key_Down:
        moveTo(m_saturation, m_value - step);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

} // namespace velkor
