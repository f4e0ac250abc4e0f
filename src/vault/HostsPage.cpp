/*
 * Builds the hosts page once and then shows each data snapshot in the same widgets. setData()
 * replaces m_data, and refresh() derives the host order and the counts per group from it, switches
 * the status cards and tells both grids how many cards they have. The grids fill their cards
 * through bind callbacks that read m_data, for hosts by way of m_order, whose entries are
 * positions in m_data.hosts and go stale when that list changes. Clicks on cards and buttons leave
 * through m_actions, while sort option and direction are kept here and lead straight to refresh().
 */
#include "vault/HostsPage.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "vault/CardGrid.h"
#include "vault/GroupCardContent.h"
#include "vault/HostCardContent.h"
#include "vault/PageParts.h"
#include "widgets/AppCard.h"
#include "widgets/ElidedLabel.h"
#include "widgets/GlyphIcon.h"
#include "widgets/IconButton.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/ApplyAppTheme.h"

namespace velkor {

namespace {

constexpr int kCardHeight = 80;
constexpr QColor kErrorRed{0xF4, 0x43, 0x36};

// The loading card's small progress spinner; it turns only while it is shown.
class Spinner final : public QWidget
{
public:
    explicit Spinner(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(16, 16);
        // A step of 6 degrees every 16 ms makes a full turn in 60 ticks, a little under a second.
        m_timer.setInterval(16);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 6) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override { m_timer.start(); }
    void hideEvent(QHideEvent*) override { m_timer.stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppTheme::of(this).colors.primary, 2, Qt::SolidLine, Qt::RoundCap));
        // drawArc() takes sixteenths of a degree and counts counterclockwise, so the negated start
        // angle turns the arc clockwise: at m_angle 6 it starts at -96 and spans 4320, three
        // quarters of a circle. The inset leaves room for the pen, which reaches 1 px beyond the
        // arc's line.
        p.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -m_angle * 16, 270 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

QPushButton* makeAddHostButton(QWidget* parent)
{
    auto* button = new QPushButton(QStringLiteral("Add host"), parent);
    setButtonKind(button, ButtonKind::Filled);
    button->setIcon(AppIcons::icon(AppIcons::addIcon, AppTheme::of(parent).colors.onPrimary));
    return button;
}

// A status card: an AppCard without a tap action around a row.
AppCard* makeStatusCard(QWidget* parent, QHBoxLayout** row)
{
    // The row is handed back through the pointer so that the caller can fill it after the card has
    // been made.
    auto* content = new QWidget;
    *row = new QHBoxLayout(content);
    (*row)->setContentsMargins(12, 12, 12, 12);
    (*row)->setSpacing(12);
    return new AppCard(content, {}, std::nullopt, parent);
}

} // namespace

// The callbacks in actions are called without a check, and calling an empty std::function throws,
// so the caller has to set each of them.
HostsPage::HostsPage(HostsPageActions actions, QWidget* parent)
    : QWidget(parent), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("hostsPage"));
    build();
    // Has to follow build(), whose widgets it uses without null checks. With the default data
    // nothing is loading and both lists are empty, so a new page shows the empty vault card until
    // setData() is called.
    refresh();
}

