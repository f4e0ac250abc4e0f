/*
 * Shows transfers on three tabs, each with its own model, list and empty text; the index 0
 * running, 1 completed, 2 failed is shared by tabs, pages and models. setTransfers loads a whole
 * list, while showTransfers applies only the changes logged since its last call and falls back to
 * a full load when it cannot. showBatches hands the rows of whole uploads and downloads to the
 * same models. After an update showPages chooses between list and empty text, and a delegate
 * paints the rows, so no widget exists per transfer.
 */
#include "files/TransfersPanel.h"

#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QVBoxLayout>

#include "files/TransferListModel.h"
#include "widgets/AppIcons.h"

namespace velkor {

namespace {

// The state numbers equal the tab indices, so the constructor uses this for the tab icons too. A
// value other than 0 or 1 gives the failed icon.
AppIcon stateIcon(int state)
{
    return state == 0 ? AppIcons::syncIcon : state == 1 ? AppIcons::checkIcon : AppIcons::failedIcon;
}

// A row: the state's icon, the name (with the percentage while it runs), the status line in the
// muted colour and, while the total is known, a thin bar.
class TransferRowDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The sum must match the offsets in paint(): margin, name, gap, status, gap, bar, margin. With
    // a line height of 16 that is 6+16+2+16+4+3+6 = 53. The bar's space is kept even for rows
    // without one, so rows in the same font are equally high.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        const int line = option.fontMetrics.height();
        return {200, 6 + line + 2 + line + 4 + 3 + 6};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        p->save();
        const QRect r = option.rect.adjusted(12, 0, -12, 0);
        const QPalette& pal = option.palette;
        QColor muted = pal.color(QPalette::Text);
        muted.setAlphaF(0.65);
        const int state = index.data(TransferListModel::StateRole).toInt();
        const QFontMetrics fm = option.fontMetrics;
        const int line = fm.height();
        const QIcon icon = AppIcons::icon(stateIcon(state), pal.color(QPalette::Text));
        icon.paint(p, QRect(r.left(), r.top() + 6, 18, 18));
        const int textLeft = r.left() + 18 + 10;
        const int width = r.right() - textLeft;
        const QString percent = index.data(TransferListModel::PercentRole).toString();
        // The percentage and a gap of 10 are taken off the name's room, so a long name is
        // shortened before it can push the percentage out. With a width of 300 and a percentage 28
        // wide, the name gets 262.
        const int percentWidth = percent.isEmpty() ? 0 : fm.horizontalAdvance(percent) + 10;
        p->setPen(pal.color(QPalette::Text));
        const QString name = fm.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                           std::max(10, width - percentWidth));
        p->drawText(QRect(textLeft, r.top() + 6, width, line), Qt::AlignLeft | Qt::AlignVCenter, name);
        if (!percent.isEmpty()) {
            p->setPen(muted);
            // Placed right after the name as drawn, not at the right edge, hence measured on the
            // shortened text.
            p->drawText(QRect(textLeft + fm.horizontalAdvance(name) + 10, r.top() + 6, percentWidth, line),
                        Qt::AlignLeft | Qt::AlignVCenter, percent);
        }
        p->setPen(muted);
        p->drawText(
            QRect(textLeft, r.top() + 6 + line + 2, width, line), Qt::AlignLeft | Qt::AlignVCenter,
            fm.elidedText(index.data(TransferListModel::StatusRole).toString(), Qt::ElideRight, width));
        // An invalid value means the fraction is unknown and no bar is drawn. Otherwise the faint
        // track spans the full width and the filled part lies over it: 0.25 of 200 pixels fills
        // 50.
        const QVariant fraction = index.data(TransferListModel::FractionRole);
        if (fraction.isValid()) {
            const QRect bar(textLeft, r.top() + 6 + 2 * line + 6, width, 3);
            QColor track = pal.color(QPalette::Text);
            track.setAlphaF(0.15);
            p->fillRect(bar, track);
            p->fillRect(QRect(bar.left(), bar.top(), static_cast<int>(bar.width() * fraction.toDouble()), 3),
                        pal.color(QPalette::Highlight));
        }
        p->restore();
    }
};

} // namespace

