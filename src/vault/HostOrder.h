#pragma once

#include <optional>

#include <QHash>
#include <QList>
#include <QString>

#include "core/model/HostGroup.h"
#include "core/model/VaultHost.h"

namespace velkor {

// How the hosts page sorts its hosts; not stored.
enum class HostSortOption
{
    Alphabetical, // "Name"
    Address,      // "Address"
    Popularity,   // "Popularity"
};

QList<HostSortOption> allHostSortOptions();
QString hostSortLabel(HostSortOption option);

// The first group with that id; none when the id is none or no group has it.
std::optional<HostGroup> findGroup(const QList<HostGroup>& groups, const std::optional<QString>& id);

// The indexes into hosts of the hosts the page shows, in shown order: all of them without a
// selected group id, else those whose groupId is that id (whether or not such a group exists),
// sorted by the option. Titles and addresses compare lower-cased, by code units.
QList<qsizetype> shownHostOrder(const QList<VaultHost>& hosts, const std::optional<QString>& selectedGroupId,
                                HostSortOption option, bool ascending);

// How many hosts each group id has, whatever the filter.
QHash<QString, int> hostCountsByGroup(const QList<VaultHost>& hosts);

// "host:port", then " • " and the trimmed subtitle when there is one.
QString hostAddressLine(const VaultHost& host);

} // namespace velkor
