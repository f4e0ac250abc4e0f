#include "sessions/TerminalThemeMenu.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOption>

#include "widgets/AppIcons.h"
#include "widgets/theme/AppTheme.h"

namespace velkor {

TerminalThemeMenu::TerminalThemeMenu(QWidget* parent) : QMenu(parent)
{
    applySheet();
}

void TerminalThemeMenu::applySheet()
{
    // The app's menu rule gives the background; the rows take their own height and room for the
    // check column on the left. The entries themselves are drawn below.
    setStyleSheet(
        QStringLiteral("QMenu::item { padding: 0px %1px 0px %2px; min-height: %3px; max-height: %3px; }")
            .arg(sidePadding)
            .arg(sidePadding + checkSize + checkGap)
            .arg(rowHeight));
}

QRect TerminalThemeMenu::checkRect(const QAction* action) const
{
    const QRect row = actionGeometry(const_cast<QAction*>(action));
    return QRect(row.left() + sidePadding, row.center().y() - checkSize / 2 + 1, checkSize, checkSize);
}

QRect TerminalThemeMenu::nameRect(const QAction* action) const
{
    const QRect row = actionGeometry(const_cast<QAction*>(action));
    const int left = row.left() + sidePadding + checkSize + checkGap;
    // A row may be laid out wider than the menu was allowed to grow: the name ends at the menu's edge.
    const int right = qMin(row.right(), width() - 1) - sidePadding;
    return QRect(left, row.top(), qMax(0, right - left + 1), row.height());
}

QString TerminalThemeMenu::shownName(const QAction* action) const
{
    return fontMetrics().elidedText(action->text(), Qt::ElideRight, nameRect(action).width());
}

void TerminalThemeMenu::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    QStyleOption panel;
    panel.initFrom(this);
    style()->drawPrimitive(QStyle::PE_PanelMenu, &panel, &painter, this);
    const AppTheme theme = AppTheme::of(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (QAction* action : actions()) {
        const QRect row = actionGeometry(action);
        if (!row.intersects(event->rect()))
            continue;
        if (action == activeAction())
            painter.fillRect(row, AppTheme::withAlpha(theme.colors.onSurface, 0.08));
        if (action->isChecked())
            AppIcons::icon(AppIcons::checkIcon, theme.colors.primary).paint(&painter, checkRect(action));
        painter.setPen(theme.colors.onSurface);
        painter.setFont(font());
        painter.drawText(nameRect(action), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         shownName(action));
    }
}

void TerminalThemeMenu::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        update();
    QMenu::changeEvent(event);
}

} // namespace velkor
