#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>

class QLabel;

namespace velkor {

class GradientSlider;
class SaturationValueArea;

// A colour picker 300 px wide: a saturation/value square as tall as it is wide, a hue slider, an
// alpha slider and the colour's values in RGB, HSV and HSL. Every move by the user is reported.
class ColorPicker final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ColorPicker)

public:
    static constexpr int pickerWidth = 300;

    explicit ColorPicker(QColor initial, QWidget* parent = nullptr);

    QColor color() const;
    // Shows the colour without reporting it.
    void setColor(const QColor& color);

    // The value lines shown for a colour: "RGB …", "HSV …", "HSL …".
    static QStringList valueLines(const QColor& color);

    SaturationValueArea* area() const { return m_area; }
    GradientSlider* hueSlider() const { return m_hue; }
    GradientSlider* alphaSlider() const { return m_alpha; }
    QStringList shownValueLines() const;

Q_SIGNALS:
    void colorChanged(const QColor& color);

private:
    void showColor();
    void report();

    double m_hueDegrees = 0;
    double m_saturation = 0;
    double m_value = 0;
    int m_alphaValue = 255;
    SaturationValueArea* m_area = nullptr;
    GradientSlider* m_hue = nullptr;
    GradientSlider* m_alpha = nullptr;
    QList<QLabel*> m_lines;
};

} // namespace velkor