void HostsPage::build()
{
    const pageParts::Column page = pageParts::makeColumn(this);
    m_scroll = page.scroll;
    QWidget* column = page.content;
    QVBoxLayout* layout = page.layout;

    // Reused for each status card: makeStatusCard() points it at the new card's row, so a card
    // must be filled before the next one is made.
    QHBoxLayout* row = nullptr;
    m_errorCard = makeStatusCard(column, &row);
    // The colour callback ignores the theme it is given, so the error icon keeps the same red in
    // each theme.
    row->addWidget(new GlyphIcon(AppIcons::errorIcon, 22, [](const AppTheme&) { return kErrorRed; }), 0,
                   Qt::AlignTop);
    m_errorText = new ElidedLabel(6);
    row->addWidget(m_errorText, 1);
    layout->addWidget(m_errorCard);

    m_loadingCard = makeStatusCard(column, &row);
    row->addWidget(new Spinner(nullptr));
    auto* loading = new QLabel(QStringLiteral("Loading vault…"));
    loading->setTextFormat(Qt::PlainText);
    row->addWidget(loading, 1);
    layout->addWidget(m_loadingCard);

    m_emptyCard = makeStatusCard(column, &row);
    row->addWidget(new GlyphIcon(AppIcons::hostsIcon, 28), 0, Qt::AlignTop);
    auto* emptyText = new QVBoxLayout;
    emptyText->setSpacing(6);
    emptyText->addWidget(pageParts::makeTitle(QStringLiteral("No hosts yet"), nullptr, 1.1));
    auto* emptyLine =
        new QLabel(QStringLiteral("Add your first host to start connecting via SSH, SFTP, RDP, or Docker."));
    emptyLine->setTextFormat(Qt::PlainText);
    emptyLine->setWordWrap(true);
    setTextRole(emptyLine, TextRole::Muted);
    emptyText->addWidget(emptyLine);
    QPushButton* emptyAdd = makeAddHostButton(column);
    emptyText->addWidget(emptyAdd, 0, Qt::AlignLeft);
    row->addLayout(emptyText, 1);
    layout->addWidget(m_emptyCard);
    connect(emptyAdd, &QPushButton::clicked, this, [this] { m_actions.createHost(); });

    auto* newGroup = new IconButton(AppIcons::addIcon, QStringLiteral("New group"), column);
    pageParts::addHeader(page, QStringLiteral("Groups"))->addWidget(newGroup);
    connect(newGroup, &QToolButton::clicked, this, [this] { m_actions.createGroup(); });

    m_groupGrid = new CardGrid(
        {{1500, 6}, {1100, 4}, {520, 3}, {0, 1}}, kCardHeight,
        [this](QWidget* parent) {
            // Menu actions arrive as strings, and one that matches neither branch does nothing.
            // The group is passed in with the action, so the handler needs no index into m_data.
            auto* content = new GroupCardContent([this](const HostGroup& group, const QString& action) {
                if (action == QLatin1String("edit"))
                    m_actions.renameGroup(group);
                else if (action == QLatin1String("delete"))
                    m_actions.deleteGroup(group);
            });
            // The tap asks the content for its group at the time of the press. A group captured
            // here would be wrong once the card is bound to another index.
            return new AppCard(
                content, [this, content] { m_actions.selectGroup(content->group().id()); }, std::nullopt,
                parent);
        },
        [this](QWidget* card, qsizetype index) {
            const HostGroup& group = m_data.groups.at(index);
            // The unchecked casts rely on the factory above returning an AppCard around a
            // GroupCardContent; change both together. A group without an entry in m_counts gets 0.
            static_cast<GroupCardContent*>(static_cast<AppCard*>(card)->child())
                ->bind(group, m_counts.value(group.id()), m_data.selectedGroupId == group.id());
        },
        column);
    m_groupGrid->setObjectName(QStringLiteral("groupGrid"));
    layout->addWidget(m_groupGrid);

    QHBoxLayout* hostsHeader = pageParts::addHeader(page, QStringLiteral("Hosts"), &m_hostsTitle);
    m_sortButton = new QToolButton(column);
    m_sortButton->setObjectName(QStringLiteral("sortMenu"));
    m_sortButton->setAccessibleName(QStringLiteral("Sort by"));
    m_sortButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Right-to-left layout puts the icon after the text, where a left-to-right button would have
    // it in front.
    m_sortButton->setLayoutDirection(Qt::RightToLeft);
    m_sortButton->setAutoRaise(true);
    m_sortButton->setPopupMode(QToolButton::InstantPopup);
    // Hides the small arrow Qt draws on a tool button that has a menu.
    m_sortButton->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 4px 6px; }"
                                               " QToolButton::menu-indicator { image: none; width: 0; }"));
    auto* sortMenu = new QMenu(m_sortButton);
    for (HostSortOption option : allHostSortOptions()) {
        QAction* action = sortMenu->addAction(hostSortLabel(option));
        action->setCheckable(true);
        // The option is stored as an int so that applySortControls() can find the action to tick.
        action->setData(static_cast<int>(option));
        // Qt flips a checkable action before it emits triggered, so picking the current option
        // again would untick it. setSortOption() runs even then and sets the tick back.
        connect(action, &QAction::triggered, this, [this, option] { setSortOption(option); });
    }
    m_sortButton->setMenu(sortMenu);
    hostsHeader->addWidget(m_sortButton);
    m_direction = new IconButton(AppIcons::sortAscendingIcon, QStringLiteral("Ascending"), column);
    connect(m_direction, &QToolButton::clicked, this, &HostsPage::toggleDirection);
    hostsHeader->addWidget(m_direction);
    m_allHosts = new QPushButton(QStringLiteral("All hosts"), column);
    setButtonKind(m_allHosts, ButtonKind::Outlined);
    // Only asks for the selection to be cleared. The page goes on showing the group until
    // setData() brings a snapshot without it.
    connect(m_allHosts, &QPushButton::clicked, this, [this] { m_actions.selectGroup(std::nullopt); });
    hostsHeader->addWidget(m_allHosts);
    auto* newHost = new IconButton(AppIcons::addIcon, QStringLiteral("New host"), column);
    connect(newHost, &QToolButton::clicked, this, [this] { m_actions.createHost(); });
    hostsHeader->addWidget(newHost);

    m_hostGrid = new CardGrid(
        {{980, 3}, {640, 2}, {0, 1}}, kCardHeight,
        [this](QWidget* parent) {
            auto* content = new HostCardContent([this](const VaultHost& host, const QString& action) {
                if (action == QLatin1String("edit"))
                    m_actions.editHost(host);
                else if (action == QLatin1String("duplicate"))
                    m_actions.duplicateHost(host);
                else if (action == QLatin1String("delete"))
                    m_actions.deleteHost(host);
            });
            return new AppCard(
                content, [this, content] { m_actions.openSession(content->host()); }, std::nullopt, parent);
        },
        [this](QWidget* card, qsizetype index) {
            // The grid counts in shown order and m_order translates that to a position in the host
            // list: with m_order {2, 0, 1} the first card shows hosts.at(2).
            static_cast<HostCardContent*>(static_cast<AppCard*>(card)->child())
                ->bind(m_data.hosts.at(m_order.at(index)));
        },
        column);
    m_hostGrid->setObjectName(QStringLiteral("hostGrid"));
    layout->addWidget(m_hostGrid);

    m_filterEmptyCard = makeStatusCard(column, &row);
    row->addWidget(new GlyphIcon(AppIcons::hostIcon, 22), 0, Qt::AlignVCenter);
    m_filterEmptyText = new QLabel;
    m_filterEmptyText->setTextFormat(Qt::PlainText);
    row->addWidget(m_filterEmptyText, 1);
    m_showAll = new QPushButton(QStringLiteral("Show all"));
    setButtonKind(m_showAll, ButtonKind::Text);
    row->addWidget(m_showAll);
    QPushButton* filterAdd = makeAddHostButton(column);
    row->addWidget(filterAdd);
    connect(m_showAll, &QPushButton::clicked, this, [this] { m_actions.selectGroup(std::nullopt); });
    connect(filterAdd, &QPushButton::clicked, this, [this] { m_actions.createHost(); });
    layout->addWidget(m_filterEmptyCard);
    layout->addStretch(1);

    m_groupGrid->setScrollArea(m_scroll);
    m_hostGrid->setScrollArea(m_scroll);
    // Comes last because it needs the sort button with its menu and the direction button.
    applySortControls();
}

