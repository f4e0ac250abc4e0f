/*
 * Lays out up to nine session panes in rows inside one card, with a floating toolbar for the whole
 * group. setInputs is the entry for state: it drops the panes of members that left, makes panes
 * for new ones, rebuilds the grid when the order changed, then updates look, focus and toolbar.
 * m_panes finds a pane by session id while m_order holds the display order, and relayout needs
 * each id of m_order in m_panes. User actions leave through callbacks, without changing the group
 * here.
 */
#include "sessions/SplitGroupView.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "sessions/KeyboardReturn.h"
#include "sessions/SplitPane.h"
#include "widgets/AppCard.h"
#include "widgets/Easing.h"
#include "widgets/IconButton.h"
#include "widgets/theme/AppTheme.h"

namespace velkor {

namespace {

// The old grid as it was drawn, fading out over the new one.
class GridFade final : public QWidget
{
public:
    GridFade(QPixmap picture, QWidget* parent) : QWidget(parent), m_picture(std::move(picture))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setOpacity(double opacity)
    {
        m_opacity = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setOpacity(m_opacity);
        painter.drawPixmap(0, 0, m_picture);
    }

private:
    QPixmap m_picture;
    double m_opacity = 1;
};

} // namespace

// Gives the number of panes in each row, top to bottom, the fuller rows first: 5 panes make 3 over
// 2, 7 make 3, 3 and 1, and 2 stand one above the other. A count outside 1 to 9 gives no rows.
QList<int> splitPaneRows(int panes)
{
    switch (panes) {
    case 1:
        return {1};
    case 2:
        return {1, 1};
    case 3:
        return {2, 1};
    case 4:
        return {2, 2};
    case 5:
        return {3, 2};
    case 6:
        return {3, 3};
    case 7:
        return {3, 3, 1};
    case 8:
        return {3, 3, 2};
    case 9:
        return {3, 3, 3};
    default:
        return {};
    }
}

SplitGroupView::SplitGroupView(QWidget* parent)
    : QWidget(parent), m_grid(new QWidget), m_rows(new QVBoxLayout(m_grid)),
      m_fadeAnimation(new QVariantAnimation(this)), m_toolbar(new QFrame(this)),
      m_closeGroup(new IconButton(AppIcons::closeIcon, QStringLiteral("Close split group"), m_toolbar)),
      m_selectAll(new IconButton(AppIcons::groupIcon, QStringLiteral("Select entire split group"), m_toolbar,
                                 18,
                                 [this](const AppTheme& theme) {
                                     // Read when the icon is coloured, so setInputs has to store
                                     // the inputs before it sets the icon again.
                                     return m_inputs.selectAll ? theme.colors.primary : theme.iconColor();
                                 })),
      m_split(new IconButton(AppIcons::splitIcon, QStringLiteral("Split"), m_toolbar))
{
    m_fadeAnimation->setDuration(120);
    m_fadeAnimation->setEasingCurve(easeOutCubic());
    m_fadeAnimation->setStartValue(1.0);
    m_fadeAnimation->setEndValue(0.0);
    connect(m_fadeAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (auto* fade = static_cast<GridFade*>(m_fade))
            fade->setOpacity(value.toDouble());
    });
    connect(m_fadeAnimation, &QVariantAnimation::finished, this, [this] {
        delete m_fade;
        m_fade = nullptr;
    });
    m_keyboardReturn = new KeyboardReturn(this, [this] { giveKeyboardBack(); });
    // AppCard's own 8 px and these 2 px make the 10 px around the grid.
    m_rows->setContentsMargins(2, 2, 2, 2);
    m_rows->setSpacing(8);
    m_card = new AppCard(m_grid, {}, std::nullopt, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_card);

    m_toolbar->setObjectName(QStringLiteral("splitGroupToolbar"));
    auto* bar = new QHBoxLayout(m_toolbar);
    bar->setContentsMargins(6, 2, 6, 2);
    bar->setSpacing(2);
    for (IconButton* button : {m_closeGroup, m_selectAll, m_split}) {
        button->setFixedSize(30, 30);
        bar->addWidget(button);
    }
    // A click on the toolbar leaves the typing where it was: in the focused pane.
    connect(m_closeGroup, &QToolButton::clicked, this, [this] {
        // The return happens once the current events are done, so it goes to whichever pane has
        // the focus after the callback has run.
        returnKeyboard();
        if (onCloseGroup)
            onCloseGroup();
    });
    connect(m_selectAll, &QToolButton::clicked, this, [this] {
        returnKeyboard();
        if (onToggleSelectAll)
            onToggleSelectAll();
    });
    connect(m_split, &QToolButton::clicked, this, [this] {
        returnKeyboard();
        if (onSplit)
            onSplit();
    });
    styleToolbar();
    setInputs({});
}

