#pragma once

#include <QAbstractTableModel>
#include <QList>

#include "files/LocalEntry.h"

namespace velkor {

// The rows of a local folder: icon and name, size.
class LocalEntryModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalEntryModel)

public:
    explicit LocalEntryModel(QObject* parent = nullptr);

    void setEntries(const QList<LocalEntry>& entries);
    const LocalEntry& entryAt(int row) const { return m_entries.at(row); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Rows drag as the files' URLs, which the remote side takes as an upload.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

private:
    QList<LocalEntry> m_entries;
};

} // namespace velkor
