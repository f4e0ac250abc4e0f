/*
 * Builds the appearance page from a theme picker and a font section, and adds a custom theme
 * editor only while one of the two custom styles is chosen. Choices leave through SettingsActions;
 * the page follows when setValues is called with the new values. That call updates the picker,
 * then creates, refreshes or removes the editor, and last updates the font section.
 */
#include "settings/AppearanceSettingsTab.h"

#include <algorithm>
#include <cmath>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/GuardedRun.h"
#include "platform/FileDialogs.h"
#include "settings/AppThemePicker.h"
#include "settings/CustomAppThemeEditor.h"
#include "settings/SettingsControls.h"
#include "settings/SettingsSection.h"
#include "settings/SettingsTabColumn.h"
#include "widgets/FlowLayout.h"

namespace velkor {

QString usingLine(const QString& path, const QString& whenEmpty)
{
    // A path made only of spaces counts as empty; otherwise the trimmed path is shown, so " a.ttf
    // " gives "Using: a.ttf".
    const QString trimmed = path.trimmed();
    return trimmed.isEmpty() ? whenEmpty : QStringLiteral("Using: ") + trimmed;
}

AppearanceSettingsTab::AppearanceSettingsTab(const SettingsActions& actions, QWidget* parent)
    : QWidget(parent), m_actions(actions)
{
    m_column = new SettingsTabColumn(this);
    m_picker = new AppThemePicker([this](AppThemeStyle style) {
        if (m_actions.setAppThemeStyle)
            m_actions.setAppThemeStyle(style);
    });
    m_column->addSection(new SettingsSection(QStringLiteral("Appearance"), m_picker));

    // The pointers to members tell the shared font section which actions to use, here those of the
    // app font and its size.
    m_font = new FontFileSection(actions, &SettingsActions::setAppFont, &SettingsActions::setAppFontSize,
                                 QStringLiteral("Select font file"));
    m_column->addSection(new SettingsSection(QStringLiteral("Font"), m_font));
    m_column->finish();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_column);
}

void AppearanceSettingsTab::setValues(const SettingsValues& values)
{
    m_picker->setState(values.appThemeStyle, values.customDarkTheme, values.customLightTheme);

    const bool custom = isCustomStyle(values.appThemeStyle);
    if (!custom && m_customSection) {
        // The editor's texts go with it; the next custom choice starts afresh.
        m_customSection->hide();
        // Leaving the parent takes the section out of the column at once, while deleteLater keeps
        // the object alive until control is back in the event loop, so a call that began inside
        // the editor can still return through it. Both pointers are cleared because they also tell
        // whether the editor exists.
        m_customSection->setParent(nullptr);
        m_customSection->deleteLater();
        m_customSection = nullptr;
        m_customEditor = nullptr;
    }
    if (custom) {
        const CustomAppTheme& theme = values.appThemeStyle == AppThemeStyle::CustomDark
                                          ? values.customDarkTheme
                                          : values.customLightTheme;
        m_customStyle = values.appThemeStyle;
        // Only a newly created editor receives this callback. It reads m_customStyle when a change
        // arrives instead of capturing the style, so the same editor writes to the right setter
        // after a switch between the custom dark and custom light styles.
        auto onChanged = [this](CustomAppTheme changed) {
            const auto& setter = m_customStyle == AppThemeStyle::CustomDark ? m_actions.setCustomDarkTheme
                                                                            : m_actions.setCustomLightTheme;
            if (setter)
                setter(std::move(changed));
        };
        if (!m_customSection) {
            m_customEditor = new CustomAppThemeEditor(theme, onChanged, m_actions.fileDialogs);
            m_customSection = new SettingsSection(QStringLiteral("Custom theme"), m_customEditor);
            // Counted from zero, position 1 lies between the appearance and font sections.
            m_column->insertSection(1, m_customSection);
        } else {
            // An existing editor is kept and given the new colours, so it is not rebuilt on each
            // setValues.
            m_customEditor->setTheme(theme);
        }
    }

    m_font->setValues(values.appFontPath, values.appFontSize, values.appFontProblem);
}

} // namespace velkor
