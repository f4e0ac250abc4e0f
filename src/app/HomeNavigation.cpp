/*
 * Applies navigation changes through the owner's batch; selectTab and leaveSync skip it when
 * nothing would change.
 */
#include "app/HomeNavigation.h"

namespace velkor {

HomeNavigation::HomeNavigation(Batch batch) : m_batch(std::move(batch)) {}

void HomeNavigation::selectSection(SidebarSection section)
{
    // No early return here: choosing the section already selected still brings back the Hosts tab.
    m_batch([&] {
        m_selectedSection = section;
        m_currentTab = HomeTab::Hosts;
    });
}

void HomeNavigation::selectTab(HomeTab tab)
{
    if (tab == m_currentTab)
        return;
    m_batch([&] { m_currentTab = tab; });
}

void HomeNavigation::setSidebarCollapsed(bool collapsed)
{
    m_batch([&] { m_sidebarCollapsed = collapsed; });
}

void HomeNavigation::leaveSync()
{
    if (m_selectedSection == SidebarSection::Sync)
        m_batch([&] { m_selectedSection = SidebarSection::Hosts; });
}

} // namespace velkor
