/*
 * Shows a scrollable row with one tab per session group and keeps it in step with the workspace.
 * setInputs() stores the new data, reduces it to a list of faces and compares that with the faces
 * on screen: an equal list changes nothing, the same groups in the same order are updated in
 * place, and anything else rebuilds the row. Taps, closes and renames leave through callbacks that
 * carry a group's id or the index of its first session. While a group is being renamed the redraw
 * is held back, so commit and cancel clear the editing state before they rebuild.
 */
#include "sessions/SessionTabStrip.h"

#include <algorithm>
#include <utility>

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include "widgets/AppIcons.h"
#include "widgets/Easing.h"
#include "widgets/IconButton.h"
#include "widgets/PlainText.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/ApplyAppTheme.h"
#include "widgets/theme/Contrast.h"

namespace velkor {

namespace {

// A tab is 34 px high and the row adds 3 px above and below, which makes 40; the strip itself is
// fixed 8 px higher, at 48.
constexpr int kStripHeight = 40;
// Caps the elided label and the rename field alike, so a long name cannot stretch its tab.
constexpr int kMaxLabelWidth = 240;

// Enter commits, Escape cancels; the field itself knows neither.
class RenameKeys final : public QObject
{
public:
    RenameKeys(std::function<void()> commit, std::function<void()> cancel, QObject* parent)
        : QObject(parent), m_commit(std::move(commit)), m_cancel(std::move(cancel))
    {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                // The callback rebuilds the strip and so discards the tab that holds the field and
                // this filter. Both outlive the call because rebuild() uses deleteLater().
                // Returning true keeps the key from the field.
                m_commit();
                return true;
            }
            if (key == Qt::Key_Escape) {
                m_cancel();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_commit;
    std::function<void()> m_cancel;
};

} // namespace

// ---- SessionTab

SessionTab::SessionTab(const QString& groupId, const QString& label, bool selected, QWidget* parent)
    : QWidget(parent), m_groupId(groupId), m_selected(selected), m_label(new QLabel(this))
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(34);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // setFace() leaves the font weight alone when the selection is unchanged, so the member starts
    // as the opposite value to make the first call apply it.
    m_selected = !selected;
    setFace(label, selected);

    auto* close = new QToolButton(this);
    close->setAutoRaise(true);
    close->setToolTip(QStringLiteral("Close"));
    keepIconThemed(close, [](const AppTheme& theme) {
        // 3:1 on every face of a chip (selected, hovered, at rest), which some fixed palettes
        // (Solarized) miss with their own on-surface-variant.
        const ColorScheme& c = theme.colors;
        QColor cross = readableOn(c.surfaceContainerHighest, c.onSurfaceVariant, 3.0);
        cross = readableOn(c.surfaceContainerHigh, cross, 3.0);
        cross = readableOn(c.secondaryContainer, cross, 3.0);
        return AppIcons::icon(AppIcons::closeIcon, cross);
    });
    close->setIconSize(QSize(18, 18));
    close->setCursor(Qt::ArrowCursor);
    connect(close, &QToolButton::clicked, this, [this] {
        if (onClose)
            onClose();
    });
    m_close = close;

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 4, 0);
    row->setSpacing(4);
    row->addWidget(m_label);
    row->addWidget(close);
}

// The label widget holds only the elided text, so the full name is kept in a property of it;
// setFace() compares new names with that one.
QString SessionTab::label() const
{
    return m_label->property("fullText").toString();
}

void SessionTab::setFace(const QString& label, bool selected)
{
    if (label != this->label() || m_label->text().isEmpty()) {
        m_label->setProperty("fullText", label);
        m_label->setText(
            m_label->fontMetrics().elidedText(visibleText(label), Qt::ElideRight, kMaxLabelWidth));
        m_label->setToolTip(plainToolTip(visibleText(label)));
    }
    // What follows depends on the selection, so a tab that only got a new name is finished here.
    if (selected == m_selected)
        return;
    m_selected = selected;
    QFont font = m_label->font();
    font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
    m_label->setFont(font);
    // The elided text depends on the weight.
    m_label->setText(m_label->fontMetrics().elidedText(visibleText(label), Qt::ElideRight, kMaxLabelWidth));
    update();
}

// The label is hidden, not removed, and the field goes in front of it at index 0 of the row.
// Nothing here brings the label back: a rename ends with rebuild() replacing the whole tab.
QLineEdit* SessionTab::showRenameField(const QString& text)
{
    auto* field = new QLineEdit(this);
    field->setFrame(false);
    field->setTextMargins(0, 0, 0, 0);
    field->setMaximumWidth(kMaxLabelWidth);
    field->setText(text);
    field->selectAll();
    m_label->hide();
    static_cast<QHBoxLayout*>(layout())->insertWidget(0, field);
    return field;
}

