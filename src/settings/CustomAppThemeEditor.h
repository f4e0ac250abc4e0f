#pragma once

#include <functional>

#include <QWidget>
#include <qcorotask.h>

#include "core/theme/CustomAppTheme.h"

class QLineEdit;
class QPushButton;

namespace velkor {

class ColorSwatch;
class FileDialogs;
class SettingsSlider;

// Edits one custom app theme: seed and accent colours as hex text, the font family and the
// roundedness, and its export to and import from a theme file. It keeps no theme of its own: each
// valid edit goes out whole through onChanged, and setTheme shows what comes back.
class CustomAppThemeEditor final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CustomAppThemeEditor)

public:
    CustomAppThemeEditor(const CustomAppTheme& theme, std::function<void(CustomAppTheme)> onChanged,
                         FileDialogs* fileDialogs, QWidget* parent = nullptr);

    // A field whose value changed is brought in line; one that did not keeps what the user typed.
    void setTheme(const CustomAppTheme& theme);
    void setOnChanged(std::function<void(CustomAppTheme)> onChanged) { m_onChanged = std::move(onChanged); }
    const CustomAppTheme& theme() const { return m_theme; }

    QLineEdit* seedField() const { return m_seed; }
    QLineEdit* accentField() const { return m_accent; }
    QLineEdit* fontField() const { return m_font; }
    ColorSwatch* seedSwatch() const { return m_seedSwatch; }
    ColorSwatch* accentSwatch() const { return m_accentSwatch; }
    SettingsSlider* roundedness() const { return m_roundedness; }
    QPushButton* importButton() const { return m_import; }
    QPushButton* exportButton() const { return m_export; }

    QCoro::Task<void> exportCustomAppTheme();
    QCoro::Task<void> importCustomAppTheme();

private:
    void report(const CustomAppTheme& theme);
    void showTheme();

    CustomAppTheme m_theme;
    std::function<void(CustomAppTheme)> m_onChanged;
    FileDialogs* m_fileDialogs;
    QLineEdit* m_seed = nullptr;
    QLineEdit* m_accent = nullptr;
    QLineEdit* m_font = nullptr;
    ColorSwatch* m_seedSwatch = nullptr;
    ColorSwatch* m_accentSwatch = nullptr;
    SettingsSlider* m_roundedness = nullptr;
    QPushButton* m_import = nullptr;
    QPushButton* m_export = nullptr;
};

} // namespace velkor
