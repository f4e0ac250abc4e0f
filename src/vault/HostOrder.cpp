/*
 * Works out what a page of hosts shows: the sort choices and their labels, the filtered and sorted
 * order, the count per group and the address line. The functions keep no state and leave their
 * input lists unchanged. The order is given as indexes into the caller's list, so it is valid only
 * as long as that list does not change.
 */
#include "vault/HostOrder.h"

#include <algorithm>

namespace velkor {

QList<HostSortOption> allHostSortOptions()
{
    return {HostSortOption::Alphabetical, HostSortOption::Address, HostSortOption::Popularity};
}

QString hostSortLabel(HostSortOption option)
{
    switch (option) {
    case HostSortOption::Alphabetical:
        return QStringLiteral("Name");
    case HostSortOption::Address:
        return QStringLiteral("Address");
    case HostSortOption::Popularity:
        return QStringLiteral("Popularity");
    }
    // Reached only by a value outside the enumerators; it gives an empty label.
    return {};
}

std::optional<HostGroup> findGroup(const QList<HostGroup>& groups, const std::optional<QString>& id)
{
    if (!id)
        return std::nullopt;
    for (const HostGroup& group : groups) {
        if (group.id() == *id)
            return group;
    }
    return std::nullopt;
}

QList<qsizetype> shownHostOrder(const QList<VaultHost>& hosts, const std::optional<QString>& selectedGroupId,
                                HostSortOption option, bool ascending)
{
    struct Row
    {
        QString text;
        qint64 number = 0;
        qsizetype index = 0;
    };
    std::vector<Row> rows;
    rows.reserve(static_cast<size_t>(hosts.size()));
    for (qsizetype i = 0; i < hosts.size(); ++i) {
        const VaultHost& host = hosts.at(i);
        // A host without a group never equals a selected id, so it is left out too.
        if (selectedGroupId && host.groupId() != selectedGroupId)
            continue;
        // Keys are made once per host, not once per comparison: 10,000 hosts sort in milliseconds.
        Row row{{}, 0, i};
        if (option == HostSortOption::Alphabetical)
            row.text = host.title().toLower();
        else if (option == HostSortOption::Address)
            row.text = host.host().toLower();
        else
            row.number = host.popularity();
        rows.push_back(std::move(row));
    }
    const auto less = [option](const Row& a, const Row& b) {
        if (option == HostSortOption::Popularity)
            return a.number < b.number;
        return QStringView(a.text).compare(QStringView(b.text), Qt::CaseSensitive) < 0;
    };
    // Descending swaps the arguments instead of reversing the result, so hosts with equal keys
    // keep their list order in both directions. Popularities 5, 9, 5 at indexes 0, 1, 2 give 0, 2,
    // 1 ascending and 1, 0, 2 descending.
    if (ascending)
        std::stable_sort(rows.begin(), rows.end(), less);
    else
        std::stable_sort(rows.begin(), rows.end(),
                         [&less](const Row& a, const Row& b) { return less(b, a); });
    QList<qsizetype> order;
    order.reserve(static_cast<qsizetype>(rows.size()));
    for (const Row& row : rows)
        order.append(row.index);
    return order;
}

// A group without hosts has no entry, so look it up with value(), which then gives 0.
QHash<QString, int> hostCountsByGroup(const QList<VaultHost>& hosts)
{
    QHash<QString, int> counts;
    for (const VaultHost& host : hosts) {
        if (host.groupId())
            ++counts[*host.groupId()];
    }
    return counts;
}

QString hostAddressLine(const VaultHost& host)
{
    QString line = hostPortText(host.host(), host.port());
    const QString subtitle = host.subtitle().trimmed();
    if (!subtitle.isEmpty())
        line += QStringLiteral(" • ") + subtitle;
    return line;
}

} // namespace velkor
