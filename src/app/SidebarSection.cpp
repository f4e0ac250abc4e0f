/*
 * Keeps the label and icon of each section in one table, from which the list of sections and both
 * lookups are answered.
 */
#include "app/SidebarSection.h"

#include <array>

namespace velkor {
namespace {

struct SectionInfo
{
    SidebarSection section;
    const char* label;
    AppIcon icon;
};

// The order must be that of the enum, because info() uses the enum value as the index: Sync has
// the value 3 and is the entry at index 3. A new section needs its row at the same position and a
// larger array size.
constexpr std::array<SectionInfo, 8> kSections{{
    {SidebarSection::Hosts, "Hosts", AppIcons::hostsIcon},
    {SidebarSection::Keychain, "Keychain", AppIcons::keychainIcon},
    {SidebarSection::Vpn, "App Tunnel", AppIcons::appTunnelIcon},
    {SidebarSection::Sync, "Sync", AppIcons::syncIcon},
    {SidebarSection::Snippets, "Snippets", AppIcons::snippetsIcon},
    {SidebarSection::Macros, "Macros", AppIcons::macrosIcon},
    {SidebarSection::Logs, "Logs", AppIcons::logsIcon},
    {SidebarSection::Settings, "Settings", AppIcons::settingsIcon},
}};

const SectionInfo& info(SidebarSection section)
{
    return kSections[std::size_t(section)];
}

} // namespace

QList<SidebarSection> allSidebarSections()
{
    QList<SidebarSection> all;
    for (const SectionInfo& s : kSections)
        all.append(s.section);
    return all;
}

QString sidebarSectionLabel(SidebarSection section)
{
    return QString::fromLatin1(info(section).label);
}

// The reference points into the constant table, so it stays valid for the whole run.
const AppIcon& sidebarIconGlyph(SidebarSection section)
{
    return info(section).icon;
}

} // namespace velkor
