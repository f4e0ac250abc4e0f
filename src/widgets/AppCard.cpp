/*
 * Paints a rounded panel around one child widget and turns clicks and key presses into a single
 * callback. Whether that callback is set decides how the card behaves: setOnTap switches focus,
 * cursor and hover tracking with it, and the press and key handlers pass their events on to
 * QWidget when it is empty. The handlers record hover and press in two flags, ask for a repaint,
 * and paintEvent turns the flags into a tint. Mouse and keyboard both end in tap().
 */
#include "widgets/AppCard.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "widgets/theme/AppTheme.h"

namespace velkor {

AppCard::AppCard(QWidget* child, std::function<void()> onTap, std::optional<QColor> color, QWidget* parent)
    : QWidget(parent), m_color(std::move(color))
{
    // The layout has to exist before setChild, which adds the child through layout().
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(0);
    setChild(child);
    setOnTap(std::move(onTap));
}

void AppCard::setChild(QWidget* child)
{
    // Without this check, passing the current child again would delete it and then add the
    // dangling pointer.
    if (child == m_child)
        return;
    delete m_child;
    m_child = child;
    if (m_child)
        layout()->addWidget(m_child);
}

void AppCard::setOnTap(std::function<void()> onTap)
{
    m_onTap = std::move(onTap);
    setFocusPolicy(isTappable() ? Qt::TabFocus : Qt::NoFocus);
    setCursor(isTappable() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAttribute(Qt::WA_Hover, isTappable());
    // Flags left set would tint the card as soon as a later call made it tappable again.
    if (!isTappable())
        m_hovered = m_pressed = false;
    update();
}

void AppCard::setColor(std::optional<QColor> color)
{
    m_color = std::move(color);
    update();
}

QColor AppCard::fillColor() const
{
    return m_color.value_or(AppTheme::of(this).colors.surfaceContainerHighest);
}

void AppCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(shape, fillColor());
    if (!isTappable())
        return;
    // Material's state layers: the content colour over the fill, stronger while pressed.
    const AppTheme theme = AppTheme::of(this);
    // The layers don't add up: a card both hovered and pressed gets 0.12, not 0.20. Keyboard focus
    // looks the same as hover.
    const double layer = m_pressed ? 0.12 : (m_hovered || hasFocus() ? 0.08 : 0.0);
    if (layer > 0)
        painter.fillPath(shape, AppTheme::withAlpha(theme.colors.onSurface, layer));
}

void AppCard::enterEvent(QEnterEvent* event)
{
    if (isTappable()) {
        m_hovered = true;
        update();
    }
    QWidget::enterEvent(event);
}

void AppCard::leaveEvent(QEvent* event)
{
    m_hovered = false;
    // A release that arrives after this no longer taps, because mouseReleaseEvent needs m_pressed.
    m_pressed = false;
    update();
    QWidget::leaveEvent(event);
}

void AppCard::mousePressEvent(QMouseEvent* event)
{
    if (!isTappable() || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    update();
    event->accept();
}

void AppCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (!isTappable() || event->button() != Qt::LeftButton || !m_pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // State, repaint and accept are all done before tap(), since the callback may destroy this
    // card. Letting go outside the card clears the press without a tap.
    m_pressed = false;
    update();
    event->accept();
    if (rect().contains(event->position().toPoint()))
        tap();
}

void AppCard::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (isTappable() && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        event->accept();
        tap();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AppCard::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

void AppCard::tap()
{
    // Copy first: the callback may replace the card's onTap or delete the card.
    const std::function<void()> onTap = m_onTap;
    if (onTap)
        onTap();
}

} // namespace velkor