// Sort option and direction are not part of the data, so the user's choice outlives each new
// snapshot.
void HostsPage::setData(HostsPageData data)
{
    m_data = std::move(data);
    refresh();
}

QList<VaultHost> HostsPage::shownHosts() const
{
    QList<VaultHost> shown;
    shown.reserve(m_order.size());
    for (qsizetype index : m_order)
        shown.append(m_data.hosts.at(index));
    return shown;
}

void HostsPage::refresh()
{
    const std::optional<HostGroup> selected = findGroup(m_data.groups, m_data.selectedGroupId);
    // Order and counts are worked out before the grids get their new sizes below, because the bind
    // callbacks read both.
    m_order = shownHostOrder(m_data.hosts, m_data.selectedGroupId, m_sort, m_ascending);
    m_counts = hostCountsByGroup(m_data.hosts);

    // A message of nothing but blanks counts as no error. The test trims, but the text is shown as
    // it came.
    const bool hasError = m_data.hostsLoadError && !m_data.hostsLoadError->trimmed().isEmpty();
    m_errorText->setText(hasError ? *m_data.hostsLoadError : QString());
    m_errorCard->setVisible(hasError);
    m_loadingCard->setVisible(m_data.hostsLoading);
    m_emptyCard->setVisible(!m_data.hostsLoading && m_data.groups.isEmpty() && m_data.hosts.isEmpty());

    m_hostsTitle->setText(selected ? QStringLiteral("Hosts • ") + selected->name() : QStringLiteral("Hosts"));
    m_allHosts->setVisible(selected.has_value());

    // Hosts exist but none is shown, for example five hosts and an empty m_order. It never appears
    // together with the empty vault card, which needs the host list itself to be empty.
    const bool filterEmpty = !m_data.hostsLoading && !m_data.hosts.isEmpty() && m_order.isEmpty();
    m_filterEmptyCard->setVisible(filterEmpty);
    m_filterEmptyText->setText(selected ? QStringLiteral("No hosts in this group yet.")
                                        : QStringLiteral("No hosts match the current filter."));
    m_showAll->setVisible(selected.has_value());

    m_groupGrid->setCount(m_data.groups.size());
    m_hostGrid->setCount(m_order.size());
    // Runs on each refresh made during loading, which includes a change of sort option or
    // direction.
    if (m_data.hostsLoading) {
        m_groupGrid->warmUp();
        m_hostGrid->warmUp();
    }
}

