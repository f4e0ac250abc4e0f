#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QWidget>

#include "core/model/HostGroup.h"
#include "core/model/VaultHost.h"
#include "vault/HostOrder.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace velkor {

class AppCard;
class CardGrid;
class ElidedLabel;
class IconButton;

// The lists and flags the hosts page shows; the home state's snapshots.
struct HostsPageData
{
    QList<HostGroup> groups;
    QList<VaultHost> hosts;
    bool hostsLoading = false;
    std::optional<QString> hostsLoadError;
    std::optional<QString> selectedGroupId;
};

// The home state's operations the page calls; it changes nothing itself.
struct HostsPageActions
{
    std::function<void(const std::optional<QString>& groupId)> selectGroup;
    std::function<void(const VaultHost&)> openSession;
    std::function<void()> createGroup;
    std::function<void(const HostGroup&)> renameGroup;
    std::function<void(const HostGroup&)> deleteGroup;
    std::function<void()> createHost;
    std::function<void(const VaultHost&)> editHost;
    std::function<void(const VaultHost&)> deleteHost;
    std::function<void(const VaultHost&)> duplicateHost;
};

// The vault's groups as a grid of cards, then the hosts of the selected group (or all hosts),
// sorted by the user's choice, with status cards for loading, a load error and an empty vault.
// Both grids build cards only for the rows in view.
class HostsPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HostsPage)

public:
    explicit HostsPage(HostsPageActions actions, QWidget* parent = nullptr);

    void setData(HostsPageData data);
    const HostsPageData& data() const { return m_data; }

    HostSortOption sortOption() const { return m_sort; }
    bool ascending() const { return m_ascending; }
    // The hosts shown, in shown order.
    QList<VaultHost> shownHosts() const;

    CardGrid* groupGrid() const { return m_groupGrid; }
    CardGrid* hostGrid() const { return m_hostGrid; }
    QScrollArea* scrollArea() const { return m_scroll; }
    AppCard* errorCard() const { return m_errorCard; }
    ElidedLabel* errorText() const { return m_errorText; }
    AppCard* loadingCard() const { return m_loadingCard; }
    AppCard* emptyVaultCard() const { return m_emptyCard; }
    AppCard* filterEmptyCard() const { return m_filterEmptyCard; }
    QLabel* hostsTitle() const { return m_hostsTitle; }
    QLabel* filterEmptyText() const { return m_filterEmptyText; }
    QPushButton* allHostsChip() const { return m_allHosts; }
    QPushButton* showAllButton() const { return m_showAll; }
    QToolButton* sortButton() const { return m_sortButton; }
    IconButton* directionButton() const { return m_direction; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();
    void refresh();
    void setSortOption(HostSortOption option);
    void toggleDirection();
    void applySortControls();

    HostsPageActions m_actions;
    HostsPageData m_data;
    HostSortOption m_sort = HostSortOption::Alphabetical;
    bool m_ascending = true;
    QList<qsizetype> m_order;
    QHash<QString, int> m_counts;

    QScrollArea* m_scroll = nullptr;
    AppCard* m_errorCard = nullptr;
    ElidedLabel* m_errorText = nullptr;
    AppCard* m_loadingCard = nullptr;
    AppCard* m_emptyCard = nullptr;
    CardGrid* m_groupGrid = nullptr;
    QLabel* m_hostsTitle = nullptr;
    QToolButton* m_sortButton = nullptr;
    IconButton* m_direction = nullptr;
    QPushButton* m_allHosts = nullptr;
    CardGrid* m_hostGrid = nullptr;
    AppCard* m_filterEmptyCard = nullptr;
    QLabel* m_filterEmptyText = nullptr;
    QPushButton* m_showAll = nullptr;
};

} // namespace velkor