void SessionTab::paintEvent(QPaintEvent*)
{
    const AppTheme theme = AppTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Half a pixel inwards on each side puts the thin outline on pixel centres, so it stays crisp
    // and is not cut at the widget's edge.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    QColor fill = m_selected ? theme.colors.secondaryContainer : theme.colors.surfaceContainerHigh;
    if (m_hovered && !m_selected)
        fill = theme.colors.surfaceContainerHighest;
    painter.fillPath(path, fill);
    painter.setPen(m_selected ? theme.colors.secondary
                              : AppTheme::withAlpha(theme.colors.outlineVariant, 0.7));
    painter.drawPath(path);
}

void SessionTab::mousePressEvent(QMouseEvent* event)
{
    // The tap counts on the press, not on the release, so the first press of a double tap has
    // already selected the group when its rename starts.
    if (event->button() == Qt::LeftButton && onTap)
        onTap();
    QWidget::mousePressEvent(event);
}

// Does not call the base handler, which would pass the event to mousePressEvent() and fire onTap a
// second time.
void SessionTab::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && onDoubleTap)
        onDoubleTap();
}

void SessionTab::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void SessionTab::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

// ---- SessionTabStrip

SessionTabStrip::SessionTabStrip(QWidget* parent)
    : QScrollArea(parent), m_row(new QWidget), m_layout(new QHBoxLayout(m_row)), m_empty(new QLabel(m_row)),
      m_scrollLeft(new IconButton(AppIcons::scrollLeftIcon, QStringLiteral("Scroll left"), this, 14)),
      m_scrollRight(new IconButton(AppIcons::scrollRightIcon, QStringLiteral("Scroll right"), this, 14))
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // A scroll bar would take the tabs' height; arrows at the ends and the wheel scroll instead.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFixedHeight(kStripHeight + 8);
    m_row->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    m_layout->setContentsMargins(0, 3, 0, 3);
    m_layout->setSpacing(8);
    m_empty->setText(QStringLiteral("No open sessions"));
    setTextRole(m_empty, TextRole::Muted);
    setWidget(m_row);
    for (auto [button, step] : {std::pair{m_scrollLeft, -1}, std::pair{m_scrollRight, 1}}) {
        button->setAccessibleName(button->toolTip());
        button->setFocusPolicy(Qt::NoFocus);
        button->hide();
        // The step is half the visible width at the time of the click: in a 400 px viewport the
        // left arrow moves by -200 and the right one by 200.
        connect(button, &QToolButton::clicked, this,
                [this, step = step] { scrollBy(step * viewport()->width() / 2); });
    }
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &SessionTabStrip::updateScrollArrows);
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        // The arrows come first because their margins narrow the viewport, and the tab has to be
        // brought into view in the width that remains.
        updateScrollArrows();
        // A new width (tabs added, a resize, the arrows' room) keeps the active tab in view.
        if (const std::optional<QString> active = activeGroupId()) {
            if (const QPointer<SessionTab> tab = m_tabKeys.value(*active)) {
                // A slide still running aims at where the tab was in the old width.
                delete m_slide.data();
                ensureWidgetVisible(tab, 0, 0);
            }
        }
    });
    rebuild();
}

void SessionTabStrip::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    // The arrows are placed by the strip's own size, so they have to move even when a resize
    // leaves the scroll range as it was.
    updateScrollArrows();
}

void SessionTabStrip::wheelEvent(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    // The larger axis wins, so a plain wheel and a sideways swipe both scroll the row. An angle of
    // 120 becomes -60 px, towards the left end.
    const int steps = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    if (horizontalScrollBar()->maximum() <= 0 || steps == 0) {
        event->ignore();
        return;
    }
    scrollBy(-steps / 2);
    event->accept();
}

void SessionTabStrip::scrollBy(int pixels)
{
    QScrollBar* bar = horizontalScrollBar();
    bar->setValue(std::clamp(bar->value() + pixels, bar->minimum(), bar->maximum()));
}

void SessionTabStrip::updateScrollArrows()
{
    const QScrollBar* bar = horizontalScrollBar();
    const bool scrollable = bar->maximum() > 0;
    const int arrow = 24;
    // The row keeps room for the arrows at both ends, so no tab or close button hides under one.
    setViewportMargins(scrollable ? arrow : 0, 0, scrollable ? arrow : 0, 0);
    m_scrollLeft->setGeometry(0, 0, arrow, height());
    m_scrollRight->setGeometry(width() - arrow, 0, arrow, height());
    m_scrollLeft->setVisible(scrollable);
    m_scrollRight->setVisible(scrollable);
    // Both arrows stay visible while the row overflows; the one whose end is reached is only
    // disabled, so the margins do not jump during scrolling.
    m_scrollLeft->setEnabled(bar->value() > bar->minimum());
    m_scrollRight->setEnabled(bar->value() < bar->maximum());
}

