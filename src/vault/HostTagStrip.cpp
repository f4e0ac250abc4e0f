/*
 * Draws a host's tags as painted chips in a scroll area whose bars are hidden, with an arrow laid
 * over each end. The hidden horizontal bar holds the scroll position: arrow presses animate its
 * value, and its value and range signals run recompute(), which sets the row's end padding and
 * shows or hides the arrows. The scroll area does not size the row itself, so a change of tags or
 * padding has to be followed by a resize to sizeHint().
 */
#include "vault/HostTagStrip.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>

#include "vault/TagColors.h"
#include "widgets/Easing.h"
#include "widgets/IconButton.h"

namespace velkor {

namespace {

constexpr int kChipGap = 4;
constexpr int kChipPadX = 4;
constexpr int kChipPadY = 1;
constexpr int kChipRadius = 4;
constexpr int kChipTextPx = 8;

// The chips themselves, painted: a card shows few of them and repaints them often.
class TagChipRow final : public QWidget
{
public:
    explicit TagChipRow(QWidget* parent) : QWidget(parent)
    {
        // Set on the widget, not on the painter, so that sizeHint() and paintEvent() measure the
        // names with the same font.
        QFont small = font();
        small.setPixelSize(kChipTextPx);
        setFont(small);
        setAttribute(Qt::WA_TranslucentBackground);
    }
    void setTags(const QList<HostTag>& tags)
    {
        m_tags = tags;
        updateGeometry();
        update();
    }
    void setEndPadding(int padding)
    {
        if (padding == m_padding)
            return;
        m_padding = padding;
        updateGeometry();
        update();
    }
    // Adds up the same steps paintEvent() takes, so the two must change together. With padding 14
    // and names 20 and 30 px wide: 28 + (20 + 8 + 4) + (30 + 8 + 4) = 102. The gap is counted
    // after the last chip too.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        int width = 2 * m_padding;
        for (const HostTag& tag : m_tags)
            width += metrics.horizontalAdvance(tag.name()) + 2 * kChipPadX + kChipGap;
        return {width, HostTagStrip::stripHeight};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFontMetrics metrics(font());
        const int chipHeight = metrics.height() + 2 * kChipPadY;
        const int y = (height() - chipHeight) / 2;
        int x = m_padding;
        for (const HostTag& tag : m_tags) {
            const QColor fill = tagColor(tag.colorValue());
            const int w = metrics.horizontalAdvance(tag.name()) + 2 * kChipPadX;
            const QRect chip(x, y, w, chipHeight);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(chip, kChipRadius, kChipRadius);
            p.setPen(isDarkTagColor(fill) ? Qt::white : Qt::black);
            p.drawText(chip.adjusted(kChipPadX, 0, -kChipPadX, 0),
                       Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, tag.name());
            x += w + kChipGap;
        }
    }

private:
    QList<HostTag> m_tags;
    int m_padding = 0;
};

} // namespace

HostTagStrip::HostTagStrip(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(stripHeight);
    m_area = new QScrollArea(this);
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->viewport()->setAutoFillBackground(false);
    // Styled by the theme's sheet (by name): a sheet of its own would polish every card again.
    m_area->setObjectName(QStringLiteral("hostTagArea"));
    m_row = new TagChipRow(nullptr);
    m_area->setWidget(m_row);
    m_area->setWidgetResizable(false);
    // setWidget() makes the row fill its background; the card behind should show instead.
    m_row->setAutoFillBackground(false);

    const auto makeArrow = [this](const AppIcon& icon, const QString& tip) {
        auto* arrow = new IconButton(icon, tip, this, 14);
        arrow->setObjectName(QStringLiteral("hostTagArrow"));
        arrow->setFixedSize(arrowWidth, stripHeight);
        // Hidden to agree with the two canScroll flags, which start false: recompute() touches the
        // arrows only when a flag changes.
        arrow->hide();
        return arrow;
    };
    m_left = makeArrow(AppIcons::scrollLeftIcon, QStringLiteral("Scroll tags left"));
    m_right = makeArrow(AppIcons::scrollRightIcon, QStringLiteral("Scroll tags right"));
    connect(m_left, &QToolButton::clicked, this, [this] { scrollBy(-scrollStep); });
    connect(m_right, &QToolButton::clicked, this, [this] { scrollBy(scrollStep); });

    m_animation = new QPropertyAnimation(m_area->horizontalScrollBar(), "value", this);
    m_animation->setDuration(scrollMs);
    m_animation->setEasingCurve(easeOutCubic());

    QScrollBar* bar = m_area->horizontalScrollBar();
    // Connected once the arrows exist, since recompute() uses them.
    connect(bar, &QScrollBar::valueChanged, this, &HostTagStrip::recompute);
    connect(bar, &QScrollBar::rangeChanged, this, &HostTagStrip::recompute);
}

void HostTagStrip::setTags(const QList<HostTag>& tags)
{
    m_tags = tags;
    // A running animation would go on writing the bar's value and undo the rewind to 0 below.
    m_animation->stop();
    static_cast<TagChipRow*>(m_row)->setTags(tags);
    m_row->resize(m_row->sizeHint());
    m_area->horizontalScrollBar()->setValue(0);
    recompute();
}

int HostTagStrip::scrollOffset() const
{
    return m_area->horizontalScrollBar()->value();
}

int HostTagStrip::maxScrollOffset() const
{
    return m_area->horizontalScrollBar()->maximum();
}

void HostTagStrip::scrollBy(int delta)
{
    QScrollBar* bar = m_area->horizontalScrollBar();
    // While a scroll is running, the next one counts from its target, so quick presses add up: two
    // from 0 aim at 240 even if the bar has only reached 50. With a maximum of 200 the target is
    // held to 200.
    const int from =
        m_animation->state() == QAbstractAnimation::Running ? m_animation->endValue().toInt() : bar->value();
    const int target = qBound(0, from + delta, bar->maximum());
    m_animation->stop();
    m_animation->setStartValue(bar->value());
    m_animation->setEndValue(target);
    m_animation->start();
}

void HostTagStrip::recompute()
{
    const QScrollBar* bar = m_area->horizontalScrollBar();
    const bool scrollable = bar->maximum() > 0;
    const bool left = scrollable && bar->value() > 0;
    const bool right = scrollable && bar->value() < bar->maximum();
    auto* row = static_cast<TagChipRow*>(m_row);
    // While an arrow shows, both ends get room so the first and last chip can be seen whole.
    row->setEndPadding(scrollable ? arrowWidth : 0);
    // Resizing can change the bar's range and so call recompute() again from within. This ends by
    // itself: added padding keeps a scrollable row scrollable and removed padding keeps a fitting
    // row fitting, so the inner call finds the padding already right.
    if (m_row->size() != m_row->sizeHint())
        m_row->resize(m_row->sizeHint());
    if (left == m_canScrollLeft && right == m_canScrollRight)
        return;
    m_canScrollLeft = left;
    m_canScrollRight = right;
    m_left->setVisible(left);
    m_right->setVisible(right);
    m_left->raise();
    m_right->raise();
}

void HostTagStrip::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The area gets its new size before recompute() runs, because the bar's range depends on the
    // visible width.
    m_area->setGeometry(rect());
    m_row->resize(m_row->sizeHint().width(), height());
    m_left->move(0, 0);
    m_right->move(width() - arrowWidth, 0);
    recompute();
}

} // namespace velkor
