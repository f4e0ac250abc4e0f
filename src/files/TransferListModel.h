#pragma once

#include <QAbstractListModel>
#include <QList>

#include "files/TransferEvent.h"

namespace velkor {

// One tab's transfers for the panel's list; the row's texts come from the transfer rules.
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
    void setEvents(QList<TransferEvent> events);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<TransferEvent> m_events;
};

} // namespace velkor
