#pragma once

#include <QWidget>

#include "settings/SettingsActions.h"
#include "settings/SettingsValues.h"

class QTabWidget;

namespace velkor {

class AdvancedSettingsTab;
class AppearanceSettingsTab;
class GeneralSettingsTab;
class TerminalSettingsTab;

// The Settings section: four tabs that show the values they are given and change them only
// through the actions. Shown again, it opens on General.
class SettingsPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsPage)

public:
    explicit SettingsPage(SettingsActions actions, QWidget* parent = nullptr);

    void setValues(const SettingsValues& values);
    const SettingsValues& values() const { return m_values; }

    QTabWidget* tabs() const { return m_tabs; }
    GeneralSettingsTab* generalTab() const { return m_general; }
    AppearanceSettingsTab* appearanceTab() const { return m_appearance; }
    TerminalSettingsTab* terminalTab() const { return m_terminal; }
    AdvancedSettingsTab* advancedTab() const { return m_advanced; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    SettingsActions m_actions;
    SettingsValues m_values;
    QTabWidget* m_tabs = nullptr;
    GeneralSettingsTab* m_general = nullptr;
    AppearanceSettingsTab* m_appearance = nullptr;
    TerminalSettingsTab* m_terminal = nullptr;
    AdvancedSettingsTab* m_advanced = nullptr;
};

} // namespace velkor
