#pragma once

#include <QWidget>

#include "settings/FontFileSection.h"
#include "settings/SettingsActions.h"
#include "settings/SettingsValues.h"

class QLabel;
class QPushButton;

namespace velkor {

class AppThemePicker;
class CustomAppThemeEditor;
class SettingsSection;
class SettingsSlider;
class SettingsTabColumn;

// The app theme style, the custom theme of the two custom styles, the app font and its size.
class AppearanceSettingsTab final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppearanceSettingsTab)

public:
    AppearanceSettingsTab(const SettingsActions& actions, QWidget* parent = nullptr);

    void setValues(const SettingsValues& values);

    AppThemePicker* picker() const { return m_picker; }
    // The "Custom theme" section and its editor, while a custom style is chosen.
    SettingsSection* customSection() const { return m_customSection; }
    CustomAppThemeEditor* customEditor() const { return m_customEditor; }
    QLabel* fontLine() const { return m_font->fontLine(); }
    QLabel* fontProblemLine() const { return m_font->problemLine(); }
    QPushButton* chooseFontButton() const { return m_font->chooseFontButton(); }
    QPushButton* defaultFontButton() const { return m_font->defaultFontButton(); }
    SettingsSlider* fontSize() const { return m_font->fontSize(); }

    QCoro::Task<void> pickAppFontFile() { return m_font->pickFontFile(); }

private:
    const SettingsActions& m_actions;
    SettingsTabColumn* m_column = nullptr;
    AppThemePicker* m_picker = nullptr;
    SettingsSection* m_customSection = nullptr;
    CustomAppThemeEditor* m_customEditor = nullptr;
    AppThemeStyle m_customStyle = AppThemeStyle::CustomDark;
    FontFileSection* m_font = nullptr;
};

// "Using: <path>" or the default text, for the font and editor lines.
QString usingLine(const QString& path, const QString& whenEmpty);

} // namespace velkor
