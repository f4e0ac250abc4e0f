#include "settings/TerminalSettingsTab.h"

#include <algorithm>
#include <cmath>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/logs/GuardedRun.h"
#include "platform/FileDialogs.h"
#include "core/theme/TerminalThemePreset.h"
#include "settings/AppearanceSettingsTab.h"
#include "widgets/FlowLayout.h"
#include "settings/SettingsControls.h"
#include "settings/SettingsSection.h"
#include "settings/SettingsTabColumn.h"

namespace velkor {

TerminalSettingsTab::TerminalSettingsTab(const SettingsActions& actions, QWidget* parent)
    : QWidget(parent), m_actions(actions)
{
    auto* column = new SettingsTabColumn(this);

    m_preset = new SettingsDropDown(QStringLiteral("Terminal theme"));
    for (const TerminalThemePreset& preset : terminalThemePresets())
        m_preset->addChoice(preset.nameText(), preset.idText());
    connect(m_preset, &SettingsDropDown::chosen, this, [this](const QVariant& id) {
        if (m_actions.selectTerminalThemePreset)
            m_actions.selectTerminalThemePreset(id.toString());
    });
    column->addSection(new SettingsSection(QStringLiteral("Terminal"), m_preset));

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
    connect(m_chooseFont, &QPushButton::clicked, this, [this] { spawn(pickTerminalFontFile()); });
    connect(m_defaultFont, &QPushButton::clicked, this, [this] {
        if (m_actions.setTerminalFont)
            m_actions.setTerminalFont(QString());
    });
    connect(m_fontSize, &SettingsSlider::moved, this, [this](int size) {
        if (m_actions.setTerminalFontSize)
            m_actions.setTerminalFontSize(double(size));
    });
    column->addSection(new SettingsSection(QStringLiteral("Terminal Font"), font));

    auto* smart = new QWidget;
    auto* smartLayout = new QVBoxLayout(smart);
    smartLayout->setContentsMargins(0, 0, 0, 0);
    smartLayout->setSpacing(12);
    m_smart = new SettingsSwitchRow(QStringLiteral("Smart Autocomplete"),
                                    QStringLiteral("Automatically suggest common commands while typing."), smart);
    m_delay = new SettingsSlider(QStringLiteral("Suggestion Delay (ms)"), 50, 1000, 50, smart);
    m_acceptKey = new SettingsDropDown(QStringLiteral("Accept suggestion with"), QString(), smart);
    m_acceptKey->addChoice(QStringLiteral("Right Arrow"), QStringLiteral("ArrowRight"));
    m_acceptKey->addChoice(QStringLiteral("Tab"), QStringLiteral("Tab"));
    m_acceptKey->addChoice(QStringLiteral("Enter"), QStringLiteral("Enter"));
    m_acceptKey->addChoice(QStringLiteral("Space"), QStringLiteral("Space"));
    smartLayout->addWidget(m_smart);
    smartLayout->addWidget(m_delay);
    smartLayout->addWidget(m_acceptKey);
    connect(m_smart, &SettingsSwitchRow::toggled, this, [this](bool on) {
        if (m_actions.setSmartTerminalEnabled)
            m_actions.setSmartTerminalEnabled(on);
    });
    connect(m_delay, &SettingsSlider::moved, this, [this](int ms) {
        if (m_actions.setSmartAutocompleteDelay)
            m_actions.setSmartAutocompleteDelay(ms);
    });
    connect(m_acceptKey, &SettingsDropDown::chosen, this, [this](const QVariant& key) {
        if (m_actions.setSmartAutocompleteAcceptKey)
            m_actions.setSmartAutocompleteAcceptKey(key.toString());
    });
    column->addSection(new SettingsSection(QStringLiteral("Smart Terminal"), smart));
    // TODO(#9): the "Terminal Theme Editor" section joins here once the sessions' colour editor exists.
    column->finish();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(column);
}

void TerminalSettingsTab::setValues(const SettingsValues& values)
{
    m_preset->setCurrentValue(terminalThemePresetById(values.terminalThemeId).idText());
    m_fontLine->setText(usingLine(values.terminalFontPath, QStringLiteral("Using system default font.")));
    m_defaultFont->setEnabled(!values.terminalFontPath.trimmed().isEmpty());
    m_fontSize->setValue(std::clamp(values.terminalFontSize, 12.0, 24.0),
                         QString::number(std::lround(values.terminalFontSize)));
    m_smart->setOn(values.smartTerminalEnabled);
    m_delay->setValue(std::clamp(values.autocompleteDelayMs, 50, 1000),
                      QString::number(values.autocompleteDelayMs) + QStringLiteral("ms"));
    m_delay->setEnabled(values.smartTerminalEnabled);
    m_acceptKey->setCurrentValue(values.autocompleteAcceptKey);
    m_acceptKey->setEnabled(values.smartTerminalEnabled);
}

QCoro::Task<void> TerminalSettingsTab::pickTerminalFontFile()
{
    if (!m_actions.fileDialogs)
        co_return;
    const QPointer<TerminalSettingsTab> self(this);
    FileDialogs::Request request{.title = QStringLiteral("Select terminal font file"),
                                 .extensions = {QStringLiteral("ttf"), QStringLiteral("otf")}};
    const std::optional<QString> path = co_await m_actions.fileDialogs->openFile(this, std::move(request));
    if (!self || !path || path->trimmed().isEmpty())
        co_return;
    if (m_actions.setTerminalFont)
        m_actions.setTerminalFont(*path);
}

} // namespace velkor
