/*
 * Builds the small controls that settings tabs are put together from: a button, a wrapping row,
 * and labelled wrappers around a slider, a combo box and a switch. Values go in through setters
 * that block the inner widget's signals, and changes made by the user come out as the wrapper's
 * own signal. Showing a stored value through these setters is therefore not reported back as a
 * change.
 */
#include "settings/SettingsControls.h"

#include <algorithm>
#include <cmath>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "widgets/FlowLayout.h"
#include "widgets/SwitchButton.h"

namespace velkor {

QPushButton* settingsButton(const QString& text, ButtonKind kind, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    setButtonKind(button, kind);
    // Inside a dialog Qt makes push buttons auto-default, so Enter could click one of them; this
    // turns that off.
    button->setAutoDefault(false);
    return button;
}

QWidget* wrappingRow(QWidget* parent, FlowLayout** layout)
{
    auto* row = new QWidget(parent);
    *layout = new FlowLayout(12, 12, row);
    return row;
}

SettingsSlider::SettingsSlider(const QString& title, int minimum, int maximum, int step, QWidget* parent)
    : QWidget(parent), m_minimum(minimum), m_step(step)
{
    auto* titleLabel = plainLabel(title, this);
    m_slider = new QSlider(Qt::Horizontal, this);
    // The slider counts steps, not values: 50 to 1000 by 50 gives positions 0 to 19. The division
    // drops a remainder, so a maximum that is not a whole number of steps above the minimum cannot
    // be reached, and step must not be 0.
    m_slider->setRange(0, (maximum - minimum) / step);
    m_slider->setPageStep(1);
    m_value = plainLabel(QString(), this, TextRole::Muted);
    m_value->setWordWrap(false);
    // Keeps the slider from changing length as the label's text grows or shrinks within this
    // width.
    m_value->setMinimumWidth(56);
    m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(m_slider, 1);
    row->addWidget(m_value);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(titleLabel);
    layout->addLayout(row);

    // Turns the position back into a value: with minimum 50 and step 50, position 3 is reported as
    // 200.
    connect(m_slider, &QSlider::valueChanged, this,
            [this](int position) { Q_EMIT moved(m_minimum + position * m_step); });
}

void SettingsSlider::setValue(double value, const QString& valueLabel)
{
    const QSignalBlocker blocker(m_slider);
    // Rounds to the nearest step. With minimum 50 and step 50, 120 gives 1.4 and so position 1:
    // value() then returns 100, while the label still shows the caller's text.
    const int position = int(std::lround((value - m_minimum) / m_step));
    m_slider->setValue(std::clamp(position, m_slider->minimum(), m_slider->maximum()));
    m_value->setText(valueLabel);
}

int SettingsSlider::value() const
{
    return m_minimum + m_slider->value() * m_step;
}

SettingsDropDown::SettingsDropDown(const QString& label, const QString& helper, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(plainLabel(label, this, TextRole::Muted));
    m_combo = new QComboBox(this);
    m_combo->setAccessibleName(label);
    layout->addWidget(m_combo);
    if (!helper.isEmpty())
        layout->addWidget(plainLabel(helper, this, TextRole::Muted));
    // Qt emits activated for the user's picks only, even when the current choice is picked again,
    // so chosen can repeat a value.
    connect(m_combo, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { Q_EMIT chosen(m_combo->itemData(index)); });
}

void SettingsDropDown::addChoice(const QString& shown, const QVariant& value)
{
    // Qt makes the first item added to an empty combo box the current one; the blocker hides that
    // change from listeners.
    const QSignalBlocker blocker(m_combo);
    m_combo->addItem(shown, value);
}

void SettingsDropDown::setCurrentValue(const QVariant& value)
{
    const QSignalBlocker blocker(m_combo);
    m_combo->setCurrentIndex(m_combo->findData(value));
}

QVariant SettingsDropDown::currentValue() const
{
    // An invalid QVariant when nothing is selected.
    return m_combo->currentData();
}

SettingsSwitchRow::SettingsSwitchRow(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent)
{
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(plainLabel(title, this));
    if (!subtitle.isEmpty())
        texts->addWidget(plainLabel(subtitle, this, TextRole::Muted));
    m_switch = new SwitchButton(this);
    m_switch->setAccessibleName(title);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(texts, 1);
    layout->addWidget(m_switch, 0, Qt::AlignVCenter);
    connect(m_switch, &SwitchButton::toggled, this, &SettingsSwitchRow::toggled);
}

void SettingsSwitchRow::setOn(bool on)
{
    // Without the blocker the switch's toggled signal would be relayed as if the user had flipped
    // it.
    const QSignalBlocker blocker(m_switch);
    m_switch->setChecked(on);
}

} // namespace velkor
