#pragma once

#include <QHash>
#include <QWidget>

#include "app/SidebarSection.h"

class QScrollArea;
class QStackedWidget;

namespace velkor {

class AppTunnelService;
class HomePageState;
class Sidebar;
class TopBar;

// The main window's content: the sidebar on the left; to its right the top bar above the two tabs
// (the selected section's page, and the workspace). It keeps no data: everything it shows comes
// from the home state. Below 800 x 600 the content keeps that size and scrolls.
class HomePage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HomePage)

public:
    static constexpr int minimumContentWidth = 800;
    static constexpr int minimumContentHeight = 600;

    HomePage(HomePageState& state, AppTunnelService& appTunnel, QWidget* parent = nullptr);
    ~HomePage() override;

    Sidebar* sidebar() const { return m_sidebar; }
    TopBar* topBar() const { return m_topBar; }
    QScrollArea* scrollArea() const { return m_scroll; }
    QWidget* content() const { return m_content; }
    // Tab 0 holds the section pages, tab 1 the workspace.
    QStackedWidget* tabArea() const { return m_tabs; }
    // The page of the section, once it has been shown.
    QWidget* sectionPage(SidebarSection section) const { return m_pages.value(section); }
    // Made when the workspace tab is first shown (or asked for): the Hosts tab comes first.
    QWidget* workspaceView();

    // The user's app font size as a scale of the text: size / 14, kept within 0.8 .. 2.0.
    static double textScale(double appFontSize);

private:
    void showSection();
    void showTab();
    void applyFont();

    HomePageState& m_state;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    Sidebar* m_sidebar = nullptr;
    TopBar* m_topBar = nullptr;
    QStackedWidget* m_tabs = nullptr;
    QStackedWidget* m_sections = nullptr;
    QWidget* m_workspace = nullptr;
    QHash<SidebarSection, QWidget*> m_pages;
};

} // namespace velkor
