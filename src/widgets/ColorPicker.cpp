/*
 * Keeps one colour as hue, saturation, value and alpha, and shows it in a square, two sliders and
 * three text lines. A move in a control stores its part of the colour and calls report, which
 * refreshes the display through showColor and then emits colorChanged. setColor fills the same
 * fields but stops at showColor. Holding the parts separately, not as RGB, lets the hue survive
 * while the user drags through black or grey.
 */
#include "widgets/ColorPicker.h"

#include <algorithm>
#include <cmath>

#include <QLabel>
#include <QVBoxLayout>

#include "widgets/GradientSlider.h"
#include "widgets/SaturationValueArea.h"
#include "widgets/theme/ApplyAppTheme.h"

namespace velkor {

namespace {

QString percent(double fraction)
{
    // Rounds to the nearest whole percent: 0.126 becomes 13%.
    return QString::number(std::lround(fraction * 100)) + QLatin1Char('%');
}

QString degrees(int hue)
{
    // QColor gives -1 as the hue of a grey, which is shown as 0.
    return QString::number(std::max(0, hue)) + QChar(0x00B0);
}

} // namespace

ColorPicker::ColorPicker(QColor initial, QWidget* parent) : QWidget(parent)
{
    setFixedWidth(pickerWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    m_area = new SaturationValueArea(this);
    m_area->setFixedSize(pickerWidth, pickerWidth);
    m_area->setAccessibleName(QStringLiteral("Saturation and value"));
    layout->addWidget(m_area);

    m_hue = new GradientSlider(359, this);
    m_hue->setAccessibleName(QStringLiteral("Hue"));
    QList<QColor> hues;
    // Seven stops, 60 degrees apart. The last one, 360, wraps to 0 because fromHsv takes hues up
    // to 359, so the strip begins and ends in red.
    for (int h = 0; h <= 360; h += 60)
        hues.append(QColor::fromHsv(h % 360, 255, 255));
    m_hue->setStops(hues);
    layout->addWidget(m_hue);

    m_alpha = new GradientSlider(255, this);
    m_alpha->setAccessibleName(QStringLiteral("Alpha"));
    m_alpha->setCheckered(true);
    layout->addWidget(m_alpha);

    for (int i = 0; i < 3; ++i) {
        auto* line = new QLabel(this);
        line->setTextFormat(Qt::PlainText);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        setTextRole(line, TextRole::Muted);
        m_lines.append(line);
        layout->addWidget(line);
    }

    connect(m_area, &SaturationValueArea::moved, this, [this](double s, double v) {
        m_saturation = s;
        m_value = v;
        report();
    });
    connect(m_hue, &GradientSlider::moved, this, [this](int hue) {
        m_hueDegrees = hue;
        report();
    });
    connect(m_alpha, &GradientSlider::moved, this, [this](int alpha) {
        m_alphaValue = alpha;
        report();
    });
    // This comes last because showColor uses the square, both sliders and the text lines.
    setColor(initial);
}

QColor ColorPicker::color() const
{
    // fromHsvF wants fractions from 0 to 1: a hue of 180 degrees goes in as 0.5, an alpha of 255
    // as 1.0.
    return QColor::fromHsvF(float(m_hueDegrees / 360.0), float(m_saturation), float(m_value),
                            float(m_alphaValue / 255.0))
        .toRgb();
}

void ColorPicker::setColor(const QColor& color)
{
    // The hue comes back as a fraction of the circle, negative for a grey. A fraction of 0.999
    // gives 359.64 degrees and is held to 359, the number the hue slider is built with.
    const QColor hsv = color.toHsv();
    // A grey has no hue of its own; the slider keeps the one it had.
    if (hsv.hsvHueF() >= 0)
        m_hueDegrees = std::clamp(double(hsv.hsvHueF()) * 360.0, 0.0, 359.0);
    m_saturation = hsv.hsvSaturationF();
    m_value = hsv.valueF();
    m_alphaValue = color.alpha();
    showColor();
}

void ColorPicker::showColor()
{
    m_area->setHue(m_hueDegrees);
    m_area->setPoint(m_saturation, m_value);
    m_hue->setValue(int(std::lround(m_hueDegrees)));
    m_alpha->setValue(m_alphaValue);
    // The alpha strip runs from the current colour fully clear to the same colour fully opaque, so
    // it must be rebuilt whenever hue, saturation or value changes.
    QColor opaque = color();
    opaque.setAlpha(255);
    QColor clear = opaque;
    clear.setAlpha(0);
    m_alpha->setStops({clear, opaque});
    const QStringList lines = valueLines(color());
    for (qsizetype i = 0; i < m_lines.size() && i < lines.size(); ++i)
        m_lines.at(i)->setText(lines.at(i));
}

void ColorPicker::report()
{
    // The display is refreshed before the signal, so a listener that reads shownValueLines already
    // gets the new text.
    showColor();
    Q_EMIT colorChanged(color());
}

QStringList ColorPicker::valueLines(const QColor& color)
{
    const QColor rgb = color.toRgb();
    const QColor hsv = color.toHsv();
    const QColor hsl = color.toHsl();
    const QString alpha = QStringLiteral(", A ") + percent(rgb.alphaF());
    // Half-transparent red (alpha 128) gives "RGB 255, 0, 0, A 50%  #FF0000", "HSV 0°, 100%, 100%"
    // and "HSL 0°, 100%, 50%". Alpha appears in the first line alone, and the hex form leaves it
    // out.
    return {QStringLiteral("RGB %1, %2, %3").arg(rgb.red()).arg(rgb.green()).arg(rgb.blue()) + alpha +
                QStringLiteral("  ") + rgb.name(QColor::HexRgb).toUpper(),
            QStringLiteral("HSV ") + degrees(hsv.hsvHue()) + QStringLiteral(", ") +
                percent(hsv.hsvSaturationF()) + QStringLiteral(", ") + percent(hsv.valueF()),
            QStringLiteral("HSL ") + degrees(hsl.hslHue()) + QStringLiteral(", ") +
                percent(hsl.hslSaturationF()) + QStringLiteral(", ") + percent(hsl.lightnessF())};
}

QStringList ColorPicker::shownValueLines() const
{
    QStringList lines;
    for (const QLabel* line : m_lines)
        lines.append(line->text());
    return lines;
}

} // namespace velkor
