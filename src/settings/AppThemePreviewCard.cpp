/*
 * Draws one selectable theme card: label, preview and frame. The card's own background, focus ring
 * and frame follow the theme now in use, while the preview inside gets the theme built from the
 * card's style. Mouse and keyboard both end in the same onTap callback, and setState is what
 * changes the selected look.
 */
#include "settings/AppThemePreviewCard.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "settings/AppThemePreviewMock.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/BuildAppTheme.h"

namespace velkor {

AppThemePreviewCard::AppThemePreviewCard(AppThemeStyle style, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), m_style(style), m_onTap(std::move(onTap))
{
    setFixedWidth(cardWidth);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(enumLabel(style));
    m_label = new QLabel(enumLabel(style), this);
    m_label->setTextFormat(Qt::PlainText);
    m_preview = new AppThemePreviewMock(buildAppTheme(style), this);
    auto* layout = new QVBoxLayout(this);
    // 10 px padding, and the preview 2 px inside its frame.
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    layout->addWidget(m_label);
    auto* framed = new QVBoxLayout;
    framed->setContentsMargins(2, 2, 2, 2);
    framed->addWidget(m_preview);
    layout->addLayout(framed);
}

void AppThemePreviewCard::setState(bool selected, const std::optional<CustomAppTheme>& custom)
{
    // Building a theme and repainting the preview happen only when the custom colours differ, so
    // moving the selection alone costs one repaint of the card.
    if (custom != m_custom) {
        m_custom = custom;
        m_preview->setTheme(buildAppTheme(m_style, m_custom));
    }
    if (selected != m_selected) {
        m_selected = selected;
        update();
    }
}

QColor AppThemePreviewCard::frameColor() const
{
    const AppTheme theme = AppTheme::of(this);
    return m_selected ? theme.colors.primary : AppTheme::withAlpha(theme.colors.outlineVariant, 0.65);
}

void AppThemePreviewCard::paintEvent(QPaintEvent*)
{
    const AppTheme theme = AppTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = theme.colors.surfaceContainerHighest.isValid() ? theme.colors.surfaceContainerHighest
                                                                 : theme.colors.surface;
    // A factor above 100 brightens and one below 100 darkens, so hovering lifts the card by 15
    // percent in a dark theme and dims it slightly in a light one.
    if (m_hovered)
        fill = fill.lighter(theme.isDark() ? 115 : 97);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
    if (hasFocus()) {
        // Inset by half a pixel so that the 1 px line lies wholly inside the widget and is not cut
        // at its edge.
        painter.setPen(QPen(AppTheme::withAlpha(theme.colors.primary, 0.5), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
    const int w = frameWidth();
    // A pen is centred on its path, so the path shifts with the width to keep the outer edge 2 px
    // outside the preview. With w = 2 the path lies 1 px out and the line fills the whole gap;
    // with w = 1 it lies 1.5 px out and covers only the outer pixel. The 2 px must match the
    // margins of the framed layout.
    const QRectF frame =
        QRectF(m_preview->geometry()).adjusted(-2 + w / 2.0, -2 + w / 2.0, 2 - w / 2.0, 2 - w / 2.0);
    painter.setPen(QPen(frameColor(), w));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame, 10, 10);
}

void AppThemePreviewCard::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing outside the card cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
}

void AppThemePreviewCard::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        m_onTap) {
        m_onTap();
        return;
    }
    // Other keys go to the base class, which ignores them so that a parent can handle them.
    QWidget::keyPressEvent(event);
}

void AppThemePreviewCard::enterEvent(QEnterEvent*)
{
    m_hovered = true;
    update();
}

void AppThemePreviewCard::leaveEvent(QEvent*)
{
    m_hovered = false;
    update();
}

} // namespace velkor
