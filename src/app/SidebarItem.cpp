/*
 * Lays out and paints one sidebar entry by hand, without a layout object. place() computes where
 * the icon and the label go in both modes, and it runs after a mode change as well as after a
 * resize. The highlight and the focus outline are painted on the button itself, while the icon and
 * label are child widgets that let the mouse through, so the whole row acts as one button.
 */
#include "app/SidebarItem.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "widgets/DuotoneIcon.h"
#include "widgets/theme/AppTheme.h"

namespace velkor {

SidebarItem::SidebarItem(SidebarSection section, QWidget* parent)
    : QAbstractButton(parent), m_section(section)
{
    setText(sidebarSectionLabel(section));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    m_icon = new DuotoneIcon(sidebarIconGlyph(section), iconPx, this);
    m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label = new QLabel(text(), this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Sets the fixed height and the first positions, which the member defaults alone would not do.
    setCompact(false);
}

void SidebarItem::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

void SidebarItem::setCompact(bool compact)
{
    m_compact = compact;
    m_label->setVisible(!compact);
    // The tooltip stands in for the hidden label; an empty string removes it once the label is
    // back.
    setToolTip(compact ? text() : QString());
    setFixedHeight(compact ? compactHeight : rowHeight);
    // Called directly, so the children move at once and do not depend on a resize event.
    place();
    updateGeometry();
}

QSize SidebarItem::sizeHint() const
{
    if (m_compact)
        return {compactHeight, compactHeight};
    // Left margin, icon, gap, label, right margin: a label 50 px wide gives 12 + 20 + 14 + 50 + 12
    // = 108.
    return {12 + iconPx + 14 + m_label->sizeHint().width() + 12, rowHeight};
}

void SidebarItem::place()
{
    const int iconTop = (height() - iconPx) / 2;
    if (m_compact) {
        m_icon->setGeometry((width() - iconPx) / 2, iconTop, iconPx, iconPx);
        return;
    }
    m_icon->setGeometry(12, iconTop, iconPx, iconPx);
    const int labelX = 12 + iconPx + 14;
    // The label starts at 46 and leaves 8 px free on the right. In a row narrower than 54 px the
    // difference is negative, so it is held at 0.
    m_label->setGeometry(labelX, 0, qMax(0, width() - labelX - 8), height());
}

void SidebarItem::resizeEvent(QResizeEvent* event)
{
    place();
    QAbstractButton::resizeEvent(event);
}

void SidebarItem::paintEvent(QPaintEvent*)
{
    if (!m_selected && !m_hovered && !hasFocus())
        return;
    const AppTheme theme = AppTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    // Selection wins over hover, so pointing at the selected entry does not fade its highlight.
    if (m_selected)
        p.fillPath(shape, theme.colors.surfaceContainerHighest);
    else if (m_hovered)
        p.fillPath(shape, AppTheme::withAlpha(theme.colors.surfaceContainerHighest, 0.5));
    if (hasFocus()) {
        p.setPen(QPen(theme.colors.primary, 1.5));
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), cornerRadius, cornerRadius);
    }
}

void SidebarItem::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SidebarItem::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace velkor
