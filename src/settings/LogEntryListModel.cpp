/*
 * Serves a shared snapshot of the log to the view, turning the order round on reading instead of
 * copying the entries.
 */
#include "settings/LogEntryListModel.h"

#include <QDateTime>

#include "settings/LogsPage.h"

namespace velkor {

LogEntryListModel::LogEntryListModel(QObject* parent) : QAbstractListModel(parent) {}

// Comparing pointers is enough because m_logs holds a share of the buffer: a write by another
// holder detaches to a new one.
void LogEntryListModel::setLogs(const QList<LogEntry>& logs)
{
    // The home state's lists are shared snapshots: an unchanged list is the same data.
    if (logs.size() == m_logs.size() && (logs.isEmpty() || logs.constData() == m_logs.constData()))
        return;
    beginResetModel();
    m_logs = logs;
    endResetModel();
}

int LogEntryListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_logs.size());
}

QVariant LogEntryListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_logs.size())
        return {};
    // With 5 entries, row 0 reads m_logs[4] and row 4 reads m_logs[0].
    const LogEntry& entry = m_logs[m_logs.size() - 1 - index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return entry.message();
    case TimeTextRole:
        return formatLogTimestamp(QDateTime::fromMSecsSinceEpoch(entry.timestampMs()).toLocalTime());
    case IsErrorRole:
        return entry.level() == LogLevel::Error;
    case KindIconRole:
        // LogEntryDelegate turns this name back into the icon.
        return QString::fromLatin1(logKindIcon(entry).name);
    default:
        return {};
    }
}

} // namespace velkor
