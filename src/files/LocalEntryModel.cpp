/*
 * Presents a list of local entries as a flat table with two columns, and turns dragged rows into
 * file URLs. The entries come in whole through setEntries; the view then asks for cells by row and
 * role, and a drag looks up the paths by the same row numbers. Names are made displayable on the
 * way to the screen, while paths leave in their stored form.
 */
#include "files/LocalEntryModel.h"

#include <QApplication>
#include <QMimeData>
#include <QPalette>
#include <QSet>
#include <QUrl>

#include "widgets/AppIcons.h"
#include "widgets/FormatBytes.h"
#include "widgets/PlainText.h"

namespace velkor {

LocalEntryModel::LocalEntryModel(QObject* parent) : QAbstractTableModel(parent) {}

void LocalEntryModel::setEntries(const QList<LocalEntry>& entries)
{
    // An unchanged listing causes no reset, because a reset would make the view drop its selection
    // and current row on a refresh that found nothing new.
    if (entries == m_entries)
        return;
    beginResetModel();
    m_entries = entries;
    endResetModel();
}

int LocalEntryModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row, and rows have no children here; without the 0 a tree view would
    // offer to nest the table inside itself.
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
    // A folder's size is stored as 0, so the word stands in its place.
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

Qt::ItemFlags LocalEntryModel::flags(const QModelIndex& index) const
{
    const Qt::ItemFlags base = QAbstractTableModel::flags(index);
    return index.isValid() ? base | Qt::ItemIsDragEnabled : base;
}

QStringList LocalEntryModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

QMimeData* LocalEntryModel::mimeData(const QModelIndexList& indexes) const
{
    QList<QUrl> urls;
    QSet<int> rows;
    for (const QModelIndex& i : indexes) {
        // The view passes one index per cell: a selected row 3 arrives as (3, 0) and (3, 1), and
        // the set makes one URL of the two.
        if (i.isValid() && i.row() < m_entries.size() && !rows.contains(i.row())) {
            rows.insert(i.row());
            urls.append(QUrl::fromLocalFile(m_entries.at(i.row()).path));
        }
    }
    // Qt's drag code takes ownership of the returned object.
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

} // namespace velkor
