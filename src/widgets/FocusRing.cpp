#include "widgets/FocusRing.h"

#include <algorithm>

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include "widgets/theme/AppTheme.h"

namespace velkor {

namespace {

constexpr int kGap = 2;   // between the widget and the ring
constexpr int kWidth = 2; // the ring's stroke

// Fields draw a focused border of their own, and a terminal shows its cursor (it says so with the
// "velkorOwnFocusLook" property, from a layer that knows no widgets of this folder).
bool hasOwnFocusLook(const QWidget* w)
{
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || w->property("velkorOwnFocusLook").toBool();
}

class RingWidget final : public QWidget
{
public:
    explicit RingWidget(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }
    QPointer<QWidget> target;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!target)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppTheme theme = AppTheme::of(target);
        const QRectF frame =
            QRectF(rect()).adjusted(kWidth / 2.0, kWidth / 2.0, -kWidth / 2.0, -kWidth / 2.0);
        const double radius = std::min(frame.height() / 2, theme.cornerRadius + kGap + kWidth);
        QPainterPath path;
        path.addRoundedRect(frame, radius, radius);
        painter.setPen(QPen(theme.colors.primary, kWidth));
        painter.drawPath(path);
    }
};

} // namespace

FocusRing::FocusRing(QObject* parent) : QObject(parent) {}

void FocusRing::install(QApplication& app)
{
    if (of(app))
        return;
    app.installEventFilter(new FocusRing(&app));
}

FocusRing* FocusRing::of(const QApplication& app)
{
    return app.findChild<FocusRing*>(QString(), Qt::FindDirectChildrenOnly);
}

QWidget* FocusRing::target() const
{
    return m_ring && m_ring->isVisible() ? m_target.data() : nullptr;
}

QWidget* FocusRing::ring() const
{
    return m_ring && m_ring->isVisible() ? m_ring.data() : nullptr;
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::FocusIn: {
        if (!watched->isWidgetType() || watched == m_ring)
            break;
        auto* w = static_cast<QWidget*>(watched);
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && w->parentWidget() &&
            !w->isWindow() && !hasOwnFocusLook(w))
            follow(w);
        else
            drop();
        break;
    }
    case QEvent::FocusOut:
    case QEvent::Hide:
        if (watched == m_target)
            drop();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        if (watched == m_target)
            place();
        break;
    default:
        break;
    }
    return false;
}

namespace {

// The ring lies a few pixels outside its widget, so a parent just as tall as the widget (a row of
// buttons) would clip it: it goes to the nearest ancestor with room for it, but stays inside the
// content of a scrolling area, so that it scrolls with the widget.
QWidget* ringHost(QWidget* target, QRect& rect)
{
    QWidget* host = target->parentWidget();
    rect = target->geometry().adjusted(-kGap - kWidth, -kGap - kWidth, kGap + kWidth, kGap + kWidth);
    while (!host->isWindow() && !host->rect().contains(rect) && host->parentWidget()) {
        const QWidget* above = host->parentWidget();
        if (above->parentWidget() && qobject_cast<const QAbstractScrollArea*>(above->parentWidget()) &&
            static_cast<const QAbstractScrollArea*>(above->parentWidget())->viewport() == above)
            break;
        rect.translate(host->pos());
        host = host->parentWidget();
    }
    return host;
}

} // namespace

void FocusRing::follow(QWidget* target)
{
    m_target = target;
    QRect rect;
    QWidget* host = ringHost(target, rect);
    if (!m_ring)
        m_ring = new RingWidget(host);
    else if (m_ring->parentWidget() != host)
        m_ring->setParent(host);
    static_cast<RingWidget*>(m_ring.data())->target = target;
    place();
    m_ring->show();
    m_ring->raise();
}

void FocusRing::place()
{
    if (!m_ring || !m_target)
        return;
    QRect rect;
    if (ringHost(m_target, rect) != m_ring->parentWidget())
        return;
    m_ring->setGeometry(rect);
    m_ring->update();
}

void FocusRing::drop()
{
    m_target = nullptr;
    if (m_ring)
        m_ring->hide();
}

} // namespace velkor
