/*
 * Serves a remote folder's entries to a view as a flat three-column table with a check box in the
 * name column. setEntries supplies both the rows and the selected paths, and data() answers from
 * these copies on demand. A click on a box does not change the model: setData passes the path to
 * the callback, and the box changes once setEntries brings the new selection.
 */
#include "files/RemoteEntryModel.h"

#include <QApplication>
#include <QPalette>

#include "files/EntryText.h"
#include "widgets/AppIcons.h"
#include "widgets/FormatBytes.h"
#include "widgets/PlainText.h"

namespace velkor {

RemoteEntryModel::RemoteEntryModel(QObject* parent) : QAbstractTableModel(parent) {}

void RemoteEntryModel::setEntries(const QList<RemoteEntry>& entries, const QSet<QString>& selection)
{
    // With the same entries there is no reset, which would make the view drop its current row; a
    // changed selection only repaints the boxes.
    if (entries == m_entries) {
        if (selection != m_selection) {
            m_selection = selection;
            // An empty model has no last row to build an index from.
            if (!m_entries.isEmpty())
                Q_EMIT dataChanged(index(0, NameColumn), index(int(m_entries.size()) - 1, NameColumn),
                                   {Qt::CheckStateRole});
        }
        return;
    }
    beginResetModel();
    m_entries = entries;
    m_selection = selection;
    endResetModel();
}

int RemoteEntryModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children, so only the invalid root index reports any.
    return parent.isValid() ? 0 : int(m_entries.size());
}

int RemoteEntryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RemoteEntryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const RemoteEntry& e = m_entries.at(index.row());
    switch (index.column()) {
    case NameColumn:
        if (role == Qt::DisplayRole)
            return visibleText(e.name);
        if (role == Qt::ToolTipRole)
            return plainToolTip(visibleText(e.path));
        // Looked up by path, the entry's identity, not by row, so the ticks survive a new order of
        // rows.
        if (role == Qt::CheckStateRole)
            return m_selection.contains(e.path) ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::DecorationRole) {
            // The palette is read at each request, so a repaint after a theme change gets the new
            // colours.
            const QColor color = QApplication::palette().color(e.isDir ? QPalette::Link : QPalette::Text);
            return AppIcons::icon(e.isDir ? AppIcons::folderIcon : AppIcons::fileIcon, color);
        }
        break;
    case ModifiedColumn:
        if (role == Qt::DisplayRole)
            return formatModifiedTime(e.modifiedEpochMs);
        break;
    case SizeColumn:
        // A folder shows the word whatever its sizeBytes holds.
        if (role == Qt::DisplayRole)
            return e.isDir ? QStringLiteral("Folder") : formatBytes(e.sizeBytes);
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        break;
    default:
        break;
    }
    return {};
}

bool RemoteEntryModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != NameColumn || role != Qt::CheckStateRole || !m_onToggle)
        return false;
    (void)value;
    // The new value is not needed: the receiver flips the path's selection itself. True means the
    // request was passed on, not that m_selection changed.
    m_onToggle(m_entries.at(index.row()).path);
    return true;
}

Qt::ItemFlags RemoteEntryModel::flags(const QModelIndex& index) const
{
    // The root is no row: views read its flags for drops onto the empty space.
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Matches setData, which takes changes in this column only.
    if (index.column() == NameColumn)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant RemoteEntryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case NameColumn:
        return QStringLiteral("Name");
    case ModifiedColumn:
        return QStringLiteral("Modified");
    case SizeColumn:
        return QStringLiteral("Size");
    default:
        return {};
    }
}

} // namespace velkor
