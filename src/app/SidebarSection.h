#pragma once

#include <QList>
#include <QString>

#include "widgets/AppIcons.h"

namespace velkor {

// The pages the sidebar offers, in its order.
enum class SidebarSection
{
    Hosts,
    Keychain,
    Vpn,
    Sync,
    Snippets,
    Macros,
    Logs,
    Settings,
};

QList<SidebarSection> allSidebarSections();
// "Hosts", "Keychain", "App Tunnel", ...
QString sidebarSectionLabel(SidebarSection section);
// The section's icon; the command palette and the pages use the same ones.
const AppIcon& sidebarIconGlyph(SidebarSection section);

} // namespace velkor
