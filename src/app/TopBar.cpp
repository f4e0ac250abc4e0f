/*
 * Builds the strip of tabs, status dot and search button and ties it to the home state and the
 * tunnel service. A click on a tab only asks the navigation to switch; the home state's change
 * signal then leads to showTab(), which sets both tabs from the current one. A switch made
 * elsewhere takes the same way back, so the tabs follow it too.
 */
#include "app/TopBar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QToolButton>

#include "app/AppTunnelStatusDot.h"
#include "app/HomePageState.h"
#include "app/Logo.h"
#include "app/TopBarTab.h"
#include "tunnel/AppTunnelService.h"
#include "widgets/AppIcons.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/ApplyAppTheme.h"

namespace velkor {

TopBar::TopBar(HomePageState& state, AppTunnelService& appTunnel, QWidget* parent)
    : QWidget(parent), m_state(state)
{
    setFixedHeight(barHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 16, 8);
    row->setSpacing(4);

    m_hostsTab = new TopBarTab(QStringLiteral("Hosts"), this);
    m_hostsTab->setIconFactory([] { return QIcon(logoPixmap(TopBarTab::iconPx)); });
    m_workspaceTab = new TopBarTab(QStringLiteral("Workspace"), this);
    // The factory reads the colour at each call, because the tab calls it again after a theme
    // change. The logo's factory above uses no theme colour.
    m_workspaceTab->setIconFactory(
        [this] { return AppIcons::icon(AppIcons::workspaceIcon, AppTheme::of(this).iconColor()); });
    row->addWidget(m_hostsTab);
    row->addWidget(m_workspaceTab);
    // Takes the spare width and so pushes the dot and the search button to the right edge.
    row->addStretch(1);

    m_dot = new AppTunnelStatusDot(this);
    // The signal connected below tells only of later changes, so the present status is set by hand
    // first.
    m_dot->setStatus(appTunnel.status());
    row->addWidget(m_dot);
    row->addSpacing(8);

    m_search = new QToolButton(this);
    m_search->setToolTip(QStringLiteral("Search (Ctrl+K)"));
    m_search->setAutoRaise(true);
    m_search->setIconSize(QSize(20, 20));
    m_search->setFixedSize(36, 36);
    m_search->setCursor(Qt::PointingHandCursor);
    setButtonKind(m_search, ButtonKind::Icon);
    row->addWidget(m_search);

    connect(m_hostsTab, &QAbstractButton::clicked, this,
            [this] { m_state.navigation().selectTab(HomeTab::Hosts); });
    connect(m_workspaceTab, &QAbstractButton::clicked, this,
            [this] { m_state.navigation().selectTab(HomeTab::Workspace); });
    connect(m_search, &QToolButton::clicked, this, [this] { m_state.openCommandPalette(); });
    connect(&m_state, &HomePageState::shellChanged, this, &TopBar::showTab);
    connect(&appTunnel, &AppTunnelService::statusChanged, m_dot, &AppTunnelStatusDot::setStatus);
    // Shows the current tab and the search icon now, without waiting for the first signal or theme
    // event.
    showTab();
    restyle();
}

void TopBar::showTab()
{
    // A clicked tab checks itself but does not uncheck the other. Setting both here keeps exactly
    // the current one checked.
    m_hostsTab->setChecked(m_state.navigation().currentTab() == HomeTab::Hosts);
    m_workspaceTab->setChecked(m_state.navigation().currentTab() == HomeTab::Workspace);
}

void TopBar::restyle()
{
    m_search->setIcon(AppIcons::icon(AppIcons::searchIcon, AppTheme::of(this).iconColor()));
}

void TopBar::changeEvent(QEvent* event)
{
    // Only the search icon is renewed here; the tabs renew their own icons.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        restyle();
    QWidget::changeEvent(event);
}

} // namespace velkor
