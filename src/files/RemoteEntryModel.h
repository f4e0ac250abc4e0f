#pragma once

#include <functional>

#include <QAbstractTableModel>
#include <QList>
#include <QSet>

#include "files/RemoteEntry.h"

namespace velkor {

// The rows of a remote folder: a selection box, the icon and the name (control characters shown,
// never acted on), the time and the size. Rows are made only as the view asks for them.
class RemoteEntryModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RemoteEntryModel)

public:
    enum Column
    {
        NameColumn,
        ModifiedColumn,
        SizeColumn,
        ColumnCount
    };

    explicit RemoteEntryModel(QObject* parent = nullptr);

    // `entries` in the order to show.
    void setEntries(const QList<RemoteEntry>& entries, const QSet<QString>& selection);
    const RemoteEntry& entryAt(int row) const { return m_entries.at(row); }
    // Called with the entry's path when its box is changed.
    void setOnToggle(std::function<void(const QString&)> onToggle) { m_onToggle = std::move(onToggle); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<RemoteEntry> m_entries;
    QSet<QString> m_selection;
    std::function<void(const QString&)> m_onToggle;
};

} // namespace velkor
