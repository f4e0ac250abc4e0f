/*
 * Puts the four settings tabs under one header and hands each new set of values to all of them.
 * Changes do not pass through here: the tabs are given m_actions to call directly, and the page
 * shows the outcome when setValues is next called.
 */
#include "settings/SettingsPage.h"

#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

#include "settings/AdvancedSettingsTab.h"
#include "settings/AppearanceSettingsTab.h"
#include "settings/GeneralSettingsTab.h"
#include "settings/TerminalSettingsTab.h"
#include "widgets/PageHeader.h"

namespace velkor {

SettingsPage::SettingsPage(SettingsActions actions, QWidget* parent)
    : QWidget(parent), m_actions(std::move(actions))
{
    m_tabs = new QTabWidget(this);
    m_tabs->setDocumentMode(true);
    m_general = new GeneralSettingsTab(m_actions);
    m_appearance = new AppearanceSettingsTab(m_actions);
    m_terminal = new TerminalSettingsTab(m_actions);
    m_advanced = new AdvancedSettingsTab(m_actions);
    m_tabs->addTab(m_general, QStringLiteral("General"));
    m_tabs->addTab(m_appearance, QStringLiteral("Appearance"));
    m_tabs->addTab(m_terminal, QStringLiteral("Terminal"));
    m_tabs->addTab(m_advanced, QStringLiteral("Advanced"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(pageContentMargins());
    layout->setSpacing(12);
    layout->addLayout(makePageHeader(QStringLiteral("Settings"), this));
    layout->addWidget(m_tabs);
    // Comes last because setValues uses all four tab pointers; it fills the tabs with the defaults
    // until the owner supplies real values.
    setValues(m_values);
}

void SettingsPage::setValues(const SettingsValues& values)
{
    m_values = values;
    m_general->setValues(values);
    m_appearance->setValues(values);
    m_terminal->setValues(values);
    m_advanced->setValues(values);
}

void SettingsPage::showEvent(QShowEvent* event)
{
    // Spontaneous show events come from the window system, such as a minimised window being
    // restored, and leave the user's current tab alone.
    if (!event->spontaneous())
        m_tabs->setCurrentIndex(0);
    QWidget::showEvent(event);
}

} // namespace velkor
