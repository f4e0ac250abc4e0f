/*
 * Feeds one tab's rows to a list view: batches first, then single files by descending key. The
 * view's row is the batch count plus the position in m_events, so changes to file rows add
 * pinned() and data() subtracts it. setEvents() swaps the whole file list, applyChanges() alters
 * it by key, and setBatches() changes only the rows on top. locate() and the merge both depend on
 * m_events staying sorted.
 */
#include "files/TransferListModel.h"

#include <algorithm>
#include <cmath>

#include "widgets/PlainText.h"

namespace velkor {

namespace {

// Row by row while a change touches few rows (the view keeps its place); one pass over the list
// beyond, where single inserts would each move the rows after them.
constexpr qsizetype rowByRowLimit = 32;

// The one order used for searching, sorting and merging here; it must match the sort in
// groupTransfers(), or locate() would miss rows that exist.
bool before(const QString& a, const QString& b)
{
    return a > b;
}

} // namespace

void TransferListModel::setEvents(QList<TransferEvent> events)
{
    // An unchanged row count needs no reset: the rows are redrawn in place, even if other keys now
    // stand in them.
    if (events.size() == m_events.size()) {
        if (events == m_events)
            return;
        m_events = std::move(events);
        if (!m_events.isEmpty())
            Q_EMIT dataChanged(index(pinned()), index(pinned() + static_cast<int>(m_events.size()) - 1));
        return;
    }
    beginResetModel();
    m_events = std::move(events);
    endResetModel();
}

// A binary search: it stops at the first row whose key does not sort before `key`, which is either
// the key's own row or the place to insert it.
std::pair<qsizetype, bool> TransferListModel::locate(const QString& key) const
{
    const auto at =
        std::lower_bound(m_events.cbegin(), m_events.cend(), key,
                         [](const TransferEvent& e, const QString& k) { return before(e.key, k); });
    const qsizetype row = at - m_events.cbegin();
    return {row, at != m_events.cend() && at->key == key};
}

void TransferListModel::applyChanges(QList<TransferEvent> upserts, const QSet<QString>& removed)
{
    if (upserts.isEmpty() && removed.isEmpty())
        return;
    if (upserts.size() + removed.size() <= rowByRowLimit) {
        // Removals go first, so a key that is both removed and upserted ends up present; the merge
        // below gives the same result. Each key is located afresh because earlier changes shift
        // the rows.
        for (const QString& key : removed) {
            const auto [row, found] = locate(key);
            if (!found)
                continue;
            beginRemoveRows({}, pinned() + static_cast<int>(row), pinned() + static_cast<int>(row));
            m_events.removeAt(row);
            endRemoveRows();
        }
        // If a key comes twice, the second report finds the row made by the first and replaces it,
        // so the last one stands.
        for (TransferEvent& e : upserts) {
            const auto [row, found] = locate(e.key);
            if (found) {
                m_events[row] = std::move(e);
                Q_EMIT dataChanged(index(pinned() + static_cast<int>(row)),
                                   index(pinned() + static_cast<int>(row)));
                continue;
            }
            beginInsertRows({}, pinned() + static_cast<int>(row), pinned() + static_cast<int>(row));
            m_events.insert(row, std::move(e));
            endInsertRows();
        }
        return;
    }
    // Many at once: sort only the changed ones and merge them into the list in one pass.
    std::stable_sort(upserts.begin(), upserts.end(),
                     [](const TransferEvent& a, const TransferEvent& b) { return before(a.key, b.key); });
    // Several reports of one key in a single change: the newest (last) stands.
    qsizetype kept = 0;
    // The stable sort left equal keys side by side in arrival order, so all but the last of each
    // run are skipped. Keys c, b, b, a keep c, the second b and a, and `kept` ends at 3.
    for (qsizetype i = 0; i < upserts.size(); ++i) {
        if (i + 1 < upserts.size() && upserts[i + 1].key == upserts[i].key)
            continue;
        if (kept != i)
            upserts[kept] = std::move(upserts[i]);
        ++kept;
    }
    upserts.resize(kept);
    QSet<QString> replaced;
    replaced.reserve(upserts.size());
    for (const TransferEvent& e : upserts)
        replaced.insert(e.key);
    QList<TransferEvent> merged;
    merged.reserve(m_events.size() + upserts.size());
    qsizetype next = 0;
    for (TransferEvent& old : m_events) {
        if (removed.contains(old.key) || replaced.contains(old.key))
            continue;
        // Puts in the upserts that sort ahead of this old row. With old rows d, b and upserts c,
        // a: d goes first, c is placed before b, and a is left for the loop after. Keys never tie
        // here, since replaced rows were skipped above.
        while (next < upserts.size() && !before(old.key, upserts[next].key))
            merged.append(std::move(upserts[next++]));
        merged.append(std::move(old));
    }
    while (next < upserts.size())
        merged.append(std::move(upserts[next++]));
    beginResetModel();
    m_events = std::move(merged);
    endResetModel();
}

void TransferListModel::setBatches(QList<TransferBatch> batches)
{
    if (batches == m_batches)
        return;
    if (batches.size() == m_batches.size()) {
        m_batches = std::move(batches);
        // Equal lists have already returned, so there is at least one batch and the last row is
        // not negative.
        Q_EMIT dataChanged(index(0), index(pinned() - 1));
        return;
    }
    // Batches start and end seldom; the rows below keep their place.
    if (batches.size() > m_batches.size()) {
        // pinned() still gives the old count until m_batches is assigned. Going from 2 batches to
        // 3 announces row 2 as new.
        beginInsertRows({}, pinned(), static_cast<int>(batches.size()) - 1);
        m_batches = std::move(batches);
        endInsertRows();
    } else {
        // The rows announced are the last batch rows, whichever batch really left: from 3 to 2,
        // row 2 goes even if the first batch was dropped. The redraw below then corrects the texts
        // of those that remain.
        beginRemoveRows({}, static_cast<int>(batches.size()), pinned() - 1);
        m_batches = std::move(batches);
        endRemoveRows();
    }
    if (!m_batches.isEmpty())
        Q_EMIT dataChanged(index(0), index(pinned() - 1));
}

int TransferListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : pinned() + static_cast<int>(m_events.size());
}

QVariant TransferListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (index.row() < pinned()) {
        const TransferBatch& b = m_batches[index.row()];
        const std::optional<double> f = transferBatchFraction(b);
        switch (role) {
        case Qt::DisplayRole:
            return visibleText(transferBatchTitle(b));
        case PercentRole:
            // The percentage shows only while the batch runs and its fraction is known.
            return b.ended || !f
                       ? QString()
                       : QString::number(static_cast<int>(std::floor(*f * 100.0 + 0.5))) + QLatin1Char('%');
        case StatusRole:
            return visibleText(transferBatchStatus(b));
        case FractionRole:
            if (f && !b.ended)
                return *f;
            return {};
        case StateRole:
            return transferBatchTab(b);
        default:
            return {};
        }
    }
    // Rows past the batches map into m_events once the batch count is taken off.
    const TransferEvent& e = m_events[index.row() - pinned()];
    switch (role) {
    case Qt::DisplayRole:
        return visibleText(e.name);
    case PercentRole:
        return e.done ? QString() : transferPercentText(e);
    case StatusRole:
        return visibleText(transferStatusText(e));
    case FractionRole:
        if (const auto f = transferFraction(e); f && !e.done)
            return *f;
        return {};
    case StateRole:
        return !e.done ? 0 : e.success ? 1 : 2;
    default:
        return {};
    }
}

} // namespace velkor
