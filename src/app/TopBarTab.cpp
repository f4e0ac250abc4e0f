/*
 * Paints a checkable tab by hand: a pill when it is checked or hovered, then the icon, the text
 * and a focus outline. The icon comes from a factory function, which is called when it is set and
 * again after a theme or style change. sizeHint() and paintEvent() use the same margins, so a
 * change to one must be made in the other.
 */
#include "app/TopBarTab.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include "widgets/PlainText.h"
#include "widgets/theme/AppTheme.h"

namespace velkor {

TopBarTab::TopBarTab(const QString& text, QWidget* parent) : QAbstractButton(parent)
{
    setText(text);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TopBarTab::setIconFactory(std::function<QIcon()> factory)
{
    m_iconFactory = std::move(factory);
    // An empty factory clears the icon.
    setIcon(m_iconFactory ? m_iconFactory() : QIcon());
    update();
}

QSize TopBarTab::sizeHint() const
{
    const QFontMetrics fm(font());
    // Margin, icon, gap, text, margin: a text 40 px wide gives 16 + 16 + 8 + 40 + 16 = 96. The
    // paint code leaves only 8 px on the right, so that text has 48 px to draw in, room for the
    // heavier weight of the checked tab.
    return {16 + iconPx + 8 + fm.horizontalAdvance(visibleText(text())) + 16, 40};
}

void TopBarTab::paintEvent(QPaintEvent*)
{
    const AppTheme theme = AppTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isChecked() || m_hovered) {
        QPainterPath pill;
        pill.addRoundedRect(QRectF(rect()), pillRadius, pillRadius);
        QColor fill = theme.colors.surfaceContainerHighest;
        // A hovered tab gets the same pill at half strength, so it can't be taken for the checked
        // one.
        if (!isChecked())
            fill = AppTheme::withAlpha(fill, 0.5);
        p.fillPath(pill, fill);
    }
    int x = 16;
    const int iconTop = (height() - iconPx) / 2;
    // Without an icon the text moves left to the margin, though sizeHint() still counts the icon's
    // space.
    if (!icon().isNull()) {
        icon().paint(&p, QRect(x, iconTop, iconPx, iconPx));
        x += iconPx + 8;
    }
    p.setPen(isChecked() ? theme.colors.onSurface : theme.colors.onSurfaceVariant);
    QFont f = font();
    f.setWeight(isChecked() ? QFont::DemiBold : QFont::Medium);
    p.setFont(f);
    p.drawText(QRect(x, 0, width() - x - 8, height()), Qt::AlignVCenter | Qt::AlignLeft, visibleText(text()));
    if (hasFocus()) {
        p.setPen(QPen(theme.colors.primary, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), pillRadius, pillRadius);
    }
}

void TopBarTab::changeEvent(QEvent* event)
{
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) && m_iconFactory)
        setIcon(m_iconFactory());
    // The width is measured from the font, so the layout has to ask for it again.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QAbstractButton::changeEvent(event);
}

// The button class calls this on a click, where its own version would toggle. Clicking the checked
// tab therefore leaves it checked.
void TopBarTab::nextCheckState()
{
    setChecked(true);
}

void TopBarTab::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TopBarTab::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace velkor
