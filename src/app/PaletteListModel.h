#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QStyledItemDelegate>

#include "app/CommandPaletteResults.h"

namespace velkor {

// The palette's entries for a list view: the view lays out only the rows in view, so ten
// thousand matching hosts cost no more to show than ten.
class PaletteListModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PaletteListModel)

public:
    enum Role
    {
        SubtitleRole = Qt::UserRole + 1,
    };

    explicit PaletteListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    void setItems(QList<PaletteItem> items);
    const QList<PaletteItem>& items() const { return m_items; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QList<PaletteItem> m_items;
};

// Draws one entry: its icon, then its title and subtitle on one line each, cut with an ellipsis,
// with a thin divider under every entry but the last.
class PaletteItemDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PaletteItemDelegate)

public:
    PaletteItemDelegate(const PaletteListModel* model, QObject* parent)
        : QStyledItemDelegate(parent), m_model(model)
    {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const PaletteListModel* m_model;
};

} // namespace velkor
