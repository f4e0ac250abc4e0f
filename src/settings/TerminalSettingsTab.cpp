/*
 * Builds the terminal tab as four cards in a scrolling column and ties their controls to the
 * settings actions. A change by the user calls an action, and setValues puts the stored state into
 * the controls. The actions called here are tested first, so one that was not bound leaves its
 * control without effect.
 */
#include "settings/TerminalSettingsTab.h"

#include <algorithm>
#include <cmath>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/GuardedRun.h"
#include "core/theme/TerminalThemePreset.h"
#include "platform/FileDialogs.h"
#include "settings/AppearanceSettingsTab.h"
#include "settings/SettingsControls.h"
#include "settings/SettingsSection.h"
#include "settings/SettingsTabColumn.h"
#include "settings/TerminalThemeEditor.h"
#include "widgets/FlowLayout.h"

namespace velkor {

TerminalSettingsTab::TerminalSettingsTab(const SettingsActions& actions, QWidget* parent)
    : QWidget(parent), m_actions(actions)
{
    auto* column = new SettingsTabColumn(this);

    m_preset = new SettingsDropDown(QStringLiteral("Terminal theme"));
    // The preset's id is the value of the choice, and setValues selects by the same id text.
    for (const TerminalThemePreset& preset : terminalThemePresets())
        m_preset->addChoice(preset.nameText(), preset.idText());
    connect(m_preset, &SettingsDropDown::chosen, this, [this](const QVariant& id) {
        if (m_actions.selectTerminalThemePreset)
            m_actions.selectTerminalThemePreset(id.toString());
    });
    column->addSection(new SettingsSection(QStringLiteral("Terminal"), m_preset));

    // The two member pointers name the callbacks in SettingsActions that this font section is to
    // use.
    m_font =
        new FontFileSection(actions, &SettingsActions::setTerminalFont, &SettingsActions::setTerminalFontSize,
                            QStringLiteral("Select terminal font file"));
    column->addSection(new SettingsSection(QStringLiteral("Terminal Font"), m_font));

    auto* smart = new QWidget;
    auto* smartLayout = new QVBoxLayout(smart);
    smartLayout->setContentsMargins(0, 0, 0, 0);
    smartLayout->setSpacing(12);
    m_smart =
        new SettingsSwitchRow(QStringLiteral("Smart Autocomplete"),
                              QStringLiteral("Automatically suggest common commands while typing."), smart);
    // Twenty positions, from 50 to 1000 ms. setValues clamps to the same limits, so the two places
    // must change together.
    m_delay = new SettingsSlider(QStringLiteral("Suggestion Delay (ms)"), 50, 1000, 50, smart);
    m_acceptKey = new SettingsDropDown(QStringLiteral("Accept suggestion with"), QString(), smart);
    // The second text is the stored value and has to match what autocompleteAcceptKey holds; a
    // stored value that none of the four choices has leaves the drop-down empty.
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
    // A slider tracks by default, so this can run repeatedly during a drag and not just on
    // release.
    connect(m_delay, &SettingsSlider::moved, this, [this](int ms) {
        if (m_actions.setSmartAutocompleteDelay)
            m_actions.setSmartAutocompleteDelay(ms);
    });
    connect(m_acceptKey, &SettingsDropDown::chosen, this, [this](const QVariant& key) {
        if (m_actions.setSmartAutocompleteAcceptKey)
            m_actions.setSmartAutocompleteAcceptKey(key.toString());
    });
    column->addSection(new SettingsSection(QStringLiteral("Smart Terminal"), smart));

    // Starts from a default scheme until setValues brings the stored one. The callback gets the
    // whole scheme, not only the colour that changed.
    m_themeEditor = new TerminalThemeEditor(TerminalColorScheme{}, [this](TerminalColorScheme scheme) {
        if (m_actions.setTerminalColorScheme)
            m_actions.setTerminalColorScheme(std::move(scheme));
    });
    column->addSection(new SettingsSection(QStringLiteral("Terminal Theme Editor"), m_themeEditor));
    column->finish();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(column);
}

void TerminalSettingsTab::setValues(const SettingsValues& values)
{
    // Selects by the id of the preset the lookup returns, not by the stored id itself, so the
    // lookup decides what is shown for an id it does not know.
    m_preset->setCurrentValue(terminalThemePresetById(values.terminalThemeId).idText());
    m_font->setValues(values.terminalFontPath, values.terminalFontSize, values.terminalFontProblem);
    m_smart->setOn(values.smartTerminalEnabled);
    // Only the handle is clamped; the label tells the stored number. A stored 1200 puts the handle
    // at 1000 beside "1200ms", and nothing is written back, since setValue emits no moved signal.
    m_delay->setValue(std::clamp(values.autocompleteDelayMs, 50, 1000),
                      QString::number(values.autocompleteDelayMs) + QStringLiteral("ms"));
    // The delay and the accept key are disabled while smart autocomplete is off, but still show
    // their stored values.
    m_delay->setEnabled(values.smartTerminalEnabled);
    m_acceptKey->setCurrentValue(values.autocompleteAcceptKey);
    m_acceptKey->setEnabled(values.smartTerminalEnabled);
    m_themeEditor->setScheme(values.terminalColorScheme);
}

} // namespace velkor