TransfersPanel::TransfersPanel(QWidget* parent)
    : QFrame(parent), m_tabs(new QTabBar), m_pages(new QStackedWidget)
{
    setObjectName(QStringLiteral("transfersPanel"));
    setFrameShape(QFrame::StyledPanel);
    setFixedHeight(panelHeight);
    auto* title = new QLabel(QStringLiteral("Transfers"));
    title->setTextFormat(Qt::PlainText);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setContentsMargins(12, 10, 12, 8);
    const QColor text = palette().color(QPalette::Text);
    const char* tips[] = {"Running", "Completed", "Failed"};
    // The order of this loop fixes the meaning of the index everywhere else: a tab, its page, its
    // model and its empty label must be added in the same turn.
    for (int tab = 0; tab < 3; ++tab) {
        m_tabs->addTab(AppIcons::icon(stateIcon(tab), text), QString());
        m_tabs->setTabToolTip(tab, QString::fromLatin1(tips[tab]));
        auto* model = new TransferListModel(this);
        auto* list = new QListView;
        list->setModel(model);
        // A view does not take ownership of its delegate, so the list is given as its parent.
        list->setItemDelegate(new TransferRowDelegate(list));
        list->setFrameShape(QFrame::NoFrame);
        // The rows sit on the panel's own background, not the darker one of input fields.
        list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
        list->viewport()->setAutoFillBackground(false);
        list->setSpacing(2);
        list->setSelectionMode(QAbstractItemView::NoSelection);
        // Lets the view measure one row and reuse the size for the rest, which keeps long lists
        // cheap. It holds only as long as sizeHint does not depend on the row.
        list->setUniformItemSizes(true);
        auto* empty = new QLabel(QStringLiteral("No transfers yet"));
        empty->setTextFormat(Qt::PlainText);
        empty->setAlignment(Qt::AlignCenter);
        QColor muted = text;
        muted.setAlphaF(0.75 * 0.65);
        QPalette pal = empty->palette();
        pal.setColor(QPalette::WindowText, muted);
        empty->setPalette(pal);
        // Page 0 is the empty text and page 1 the list; showPages and emptyText rely on this
        // order.
        auto* page = new QStackedWidget;
        page->addWidget(empty);
        page->addWidget(list);
        m_pages->addWidget(page);
        m_models.append(model);
        m_lists.append(list);
        m_empty.append(empty);
    }
    m_tabs->setExpanding(false);
    m_tabs->setDrawBase(false);
    auto* tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(12, 0, 12, 6);
    tabRow->addWidget(m_tabs);
    tabRow->addStretch(1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(title);
    column->addLayout(tabRow);
    column->addWidget(m_pages, 1);
    connect(m_tabs, &QTabBar::currentChanged, m_pages, &QStackedWidget::setCurrentIndex);
    // Puts each tab on its empty text. It needs the models and pages built above, and it counts as
    // an update, so updateCount() is 1 for a new panel.
    setTransfers({});
}

namespace {

// Must split the events the same way as groupTransfers: setTransfers fills m_tabOf from those
// groups, and showTransfers compares this result with it.
int tabOf(const TransferEvent& e)
{
    return !e.done ? 0 : e.success ? 1 : 2;
}

} // namespace

void TransfersPanel::setTransfers(const QList<TransferEvent>& transfers)
{
    const TransferGroups groups = groupTransfers(transfers);
    const QList<TransferEvent>* lists[] = {&groups.running, &groups.completed, &groups.failed};
    m_tabOf.clear();
    // Forgets the source, so a later showTransfers with a non-zero source starts with a full load.
    // That method sets both fields again after calling this one.
    m_source = 0;
    m_seen = 0;
    for (int tab = 0; tab < 3; ++tab) {
        for (const TransferEvent& e : *lists[tab])
            m_tabOf.insert(e.key, tab);
        m_models[tab]->setEvents(*lists[tab]);
    }
    ++m_updates;
    showPages();
}

void TransfersPanel::showTransfers(quint64 source, const QList<TransferEvent>& transfers,
                                   const QList<qsizetype>& changes)
{
    // Another session's list, or a log shorter than what was already taken in, makes the
    // remembered position meaningless, so everything is loaded anew.
    if (source != m_source || changes.size() < m_seen) {
        setTransfers(transfers);
        m_source = source;
        m_seen = changes.size();
        return;
    }
    if (changes.size() == m_seen)
        return;
    QList<TransferEvent> upserts[3];
    QSet<QString> removed[3];
    QSet<qsizetype> taken;
    // Walks back from the newest change to the first one not yet seen, taking each position once
    // with its current state. For new changes 4, 7, 4 it handles 4, then 7, and skips the older 4.
    // Positions outside the list are passed over.
    for (qsizetype i = changes.size() - 1; i >= m_seen; --i) {
        const qsizetype at = changes[i];
        if (at < 0 || at >= transfers.size() || taken.contains(at))
            continue;
        taken.insert(at);
        const TransferEvent& e = transfers[at];
        const int tab = tabOf(e);
        const auto was = m_tabOf.find(e.key);
        // A new key is only recorded. A known key whose tab differs is also removed from the old
        // tab: an upload that completes goes into removed[0] and upserts[1].
        if (was == m_tabOf.end()) {
            m_tabOf.insert(e.key, tab);
        } else if (*was != tab) {
            removed[*was].insert(e.key);
            *was = tab;
        }
        upserts[tab].append(e);
    }
    m_seen = changes.size();
    for (int tab = 0; tab < 3; ++tab)
        m_models[tab]->applyChanges(std::move(upserts[tab]), removed[tab]);
    ++m_updates;
    showPages();
}

void TransfersPanel::showBatches(const QList<TransferBatch>& batches)
{
    QList<TransferBatch> byTab[3];
    for (const TransferBatch& b : batches)
        byTab[transferBatchTab(b)].append(b);
    // Each tab is given its list even when that is empty, so a batch that has ended is no longer
    // among those handed to the running tab. m_updates is not raised here.
    for (int tab = 0; tab < 3; ++tab)
        m_models[tab]->setBatches(std::move(byTab[tab]));
    showPages();
}

void TransfersPanel::showPages()
{
    for (int tab = 0; tab < 3; ++tab) {
        // The cast holds because the constructor adds nothing but stacked widgets to m_pages, one
        // per tab.
        auto* page = static_cast<QStackedWidget*>(m_pages->widget(tab));
        page->setCurrentIndex(m_models[tab]->rowCount() == 0 ? 0 : 1);
    }
}

QStringList TransfersPanel::shownRows(int tab) const
{
    QStringList rows;
    // value() yields null for a tab out of range, which ends the loop at once and returns an empty
    // list.
    const TransferListModel* model = m_models.value(tab);
    for (int r = 0; model && r < model->rowCount(); ++r) {
        const QModelIndex i = model->index(r);
        rows << i.data().toString() + QLatin1Char('|') + i.data(TransferListModel::PercentRole).toString() +
                    QLatin1Char('|') + i.data(TransferListModel::StatusRole).toString();
    }
    return rows;
}

QString TransfersPanel::emptyText(int tab) const
{
    auto* page = static_cast<QStackedWidget*>(m_pages->widget(tab));
    // A tab out of range has no page, and testing that first keeps m_empty from being indexed with
    // it.
    return page && page->currentIndex() == 0 ? m_empty[tab]->text() : QString();
}

} // namespace velkor
