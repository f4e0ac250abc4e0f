#include "files/LocalEntryModel.h"

#include <QApplication>
#include <QPalette>

#include "widgets/AppIcons.h"
#include "widgets/FormatBytes.h"
#include "widgets/PlainText.h"

namespace velkor {

LocalEntryModel::LocalEntryModel(QObject* parent) : QAbstractTableModel(parent) {}

void LocalEntryModel::setEntries(const QList<LocalEntry>& entries)
{
    if (entries == m_entries)
        return;
    beginResetModel();
    m_entries = entries;
    endResetModel();
}

int LocalEntryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

int LocalEntryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant LocalEntryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const LocalEntry& e = m_entries.at(index.row());
    if (index.column() == 0) {
        if (role == Qt::DisplayRole)
            return visibleText(e.name);
        if (role == Qt::DecorationRole) {
            const QColor color = QApplication::palette().color(e.isDir ? QPalette::Link : QPalette::Text);
            return AppIcons::icon(e.isDir ? AppIcons::folderIcon : AppIcons::fileIcon, color);
        }
        return {};
    }
    if (role == Qt::DisplayRole)
        return e.isDir ? QStringLiteral("Folder") : formatBytes(e.size);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant LocalEntryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? QStringLiteral("Name") : QStringLiteral("Size");
}

} // namespace velkor
