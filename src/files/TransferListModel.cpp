#include "files/TransferListModel.h"

#include "widgets/PlainText.h"

namespace velkor {

void TransferListModel::setEvents(QList<TransferEvent> events)
{
    if (events == m_events)
        return;
    if (events.size() == m_events.size()) {
        m_events = std::move(events);
        if (!m_events.isEmpty())
            Q_EMIT dataChanged(index(0), index(static_cast<int>(m_events.size()) - 1));
        return;
    }
    beginResetModel();
    m_events = std::move(events);
    endResetModel();
}

int TransferListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_events.size());
}

QVariant TransferListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_events.size())
        return {};
    const TransferEvent& e = m_events[index.row()];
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
