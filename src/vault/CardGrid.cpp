/*
 * Lays out many equal cards in columns while keeping widgets only for about the rows in view. The
 * grid's height covers all items, so scrolling behaves as if every card existed. Scrolling, moves,
 * resizes and count changes all end in place, which finds the visible band, reuses pool cards that
 * left it and binds them to new items. While there are no items yet, warmUp fills the pool one
 * card at a time after the window's first paint. A slot index of -1 marks a card without an item.
 */
#include "vault/CardGrid.h"

#include <algorithm>

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>

namespace velkor {

CardGrid::CardGrid(QList<Breakpoint> breakpoints, int cardHeight, MakeCard make, BindCard bind,
                   QWidget* parent)
    : QWidget(parent), m_breakpoints(std::move(breakpoints)), m_cardHeight(cardHeight),
      m_make(std::move(make)), m_bind(std::move(bind))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(0);
}

void CardGrid::setScrollArea(QScrollArea* area)
{
    if (m_area)
        m_area->viewport()->removeEventFilter(this);
    m_area = area;
    if (area) {
        // The viewport can grow while the grid keeps its size and position, so its resizes must be
        // watched to fill the rows that come into view.
        area->viewport()->installEventFilter(this);
        connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { place(false); });
    }
    place(false);
}

int CardGrid::columnsFor(int width) const
{
    // The first match wins, so breakpoints must be ordered from widest to narrowest. With 900 for
    // 3 columns and 600 for 2, a width of 700 gives 2 and a width of 500 falls through to 1.
    for (const Breakpoint& b : m_breakpoints) {
        if (width >= b.minWidth)
            return b.columns;
    }
    return 1;
}

void CardGrid::setCardAspect(double widthPerHeight)
{
    m_aspect = widthPerHeight;
    setFixedHeight(heightFor(width()));
    place(false);
}

int CardGrid::cardHeightFor(int width) const
{
    // Without a positive aspect the fixed height from the constructor applies.
    if (m_aspect <= 0)
        return m_cardHeight;
    const int cols = columnsFor(width);
    const int cardWidth = (width - (cols - 1) * spacing) / cols;
    // If spacing were 10, a width of 640 with 2 columns and an aspect of 1.5 would give cards 315
    // wide and 210 high. The minimum of 1 keeps heights positive in very narrow grids.
    return qMax(1, qRound(cardWidth / m_aspect));
}

int CardGrid::heightFor(int width) const
{
    if (m_count == 0)
        return 0;
    const qsizetype cols = columnsFor(width);
    // Rounds up so that a part-filled last row counts: 7 items in 3 columns give (7 + 2) / 3 = 3
    // rows, with 2 gaps between them.
    const qsizetype rows = (m_count + cols - 1) / cols;
    return static_cast<int>(rows * cardHeightFor(width) + (rows - 1) * spacing);
}

// Item 5 in 3 columns lands in row 1, column 2. The integer division of the width can leave a few
// pixels unused at the right edge.
QRect CardGrid::itemRect(qsizetype index) const
{
    const int cols = columns();
    const int cardWidth = (width() - (cols - 1) * spacing) / cols;
    const int cardHeight = cardHeightFor(width());
    const int row = static_cast<int>(index / cols);
    const int col = static_cast<int>(index % cols);
    return {col * (cardWidth + spacing), row * (cardHeight + spacing), cardWidth, cardHeight};
}

// The height comes first because place limits the visible band to it. All cards are bound again,
// since the same index may now stand for another item.
void CardGrid::setCount(qsizetype count)
{
    m_count = count;
    setFixedHeight(heightFor(width()));
    place(true);
}

void CardGrid::rebind()
{
    place(true);
}

// Gives null for an item out of view. The index must not be -1, which would match a free card.
QWidget* CardGrid::cardFor(qsizetype index) const
{
    for (const Slot& slot : m_pool) {
        if (slot.index == index)
            return slot.card;
    }
    return nullptr;
}

QList<qsizetype> CardGrid::boundItems() const
{
    QList<qsizetype> items;
    for (const Slot& slot : m_pool) {
        if (slot.index >= 0)
            items.append(slot.index);
    }
    // Pool order follows reuse, not item order.
    std::sort(items.begin(), items.end());
    return items;
}

