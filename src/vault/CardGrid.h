#pragma once

#include <functional>

#include <QList>
#include <QPointer>
#include <QWidget>

class QScrollArea;

namespace velkor {

// A fixed-column grid of equally tall cards that lies inside a page's scrolling column and takes
// the height of its rows. Only the cards in view exist as widgets: a small pool is bound to the
// items that scroll into view, so a grid of 10,000 items builds and scrolls like one of 30.
class CardGrid final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CardGrid)

public:
    static constexpr int spacing = 12;

    // From which width on the grid has how many columns; the widest first, the last with width 0.
    struct Breakpoint
    {
        int minWidth;
        int columns;
    };
    using MakeCard = std::function<QWidget*(QWidget* parent)>;
    using BindCard = std::function<void(QWidget* card, qsizetype index)>;

    CardGrid(QList<Breakpoint> breakpoints, int cardHeight, MakeCard make, BindCard bind,
             QWidget* parent = nullptr);

    // Cards as wide as this many times their height, instead of the fixed height; 0 turns it off.
    void setCardAspect(double widthPerHeight);
    int cardHeightFor(int width) const;

    // The scroll area whose viewport decides which rows are in view; without one all are.
    void setScrollArea(QScrollArea* area);
    // A new item count; every card in view is bound again.
    void setCount(qsizetype count);
    qsizetype count() const { return m_count; }
    // Binds the cards in view again (their items changed, not their number).
    void rebind();
    // For a list that is still loading: while the grid is shown with no items, makes and styles the
    // cards a screenful needs, one per pass of the event loop, so that the items only bind them.
    void warmUp();

    int columns() const { return columnsFor(width()); }
    int columnsFor(int width) const;
    int heightFor(int width) const;
    // The card showing the item, when it is in view.
    QWidget* cardFor(qsizetype index) const;
    // The items that have cards right now.
    QList<qsizetype> boundItems() const;
    QRect itemRect(qsizetype index) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place(bool rebindAll);
    void warmPool();

    QList<Breakpoint> m_breakpoints;
    int m_cardHeight;
    double m_aspect = 0;
    MakeCard m_make;
    BindCard m_bind;
    QPointer<QScrollArea> m_area;
    qsizetype m_count = 0;
    struct Slot
    {
        QWidget* card;
        qsizetype index; // -1: unbound
    };
    QList<Slot> m_pool;
    bool m_warmWanted = false;
    bool m_warming = false;
    bool m_windowPainted = false;
    bool m_watchingWindow = false;
};

} // namespace velkor
