#pragma once

#include <QWidget>

class QToolButton;

namespace velkor {

class AppTunnelService;
class AppTunnelStatusDot;
class HomePageState;
class TopBarTab;

// The 56 px strip above the page area: the "Hosts" and "Workspace" tabs, the App Tunnel's status
// dot and the search button of the command palette. It keeps nothing: the tab shown lives in the
// home state, the dot follows the App Tunnel service.
class TopBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TopBar)

public:
    static constexpr int barHeight = 56;

    TopBar(HomePageState& state, AppTunnelService& appTunnel, QWidget* parent = nullptr);

    TopBarTab* hostsTab() const { return m_hostsTab; }
    TopBarTab* workspaceTab() const { return m_workspaceTab; }
    AppTunnelStatusDot* statusDot() const { return m_dot; }
    QToolButton* searchButton() const { return m_search; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void showTab();
    void restyle();

    HomePageState& m_state;
    TopBarTab* m_hostsTab = nullptr;
    TopBarTab* m_workspaceTab = nullptr;
    AppTunnelStatusDot* m_dot = nullptr;
    QToolButton* m_search = nullptr;
};

} // namespace velkor