void CardGrid::place(bool rebindAll)
{
    if (m_count == 0 || width() <= 0) {
        for (Slot& slot : m_pool) {
            slot.card->hide();
            slot.index = -1;
        }
        return;
    }
    // The band of rows in view, in the grid's own coordinates.
    int top = 0;
    int bottom = height();
    // A grid 200 pixels down the content, scrolled by 500, has an offset of -300: with a viewport
    // 600 high the band runs from 300 to 900, cut to the grid's height.
    if (m_area && m_area->widget() && m_area->widget()->isAncestorOf(this)) {
        const int offset = mapTo(m_area->widget(), QPoint(0, 0)).y() - m_area->verticalScrollBar()->value();
        top = qMax(0, -offset);
        bottom = qMin(height(), m_area->viewport()->height() - offset);
    }
    const int cols = columns();
    const int rowPitch = cardHeightFor(width()) + spacing;
    // This empty range stands when the grid is wholly out of view; the loop below then places
    // nothing and every card is freed.
    qsizetype first = 0;
    qsizetype last = -1;
    if (bottom > top) {
        first = static_cast<qsizetype>(top / rowPitch) * cols;
        // With a pitch of 110, 3 columns and a band from 300 to 900, first is 2 * 3 = 6 and last
        // is (8 + 1) * 3 - 1 = 26, cut to the last item. Using bottom - 1 avoids an extra row when
        // the band ends exactly on a row's edge.
        last = qMin(m_count - 1, static_cast<qsizetype>((bottom - 1) / rowPitch + 1) * cols - 1);
    }

    // Keep cards whose item stays in view; hand the others to the items that came into view.
    QList<int> freeSlots;
    QHash<qsizetype, int> slotOfItem;
    for (int s = 0; s < m_pool.size(); ++s) {
        const qsizetype index = m_pool.at(s).index;
        if (index >= first && index <= last)
            slotOfItem.insert(index, s);
        else
            freeSlots.append(s);
    }
    for (qsizetype index = first; index <= last; ++index) {
        int s = slotOfItem.value(index, -1);
        const bool fresh = s < 0;
        if (fresh) {
            if (freeSlots.isEmpty()) {
                m_pool.append(Slot{m_make(this), -1});
                s = static_cast<int>(m_pool.size()) - 1;
            } else {
                s = freeSlots.takeFirst();
            }
            m_pool[s].index = index;
        }
        QWidget* card = m_pool.at(s).card;
        // A kept card already shows its item, so plain scrolling skips the binding.
        if (fresh || rebindAll)
            m_bind(card, index);
        // Set for kept cards too, because a new width changes their size and position.
        card->setGeometry(itemRect(index));
        card->show();
    }
    // Leftover cards are hidden, not deleted, so that later scrolling can reuse them.
    for (int s : freeSlots) {
        m_pool[s].index = -1;
        m_pool[s].card->hide();
    }
}

void CardGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int wanted = heightFor(width());
    // Changing the height brings another resize event; the comparison ends that cycle once the
    // height fits.
    if (height() != wanted)
        setFixedHeight(wanted);
    place(false);
}

void CardGrid::moveEvent(QMoveEvent* event)
{
    // Cards above the grid grew or shrank: the rows in view changed.
    QWidget::moveEvent(event);
    place(false);
}

void CardGrid::warmUp()
{
    m_warmWanted = true;
    // Not ahead of the window's first frame: that frame shows the loading state, not these cards.
    if (!m_windowPainted) {
        QWidget* top = window();
        // A grid that is its own window does not wait, nor does one whose window is already
        // exposed.
        if (top == this || (top->windowHandle() && top->windowHandle()->isExposed()))
            m_windowPainted = true;
        else if (!m_watchingWindow) {
            // A window its content covers gets no paint event of its own: any widget of it counts.
            m_watchingWindow = true;
            QCoreApplication::instance()->installEventFilter(this);
        }
        // The first paint seen by eventFilter calls warmUp again.
        if (m_watchingWindow)
            return;
    }
    // m_warming means a pass is queued, so repeated calls start no second chain. A hidden grid
    // keeps m_warmWanted, and showEvent tries again.
    if (!m_warming && isVisible()) {
        m_warming = true;
        QTimer::singleShot(0, this, &CardGrid::warmPool);
    }
}

void CardGrid::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_warmWanted)
        warmUp();
}

// While the items load the event loop is mostly idle. One card per pass, so that the items arriving
// wait for one card at most; they stop it (placing makes whatever is still missing).
void CardGrid::warmPool()
{
    m_warming = false;
    if (m_count > 0 || !m_area || !isVisible() || width() <= 0) {
        m_warmWanted = false;
        return;
    }
    // The 2 extra rows cover those partly visible at the top and bottom: a viewport of 600 with a
    // pitch of 110 gives 5 + 2 = 7 rows, or 21 cards in 3 columns.
    const int rows = m_area->viewport()->height() / (cardHeightFor(width()) + spacing) + 2;
    if (m_pool.size() >= static_cast<qsizetype>(rows) * columns()) {
        m_warmWanted = false;
        return;
    }
    QWidget* card = m_make(this);
    card->hide();
    // Does the styling work now instead of when the card is first shown.
    card->ensurePolished();
    m_pool.append(Slot{card, -1});
    m_warming = true;
    QTimer::singleShot(0, this, &CardGrid::warmPool);
}

bool CardGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (m_watchingWindow && event->type() == QEvent::Paint && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == window()) {
        m_watchingWindow = false;
        m_windowPainted = true;
        // Removed after one paint, so that the application's other events no longer pass through
        // here; the filter on the viewport stays.
        QCoreApplication::instance()->removeEventFilter(this);
        // After this frame is on screen.
        QTimer::singleShot(0, this, [this] {
            if (m_warmWanted)
                warmUp();
        });
    }
    if (m_area && watched == m_area->viewport() && event->type() == QEvent::Resize)
        place(false);
    return QWidget::eventFilter(watched, event);
}

} // namespace velkor
