#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QSet>

#include "files/TransferBatch.h"
#include "files/TransferEvent.h"

namespace velkor {

// One tab's transfers for the panel's list; the row's texts come from the transfer rules. The rows
// of whole uploads and downloads (batches) come first, in the order they started.
class TransferListModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TransferListModel)

public:
    enum Role
    {
        PercentRole = Qt::UserRole + 1,
        StatusRole,
        FractionRole, // a double, or invalid when unknown or done
        StateRole     // 0 running, 1 completed, 2 failed
    };

    explicit TransferListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
    // The whole list, already in the panel's order (key descending).
    void setEvents(QList<TransferEvent> events);
    // Puts each event in its place by key (replacing the row of the same key) and takes out the
    // rows of the removed keys, without sorting what is there.
    void applyChanges(QList<TransferEvent> upserts, const QSet<QString>& removed);
    // The batch rows of this tab.
    void setBatches(QList<TransferBatch> batches);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    // The row of key, or where it would go; true when the row holds it.
    std::pair<qsizetype, bool> locate(const QString& key) const;

    int pinned() const { return static_cast<int>(m_batches.size()); }

    QList<TransferBatch> m_batches;
    QList<TransferEvent> m_events;
};

} // namespace velkor
