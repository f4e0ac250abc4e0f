#pragma once

#include <QPointF>
#include <QWidget>

namespace velkor {

// The square of a colour picker: saturation grows from left to right and value from bottom to top,
// for one hue. Presses and drags of the mouse and the arrow keys pick a point.
class SaturationValueArea final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SaturationValueArea)

public:
    explicit SaturationValueArea(QWidget* parent = nullptr);

    // Hue in degrees (0 to 359); saturation and value from 0 to 1. Never reported.
    void setHue(double degrees);
    void setPoint(double saturation, double value);
    double saturation() const { return m_saturation; }
    double value() const { return m_value; }
    // Where a saturation and value sit inside the widget.
    QPoint positionOf(double saturation, double value) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }
    QSize sizeHint() const override { return {300, 300}; }

Q_SIGNALS:
    void moved(double saturation, double value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void pick(QPointF at);
    void moveTo(double saturation, double value);

    double m_hue = 0;
    double m_saturation = 0;
    double m_value = 0;
};

} // namespace velkor