SessionTabStrip::~SessionTabStrip() = default;

QSize SessionTabStrip::sizeHint() const
{
    return {400, kStripHeight + 8};
}

bool SessionTabStrip::isSplitGroupTab(const QList<SessionPtr>& members)
{
    return isSplitGroup(members);
}

// A group that is not split shows its first host's title, even if a label is stored for its id. A
// split group shows the stored label, or a default for the kind of its first member.
QString SessionTabStrip::splitGroupTabLabel(const QString& groupId, const QList<SessionPtr>& members) const
{
    if (!isSplitGroupTab(members))
        return members.isEmpty() ? QString() : members.first()->host().title();
    const auto it = m_inputs.labels.constFind(groupId);
    if (it != m_inputs.labels.constEnd())
        return *it;
    return defaultSplitGroupLabel(members.first()->kind());
}

// Groups come in the order of their first session, and their members need not be adjacent.
// Sessions of groups A, B, A give A with two members and firstIndex 0, then B with firstIndex 1;
// firstIndex counts sessions, not groups.
QList<SessionTabStrip::Group> SessionTabStrip::groups() const
{
    QList<Group> out;
    QMap<QString, int> at;
    for (int i = 0; i < m_inputs.sessions.size(); ++i) {
        const SessionPtr& s = m_inputs.sessions.at(i);
        const auto it = at.constFind(s->groupId());
        if (it == at.constEnd()) {
            at.insert(s->groupId(), static_cast<int>(out.size()));
            out.append(Group{s->groupId(), {s}, i});
        } else {
            out[*it].members.append(s);
        }
    }
    return out;
}

std::optional<QString> SessionTabStrip::activeGroupId() const
{
    if (m_inputs.sessions.isEmpty())
        return std::nullopt;
    // An index out of range picks the nearest session: with 3 sessions, 5 becomes 2 and -1 becomes
    // 0. The empty list has to be handled before, as the upper bound would be -1.
    const int index = std::clamp(m_inputs.activeIndex, 0, static_cast<int>(m_inputs.sessions.size() - 1));
    return m_inputs.sessions.at(index)->groupId();
}

// Walks the layout and not m_tabKeys, because the map is sorted by group id and the layout holds
// the order on screen. The cast drops the stretch and the empty label.
QList<SessionTab*> SessionTabStrip::tabs() const
{
    QList<SessionTab*> out;
    for (int i = 0; i < m_layout->count(); ++i) {
        if (auto* tab = qobject_cast<SessionTab*>(m_layout->itemAt(i)->widget()))
            out.append(tab);
    }
    return out;
}

void SessionTabStrip::setInputs(const Inputs& inputs)
{
    m_inputs = inputs;
    // A rename in progress keeps its field; the strip redraws once it ends. The same groups in
    // the same order keep their tabs: only the tabs whose face changed are updated.
    if (!m_editingGroupId) {
        const QList<TabFace> now = faces();
        if (now != m_shown && !updateInPlace(now))
            rebuild();
    }
    const std::optional<QString> active = activeGroupId();
    // Other changes, such as a new label, do not scroll, so the position the user chose is kept.
    const bool changed = active != m_lastActiveGroupId || inputs.sessions.size() != m_lastSessionCount;
    m_lastActiveGroupId = active;
    m_lastSessionCount = inputs.sessions.size();
    if (changed) {
        const QPointer<SessionTabStrip> self(this);
        // New tabs get their geometry only when the layout runs, so the scroll waits for the event
        // loop.
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->scrollActiveIntoView();
        });
    }
}

QList<SessionTabStrip::TabFace> SessionTabStrip::faces() const
{
    QList<TabFace> out;
    const std::optional<QString> active = activeGroupId();
    for (const Group& group : groups())
        out.append({group.id, splitGroupTabLabel(group.id, group.members), active == group.id,
                    group.firstIndex, isSplitGroupTab(group.members)});
    return out;
}

void SessionTabStrip::rebuild()
{
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        // A rebuild can start inside an event of the tab it removes, as when Enter ends a rename,
        // so tabs are deleted later. The empty label is used again and stays.
        if (QWidget* w = item->widget(); w && w != m_empty)
            w->deleteLater();
        delete item;
    }
    m_tabKeys.clear();
    const QList<TabFace> all = faces();
    m_shown = all;
    m_empty->setVisible(all.isEmpty());
    if (all.isEmpty()) {
        m_layout->addWidget(m_empty);
        m_layout->addStretch(1);
        return;
    }
    for (const TabFace& face : all) {
        auto* tab = new SessionTab(face.groupId, face.label, face.selected, m_row);
        bindTab(tab, face);
        m_tabKeys.insert(face.groupId, tab);
        m_layout->addWidget(tab);
    }
    m_layout->addStretch(1);
}

