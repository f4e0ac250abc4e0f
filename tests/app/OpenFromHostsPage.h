#pragma once

#include <QCoreApplication>
#include <QTest>

#include "app/HomePage.h"
#include "app/Sidebar.h"
#include "app/SidebarItem.h"
#include "sessions/WorkspaceState.h"
#include "support/TestSupport.h"
#include "vault/CardGrid.h"
#include "vault/HostsPage.h"

namespace velkor::test {

// A session opened as a user opens one: the Hosts section (unless it is shown already), then a
// click on the host's card. Null when the card is not there or no session came of the click.
inline WorkspaceState::SessionPtr openFromHostsPage(HomePage& home, WorkspaceState& workspace,
                                                    const VaultHost& h, bool hostsShown = false)
{
    const qsizetype before = workspace.sessions().size();
    if (!hostsShown)
        QTest::mouseClick(home.sidebar()->item(SidebarSection::Hosts), Qt::LeftButton);
    auto* page = home.findChild<HostsPage*>();
    if (!page || !waitUntil([&] { return page->isVisible(); }))
        return nullptr;
    QCoreApplication::processEvents();
    qsizetype row = -1;
    for (qsizetype i = 0; i < page->shownHosts().size(); ++i) {
        if (page->shownHosts().at(i).id() == h.id())
            row = i;
    }
    QWidget* card = row >= 0 ? page->hostGrid()->cardFor(row) : nullptr;
    if (!card)
        return nullptr;
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(30, 40));
    if (!waitUntil([&] { return workspace.sessions().size() > before; }))
        return nullptr;
    return workspace.sessions().last();
}

} // namespace velkor::test
