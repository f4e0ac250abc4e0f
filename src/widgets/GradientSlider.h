#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

namespace velkor {

// A horizontal slider whose track is painted with a gradient (the hue circle, or an alpha ramp
// over a checkerboard). Mouse presses and drags move the handle; the arrow keys step it by one.
class GradientSlider final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GradientSlider)

public:
    static constexpr int trackHeight = 14;

    GradientSlider(int maximum, QWidget* parent = nullptr);

    // The track's colours, spread evenly from left to right.
    void setStops(QList<QColor> stops);
    // Draws a checkerboard under the track, for colours that are not opaque.
    void setCheckered(bool on);
    // Moves the handle without reporting it.
    void setValue(int value);
    int value() const { return m_value; }
    int maximum() const { return m_maximum; }
    // The x position of a value inside the widget, for callers that point at the track.
    int positionOf(int value) const;

    QSize sizeHint() const override { return {300, trackHeight + 8}; }

Q_SIGNALS:
    // A move by the user.
    void moved(int value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QRectF track() const;
    void moveTo(int value);
    void moveToX(double x);

    int m_maximum;
    int m_value = 0;
    QList<QColor> m_stops;
    bool m_checkered = false;
};

} // namespace velkor