SplitGroupView::~SplitGroupView() = default;

void SplitGroupView::setInputs(const Inputs& inputs)
{
    const bool lookChanged = !m_lookApplied || inputs.look != m_inputs.look;
    m_inputs = inputs;
    m_lookApplied = true;

    // Members that left the group take their pane (and its terminal view) with them.
    QStringList ids;
    for (const SessionPtr& session : inputs.sessions)
        ids.append(session->id());
    for (auto it = m_panes.begin(); it != m_panes.end();) {
        if (!ids.contains(it->first)) {
            delete it->second;
            it = m_panes.erase(it);
        } else {
            ++it;
        }
    }
    bool added = false;
    for (const SessionPtr& session : inputs.sessions) {
        if (m_panes.count(session->id()))
            continue;
        auto* pane = new SplitPane(session, m_kinds, m_grid);
        const QString id = session->id();
        // With the whole group selected, a press is reported even for the pane whose id is still
        // stored as focused, so it can lead out of that state. Otherwise a press on the focused
        // pane stays silent.
        pane->onPress = [this, id] {
            if (onFocus && (m_inputs.selectAll || m_inputs.focusedSessionId != id))
                onFocus(id);
        };
        pane->onClose = [this, id] {
            returnKeyboard();
            if (onClosePane)
                onClosePane(id);
        };
        // The loop below sets a look only when it changed, so a new pane gets it here.
        pane->setLook(m_inputs.look);
        m_panes[id] = pane;
        added = true;
    }
    if (ids != m_order) {
        // A new number of panes makes a new grid: the old one fades out over it.
        QPixmap old;
        // Must be taken before relayout moves the panes. Going from 2 to 3 panes fades; a new
        // order of the same 3, the first pane of an empty group and a hidden view do not.
        if (isVisible() && !m_order.isEmpty() && !ids.isEmpty() && ids.size() != m_order.size())
            old = m_grid->grab();
        m_order = ids;
        relayout();
        if (!old.isNull())
            startCrossFade(old);
    }

    // What counts is a terminal in the first session; the others are not asked.
    const bool ssh = !inputs.sessions.isEmpty() && inputs.sessions.first()->terminal();
    m_card->setColor(ssh ? std::optional(QColor::fromRgba(inputs.look.colorScheme.background))
                         : std::nullopt);

    std::optional<QString> focused;
    for (auto& [id, pane] : m_panes) {
        if (lookChanged)
            pane->setLook(inputs.look);
        // While the group is selected as a whole no pane is focused, which also leaves focused
        // empty and so hands the keyboard to none of them below.
        const bool isFocused = !inputs.selectAll && inputs.focusedSessionId == id;
        pane->setFocused(isFocused);
        if (isFocused)
            focused = id;
        pane->refresh();
    }

    m_selectAll->setEnabled(inputs.canToggleSelectAll);
    const QString selectTip =
        inputs.selectAll ? QStringLiteral("Group active") : QStringLiteral("Select entire split group");
    m_selectAll->setToolTip(selectTip);
    m_selectAll->setAccessibleName(selectTip);
    m_selectAll->setAppIcon(AppIcons::groupIcon); // takes the colour of the new state
    const bool canGrow = inputs.sessions.size() < maxPanes;
    m_split->setEnabled(canGrow);
    const QString splitTip = canGrow ? QStringLiteral("Split") : QStringLiteral("Max splits reached");
    m_split->setToolTip(splitTip);
    m_split->setAccessibleName(splitTip);
    placeToolbar();

    // The focused pane takes the keyboard when it becomes the focused one (or is new), unless a
    // field the user is typing in (a tab being renamed) has it.
    if (focused && (focused != m_keyboardPane || added)) {
        SplitPane* pane = m_panes.at(*focused);
        if (KeyboardReturn::mayTakeKeyboard(pane))
            pane->takeKeyboard();
    }
    // Stored even when a text field kept the keyboard, so that giveKeyboardBack knows the pane
    // later. A call with the same focus and no new pane therefore takes nothing.
    m_keyboardPane = focused;
}