bool SessionTabStrip::updateInPlace(const QList<TabFace>& now)
{
    // An empty list goes to rebuild(), which puts the empty label in the row.
    if (!m_shown || m_shown->size() != now.size() || now.isEmpty())
        return false;
    // Everything is checked before the first tab is touched, so a false result leaves the row
    // unchanged. Groups A, B arriving as B, A fail here.
    for (qsizetype i = 0; i < now.size(); ++i) {
        if (m_shown->at(i).groupId != now.at(i).groupId || !m_tabKeys.value(now.at(i).groupId))
            return false;
    }
    for (qsizetype i = 0; i < now.size(); ++i) {
        const TabFace& face = now.at(i);
        if (face == m_shown->at(i))
            continue;
        SessionTab* tab = m_tabKeys.value(face.groupId);
        tab->setFace(face.label, face.selected);
        // The handlers hold the old index. When sessions A, A, B lose one A, B looks the same but
        // its first index drops from 2 to 1, and a tap would otherwise select the wrong session.
        bindTab(tab, face);
    }
    m_shown = now;
    return true;
}

void SessionTabStrip::bindTab(SessionTab* tab, const TabFace& face)
{
    const int first = face.firstIndex;
    const bool renamable = face.renamable;
    const QString groupId = face.groupId;
    const QString label = face.label;
    tab->onTap = [this, first] {
        if (m_onSelect)
            m_onSelect(first);
    };
    tab->onClose = [this, first] {
        if (m_onClose)
            m_onClose(first);
    };
    tab->onDoubleTap = [this, renamable, groupId, label] {
        if (renamable)
            startGroupRename(groupId, label);
    };
}

void SessionTabStrip::scrollActiveIntoView()
{
    const std::optional<QString> active = activeGroupId();
    if (!active)
        return;
    const QPointer<SessionTab> tab = m_tabKeys.value(*active);
    if (!tab)
        return;
    QScrollBar* bar = horizontalScrollBar();
    // The tab's centre goes to the middle of the viewport as far as the range allows: a centre at
    // 700 in a 400 px viewport gives 500, and one at 100 gives -100, clamped to 0.
    const int center = tab->geometry().center().x();
    const int target = std::clamp(center - viewport()->width() / 2, bar->minimum(), bar->maximum());
    // Two slides would both drive the scroll bar, so the running one goes first; the pointer is
    // null once a slide has finished and deleted itself.
    delete m_slide.data();
    auto* animation = new QPropertyAnimation(bar, "value", this);
    m_slide = animation;
    animation->setDuration(200);
    animation->setEasingCurve(easeOutCubic());
    animation->setStartValue(bar->value());
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void SessionTabStrip::startGroupRename(const QString& groupId, const QString& currentLabel)
{
    const QPointer<SessionTab> tab = m_tabKeys.value(groupId);
    if (!tab)
        return;
    // From here on setInputs() stores new data but leaves the tabs alone, which keeps the field
    // alive.
    m_editingGroupId = groupId;
    QLineEdit* field = tab->showRenameField(currentLabel);
    // The filter belongs to the field and is deleted with it.
    field->installEventFilter(new RenameKeys([this, groupId] { commitGroupRename(groupId); },
                                             [this] { cancelGroupRename(); }, field));
    m_renameField = field;
    const QPointer<QLineEdit> guard(field);
    QTimer::singleShot(0, field, [guard] {
        if (guard)
            guard->setFocus(Qt::OtherFocusReason);
    });
}

void SessionTabStrip::commitGroupRename(const QString& groupId)
{
    const QString text = m_renameField ? m_renameField->text().trimmed() : QString();
    // Cleared before the callback, since setInputs() would skip its redraw while a rename is
    // marked as running.
    m_editingGroupId.reset();
    // The field goes with the next rebuild; typing must not stay in it meanwhile.
    if (m_renameField)
        m_renameField->clearFocus();
    if (!text.isEmpty() && m_onRename)
        m_onRename(groupId, text); // comes back through setInputs, which redraws
    // Needed even after a redraw through setInputs(): an update in place would keep this tab with
    // its field and hidden label, and a blank or unchanged name causes no redraw at all.
    rebuild();
    if (m_onRenameEnded)
        m_onRenameEnded();
}

// Drops the typed text. The rebuild brings the label back and also shows whatever setInputs()
// stored during the rename.
void SessionTabStrip::cancelGroupRename()
{
    m_editingGroupId.reset();
    if (m_renameField)
        m_renameField->clearFocus();
    rebuild();
    if (m_onRenameEnded)
        m_onRenameEnded();
}

} // namespace velkor
