#pragma once

#include <QWidget>

#include "settings/SettingsActions.h"
#include "settings/SettingsValues.h"

class QLabel;
class QPushButton;

namespace velkor {

class SettingsDropDown;
class SettingsSlider;
class SettingsSwitchRow;

// The terminal colour preset, the terminal font and its size, and the smart-terminal options.
class TerminalSettingsTab final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminalSettingsTab)

public:
    TerminalSettingsTab(const SettingsActions& actions, QWidget* parent = nullptr);

    void setValues(const SettingsValues& values);

    SettingsDropDown* themePreset() const { return m_preset; }
    QLabel* fontLine() const { return m_fontLine; }
    QPushButton* chooseFontButton() const { return m_chooseFont; }
    QPushButton* defaultFontButton() const { return m_defaultFont; }
    SettingsSlider* fontSize() const { return m_fontSize; }
    SettingsSwitchRow* smartAutocomplete() const { return m_smart; }
    SettingsSlider* suggestionDelay() const { return m_delay; }
    SettingsDropDown* acceptKey() const { return m_acceptKey; }

    QCoro::Task<void> pickTerminalFontFile();

private:
    const SettingsActions& m_actions;
    SettingsDropDown* m_preset = nullptr;
    QLabel* m_fontLine = nullptr;
    QPushButton* m_chooseFont = nullptr;
    QPushButton* m_defaultFont = nullptr;
    SettingsSlider* m_fontSize = nullptr;
    SettingsSwitchRow* m_smart = nullptr;
    SettingsSlider* m_delay = nullptr;
    SettingsDropDown* m_acceptKey = nullptr;
};

} // namespace velkor