void SplitGroupView::relayout()
{
    // Takes the grid apart without touching the panes: deleting an item that wraps a widget leaves
    // the widget, and deleting the outer item deletes the row layout itself.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QLayout* row = item->layout()) {
            while (QLayoutItem* cell = row->takeAt(0))
                delete cell;
        }
        delete item;
    }
    const QList<int> rows = splitPaneRows(static_cast<int>(m_order.size()));
    int next = 0;
    // Equal stretches share the space: with 5 panes, entries 0 to 2 of m_order each get a third of
    // the first row and 3 and 4 half of the second.
    for (int count : rows) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        for (int i = 0; i < count; ++i)
            row->addWidget(m_panes.at(m_order.at(next++)), 1);
        m_rows->addLayout(row, 1);
    }
    m_toolbar->setVisible(!m_order.isEmpty());
}

void SplitGroupView::startCrossFade(const QPixmap& old)
{
    // Stopping halfway does not emit finished, so the old overlay is deleted by hand.
    m_fadeAnimation->stop();
    delete m_fade;
    // A sibling of the grid rather than a child, so the picture stays out of the grid's layout and
    // takes over its geometry unchanged.
    auto* fade = new GridFade(old, m_grid->parentWidget());
    fade->setGeometry(m_grid->geometry());
    fade->show();
    fade->raise();
    m_toolbar->raise();
    // Set before start, so that the first opacity value reaches the new overlay.
    m_fade = fade;
    m_fadeAnimation->start();
}

void SplitGroupView::giveKeyboardBack()
{
    // After a menu, dialog or the palette, typing goes to the focused pane again.
    if (!isVisible() || !m_keyboardPane)
        return;
    SplitPane* pane = paneFor(*m_keyboardPane);
    if (pane && KeyboardReturn::mayTakeKeyboard(pane))
        pane->takeKeyboard();
}

void SplitGroupView::returnKeyboard()
{
    m_keyboardReturn->giveBackSoon();
}

void SplitGroupView::mousePressEvent(QMouseEvent* event)
{
    // A press that no child took (the gaps, a disabled toolbar button) leaves the keyboard where it was.
    returnKeyboard();
    QWidget::mousePressEvent(event);
}

QList<SplitPane*> SplitGroupView::panes() const
{
    QList<SplitPane*> out;
    for (const QString& id : m_order)
        out.append(m_panes.at(id));
    return out;
}

QList<int> SplitGroupView::rowSizes() const
{
    QList<int> out;
    for (int i = 0; i < m_rows->count(); ++i) {
        if (QLayout* row = m_rows->itemAt(i)->layout())
            out.append(row->count());
    }
    return out;
}

SplitPane* SplitGroupView::paneFor(const QString& sessionId) const
{
    const auto it = m_panes.find(sessionId);
    return it == m_panes.end() ? nullptr : it->second;
}

void SplitGroupView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The toolbar floats outside the layout, so a new width has to move it.
    placeToolbar();
}

void SplitGroupView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        styleToolbar();
    QWidget::changeEvent(event);
}

void SplitGroupView::styleToolbar()
{
    const QColor fill = AppTheme::of(this).colors.surfaceContainerHigh;
    m_toolbar->setStyleSheet(QStringLiteral("#splitGroupToolbar { background: %1; border-radius: 17px; }")
                                 .arg(fill.name(QColor::HexArgb)));
}

void SplitGroupView::placeToolbar()
{
    m_toolbar->adjustSize();
    // Three 30 px buttons, two gaps of 2 and side margins of 6 make 106 px: in a view 900 px wide
    // the toolbar starts at 784.
    m_toolbar->move(width() - m_toolbar->width() - 10, 10);
    m_toolbar->raise();
    // The toolbar keeps a strip of its own above the grid, so that it never covers a pane's text
    // and its "Close split group" stands apart from the top right pane's "Close pane". AppCard's
    // 8 px and these margins put the panes 8 px under the toolbar.
    const int top = m_toolbar->isVisible() || !m_order.isEmpty() ? 10 + m_toolbar->height() : 2;
    // With the toolbar 34 px high the top margin is 44; after the card's 8 px the panes start at
    // 52, 8 px under the toolbar's lower edge at 44.
    const QMargins margins(2, top, 2, 2);
    // Setting margins makes the layout run again, so equal ones are left alone.
    if (m_rows->contentsMargins() != margins)
        m_rows->setContentsMargins(margins);
}

} // namespace velkor