void HostsPage::setSortOption(HostSortOption option)
{
    m_sort = option;
    applySortControls();
    refresh();
}

void HostsPage::toggleDirection()
{
    m_ascending = !m_ascending;
    applySortControls();
    refresh();
}

// The null test covers a palette change that arrives before build() has made the sort button.
void HostsPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The sort button's icon is a pixmap in the theme's colour: draw it again for a new theme.
    if (event->type() == QEvent::PaletteChange && m_sortButton)
        applySortControls();
}

void HostsPage::applySortControls()
{
    m_sortButton->setText(hostSortLabel(m_sort));
    m_sortButton->setIcon(AppIcons::icon(AppIcons::sortIcon, AppTheme::of(this).iconColor()));
    // The actions are in no QActionGroup, so this loop is what keeps the ticks exclusive.
    // setChecked() does not emit triggered, so it cannot lead back into setSortOption().
    for (QAction* action : m_sortButton->menu()->actions())
        action->setChecked(action->data().toInt() == static_cast<int>(m_sort));
    // Icon, tooltip and accessible name all tell the direction in force, not the one a press would
    // switch to.
    m_direction->setAppIcon(m_ascending ? AppIcons::sortAscendingIcon : AppIcons::sortDescendingIcon);
    const QString tip = m_ascending ? QStringLiteral("Ascending") : QStringLiteral("Descending");
    m_direction->setToolTip(tip);
    m_direction->setAccessibleName(tip);
}

} // namespace velkor
