#pragma once

#include <functional>

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include "widgets/PlainLabel.h"
#include "widgets/theme/ApplyAppTheme.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

namespace velkor {

class SwitchButton;

class FlowLayout;

// A push button of the given look.
QPushButton* settingsButton(const QString& text, ButtonKind kind, QWidget* parent);
// A widget holding a wrapping row (12 px apart).
QWidget* wrappingRow(QWidget* parent, FlowLayout** layout);

// A titled slider with its value label: "Font size" over a slider of whole steps.
class SettingsSlider final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsSlider)

public:
    // Positions run from minimum to maximum in steps of step.
    SettingsSlider(const QString& title, int minimum, int maximum, int step, QWidget* parent = nullptr);

    // Puts the handle at the value clamped to the range and shows the label as given.
    void setValue(double value, const QString& valueLabel);
    int value() const;
    QSlider* slider() const { return m_slider; }
    QLabel* valueLabel() const { return m_value; }

Q_SIGNALS:
    // The user moved the handle (never when setValue runs).
    void moved(int value);

private:
    QSlider* m_slider = nullptr;
    QLabel* m_value = nullptr;
    int m_minimum;
    int m_step;
};

// A drop-down with its label above and an optional helper text below; each choice carries a value.
class SettingsDropDown final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsDropDown)

public:
    SettingsDropDown(const QString& label, const QString& helper = {}, QWidget* parent = nullptr);

    void addChoice(const QString& shown, const QVariant& value);
    // Selects the choice of that value; none selected when no choice has it.
    void setCurrentValue(const QVariant& value);
    QVariant currentValue() const;
    QComboBox* comboBox() const { return m_combo; }

Q_SIGNALS:
    // The user chose a choice (never when setCurrentValue runs).
    void chosen(const QVariant& value);

private:
    QComboBox* m_combo = nullptr;
};

// A switch row: a title, an optional subtitle and the switch at the right.
class SettingsSwitchRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsSwitchRow)

public:
    SettingsSwitchRow(const QString& title, const QString& subtitle = {}, QWidget* parent = nullptr);

    void setOn(bool on);
    SwitchButton* toggle() const { return m_switch; }

Q_SIGNALS:
    void toggled(bool on);

private:
    SwitchButton* m_switch = nullptr;
};

} // namespace velkor
