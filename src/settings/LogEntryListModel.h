#pragma once

#include <QAbstractListModel>
#include <QList>

#include "core/logs/LogEntry.h"

namespace velkor {

// The log entries newest first, for the logs page's list.
class LogEntryListModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogEntryListModel)

public:
    enum Role
    {
        TimeTextRole = Qt::UserRole + 1,
        IsErrorRole,
        KindIconRole,
    };

    explicit LogEntryListModel(QObject* parent = nullptr);

    // logs oldest first; shown the other way round.
    void setLogs(const QList<LogEntry>& logs);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<LogEntry> m_logs;
};

} // namespace velkor
