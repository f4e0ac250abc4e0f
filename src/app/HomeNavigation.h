#pragma once

#include <functional>

#include "app/HomeTab.h"
#include "app/SidebarSection.h"

namespace velkor {

// The home state's navigation: the section the sidebar shows, the top bar's tab, the sidebar's
// collapse and whether the palette is open. Changes go through the home state's update batch for
// the shell, so they reach the pages with whatever else the batch changed.
class HomeNavigation final
{
public:
    // Runs a change inside the owner's update for the shell.
    using Batch = std::function<void(const std::function<void()>& change)>;

    explicit HomeNavigation(Batch batch);

    SidebarSection selectedSection() const { return m_selectedSection; }
    HomeTab currentTab() const { return m_currentTab; }
    bool sidebarCollapsed() const { return m_sidebarCollapsed; }
    bool paletteOpen() const { return m_paletteOpen; }

    // Shows the section on the "Hosts" tab.
    void selectSection(SidebarSection section);
    // Nothing happens when the tab already shows.
    void selectTab(HomeTab tab);
    void setSidebarCollapsed(bool collapsed);
    // Signed out: the Sync page gives way to Hosts.
    void leaveSync();
    // The palette's launcher tells while its dialog is open (a plain assignment; nothing redraws).
    void setPaletteOpen(bool open) { m_paletteOpen = open; }

private:
    Batch m_batch;
    SidebarSection m_selectedSection = SidebarSection::Hosts;
    HomeTab m_currentTab = HomeTab::Hosts;
    bool m_sidebarCollapsed = false;
    bool m_paletteOpen = false;
};

} // namespace velkor
