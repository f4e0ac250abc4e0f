#pragma once

#include <functional>

#include <QString>
#include <QWidget>
#include <qcorotask.h>

#include "settings/SettingsActions.h"

class QLabel;
class QPushButton;

namespace velkor {

class SettingsSlider;

// The body of a font section (the app's or the terminal's): the file in use, "Choose…" and
// "Use system default", and the size slider. The setters are read from the actions when used.
class FontFileSection final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FontFileSection)

public:
    using FontSetter = std::function<void(QString)> SettingsActions::*;
    using SizeSetter = std::function<void(double)> SettingsActions::*;

    FontFileSection(const SettingsActions& actions, FontSetter setFont, SizeSetter setSize,
                    QString dialogTitle, QWidget* parent = nullptr);

    // The problem, when not empty, says why the picked file is not in use.
    void setValues(const QString& fontPath, double fontSize, const QString& problem = QString());
    // Asks for a font file and uses it.
    QCoro::Task<void> pickFontFile();

    QLabel* fontLine() const { return m_fontLine; }
    QLabel* problemLine() const { return m_problemLine; }
    QPushButton* chooseFontButton() const { return m_chooseFont; }
    QPushButton* defaultFontButton() const { return m_defaultFont; }
    SettingsSlider* fontSize() const { return m_fontSize; }

private:
    const SettingsActions& m_actions;
    FontSetter m_setFont;
    SizeSetter m_setSize;
    QString m_dialogTitle;
    QLabel* m_fontLine = nullptr;
    QLabel* m_problemLine = nullptr;
    QPushButton* m_chooseFont = nullptr;
    QPushButton* m_defaultFont = nullptr;
    SettingsSlider* m_fontSize = nullptr;
};

} // namespace velkor
