/*
 * Keeps the command palette's entries as a flat list and paints each as an icon with a title and a
 * subtitle. The model serves texts and flags to the view, while the delegate reads the whole entry
 * straight from the model, icon and enabled state included. The delegate must therefore be used
 * with rows of that same model.
 */
#include "app/PaletteListModel.h"

#include <QPainter>

#include "app/CommandPalette.h"
#include "widgets/AppIconEngine.h"
#include "widgets/theme/AppTheme.h"

namespace velkor {

void PaletteListModel::setItems(QList<PaletteItem> items)
{
    // The reset pair makes attached views drop their old indexes before they read the new list.
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
}

int PaletteListModel::rowCount(const QModelIndex& parent) const
{
    // Entries have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

QVariant PaletteListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const PaletteItem& item = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return item.title;
    case SubtitleRole:
    case Qt::AccessibleDescriptionRole:
        return item.subtitle;
    default:
        return {};
    }
}

Qt::ItemFlags PaletteListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return Qt::NoItemFlags;
    // A disabled entry is shown dimmed and does nothing on a click.
    return m_items.at(index.row()).enabled ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void PaletteItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const
{
    const PaletteItem& item = m_model->items().at(index.row());
    const AppTheme theme = AppTheme::of(option.widget);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    if (item.enabled && (option.state & QStyle::State_MouseOver))
        painter->fillRect(r, AppTheme::withAlpha(theme.colors.onSurface, 0.08));
    const double opacity = item.enabled ? 1.0 : 0.38;
    const QColor body = AppTheme::withAlpha(theme.colors.onSurface, opacity);
    const QColor muted = AppTheme::withAlpha(theme.colors.onSurfaceVariant, opacity);

    const int iconSize = 20;
    // The added 1 offsets the rounding of center(): in a 48 pixel row at 0 it is 23, so the icon
    // starts at 23 - 10 + 1 = 14 and ends at 34, evenly spaced.
    const QRectF iconBox(r.left() + 16, r.center().y() - iconSize / 2.0 + 1, iconSize, iconSize);
    AppIconEngine::paintGlyphs(*painter, iconBox, item.icon, {body, std::nullopt, 1.0});

    const int textLeft = r.left() + 16 + iconSize + 16;
    // For a row 400 wide at 0 the text starts at 52 and gets 399 - 16 - 52 = 331 pixels; longer
    // text is elided.
    const int textWidth = r.right() - 16 - textLeft;
    QFont titleFont = option.font;
    QFont subtitleFont = option.font;
    subtitleFont.setPointSizeF(subtitleFont.pointSizeF() * 0.85);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(subtitleFont);
    const int block = titleMetrics.height() + 2 + subtitleMetrics.height();
    // Centres both lines as one block: heights 16 and 14 make 32 with the gap, so in a 48 pixel
    // row the title starts at 8 and the subtitle at 26.
    int y = r.top() + (r.height() - block) / 2;
    painter->setFont(titleFont);
    painter->setPen(body);
    painter->drawText(QRect(textLeft, y, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(item.title, Qt::ElideRight, textWidth));
    y += titleMetrics.height() + 2;
    painter->setFont(subtitleFont);
    painter->setPen(muted);
    painter->drawText(QRect(textLeft, y, textWidth, subtitleMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      subtitleMetrics.elidedText(item.subtitle, Qt::ElideRight, textWidth));

    // The last row gets no separator.
    if (index.row() + 1 < m_model->rowCount()) {
        painter->setPen(QPen(AppTheme::withAlpha(theme.colors.outlineVariant, 0.6), 1));
        painter->drawLine(r.left() + 12, r.bottom(), r.right() - 12, r.bottom());
    }
    painter->restore();
}

QSize PaletteItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // Only the height counts here; painting takes its width from the rectangle the view hands
    // over.
    return {0, CommandPalette::rowHeight};
}

} // namespace velkor
