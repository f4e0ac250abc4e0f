/*
 * Declares the terminal tab, which is filled by setValues and sends the user's changes out through
 * the actions. The accessors expose the inner controls, with those for the font forwarded to the
 * font section.
 */
#pragma once

#include <QWidget>

#include "settings/FontFileSection.h"
#include "settings/SettingsActions.h"
#include "settings/SettingsValues.h"

class QLabel;
class QPushButton;

namespace velkor {

class SettingsDropDown;
class SettingsSlider;
class SettingsSwitchRow;
class TerminalThemeEditor;

// The terminal colour preset, the terminal font and its size, the smart-terminal options and the
// colour editor.
class TerminalSettingsTab final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminalSettingsTab)

public:
    TerminalSettingsTab(const SettingsActions& actions, QWidget* parent = nullptr);

    // Can be called again at any time after construction and overwrites what the controls show.
    void setValues(const SettingsValues& values);

    SettingsDropDown* themePreset() const { return m_preset; }
    QLabel* fontLine() const { return m_font->fontLine(); }
    QLabel* fontProblemLine() const { return m_font->problemLine(); }
    QPushButton* chooseFontButton() const { return m_font->chooseFontButton(); }
    QPushButton* defaultFontButton() const { return m_font->defaultFontButton(); }
    SettingsSlider* fontSize() const { return m_font->fontSize(); }
    SettingsSwitchRow* smartAutocomplete() const { return m_smart; }
    SettingsSlider* suggestionDelay() const { return m_delay; }
    SettingsDropDown* acceptKey() const { return m_acceptKey; }
    TerminalThemeEditor* themeEditor() const { return m_themeEditor; }

    // Hands on the font section's task, so a caller can await the end of the pick.
    QCoro::Task<void> pickTerminalFontFile() { return m_font->pickFontFile(); }

private:
    // A reference, not a copy: the object passed in must outlive the tab's use of it, so a
    // temporary will not do. SettingsPage passes its own member.
    const SettingsActions& m_actions;
    // This and the pointers below do not own their widgets; the Qt parent tree deletes them.
    SettingsDropDown* m_preset = nullptr;
    FontFileSection* m_font = nullptr;
    SettingsSwitchRow* m_smart = nullptr;
    SettingsSlider* m_delay = nullptr;
    SettingsDropDown* m_acceptKey = nullptr;
    TerminalThemeEditor* m_themeEditor = nullptr;
};

} // namespace velkor
