#include "settings/AppearanceSettingsTab.h"

#include <algorithm>
#include <cmath>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/logs/GuardedRun.h"
#include "platform/FileDialogs.h"
#include "settings/AppThemePicker.h"
#include "settings/CustomAppThemeEditor.h"
#include "widgets/FlowLayout.h"
#include "settings/SettingsControls.h"
#include "settings/SettingsSection.h"
#include "settings/SettingsTabColumn.h"

namespace velkor {

QString usingLine(const QString& path, const QString& whenEmpty)
{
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

    auto* font = new QWidget;
    auto* fontLayout = new QVBoxLayout(font);
    fontLayout->setContentsMargins(0, 0, 0, 0);
    fontLayout->setSpacing(10);
    m_fontLine = plainLabel(QString(), font);
    fontLayout->addWidget(m_fontLine);
    FlowLayout* buttons = nullptr;
    fontLayout->addWidget(wrappingRow(font, &buttons));
    m_chooseFont = settingsButton(QStringLiteral("Choose…"), ButtonKind::Filled, font);
    m_defaultFont = settingsButton(QStringLiteral("Use system default"), ButtonKind::Outlined, font);
    buttons->addWidget(m_chooseFont);
    buttons->addWidget(m_defaultFont);
    m_fontSize = new SettingsSlider(QStringLiteral("Font size"), 12, 24, 1, font);
    fontLayout->addWidget(m_fontSize);
    connect(m_chooseFont, &QPushButton::clicked, this, [this] { spawn(pickAppFontFile()); });
    connect(m_defaultFont, &QPushButton::clicked, this, [this] {
        if (m_actions.setAppFont)
            m_actions.setAppFont(QString());
    });
    connect(m_fontSize, &SettingsSlider::moved, this, [this](int size) {
        if (m_actions.setAppFontSize)
            m_actions.setAppFontSize(double(size));
    });
    m_column->addSection(new SettingsSection(QStringLiteral("Font"), font));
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
        m_customSection->setParent(nullptr);
        m_customSection->deleteLater();
        m_customSection = nullptr;
        m_customEditor = nullptr;
    }
    if (custom) {
        const CustomAppTheme& theme =
            values.appThemeStyle == AppThemeStyle::CustomDark ? values.customDarkTheme : values.customLightTheme;
        m_customStyle = values.appThemeStyle;
        auto onChanged = [this](CustomAppTheme changed) {
            const auto& setter =
                m_customStyle == AppThemeStyle::CustomDark ? m_actions.setCustomDarkTheme : m_actions.setCustomLightTheme;
            if (setter)
                setter(std::move(changed));
        };
        if (!m_customSection) {
            m_customEditor = new CustomAppThemeEditor(theme, onChanged, m_actions.fileDialogs);
            m_customSection = new SettingsSection(QStringLiteral("Custom theme"), m_customEditor);
            m_column->insertSection(1, m_customSection);
        } else {
            m_customEditor->setTheme(theme);
        }
    }

    m_fontLine->setText(usingLine(values.appFontPath, QStringLiteral("Using system default font.")));
    m_defaultFont->setEnabled(!values.appFontPath.trimmed().isEmpty());
    m_fontSize->setValue(std::clamp(values.appFontSize, 12.0, 24.0), QString::number(std::lround(values.appFontSize)));
}

QCoro::Task<void> AppearanceSettingsTab::pickAppFontFile()
{
    if (!m_actions.fileDialogs)
        co_return;
    const QPointer<AppearanceSettingsTab> self(this);
    FileDialogs::Request request{.title = QStringLiteral("Select font file"),
                                 .extensions = {QStringLiteral("ttf"), QStringLiteral("otf")}};
    const std::optional<QString> path = co_await m_actions.fileDialogs->openFile(this, std::move(request));
    if (!self || !path || path->trimmed().isEmpty())
        co_return;
    if (m_actions.setAppFont)
        m_actions.setAppFont(*path);
}

} // namespace velkor
