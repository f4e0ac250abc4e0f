/*
 * Shows a terminal's lines in a scrollable widget and turns keys, mouse and wheel into input for
 * the terminal, scrolling, or a selection. Places in the text are absolute line numbers, so the
 * scroll position and the selection keep to their lines while output moves the screen on. An empty
 * m_pinnedTop means the view follows the live screen; a set one holds the line at the top. Changed
 * contents reach refresh() through the throttle, which drops a stale selection, sets the scroll
 * bar and repaints. Font, size and visibility changes go through fitTerminal(), which derives
 * columns and rows from the renderer's cell size, so the renderer must be set up first.
 */
#include "platform/terminal/TerminalView.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "platform/terminal/RepaintThrottle.h"
#include "platform/terminal/Terminal.h"
#include "platform/terminal/TerminalKeyMap.h"

namespace velkor {

namespace {

// Pixels left free on each side of the grid. fitTerminal() takes them off twice per direction and
// gridOrigin() shifts by them once, so both must use the same value.
constexpr int Padding = 4;
// Lines per wheel step, and also the number of arrow keys per step on the alternate screen.
constexpr int WheelLines = 3;

// 0 stands for a button that is not reported. The wheel does not come through here: wheelEvent()
// sends 4 and 5 itself.
int reportedButton(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return 1;
    case Qt::MiddleButton:
        return 2;
    default:
        return 0;
    }
}

// A cell's first character decides for the whole cell, and a cell without characters ends a word.
// Slash, dot, colon and hyphen are not delimiters, so a double click on /tmp/a-b.txt:12 takes all
// of it.
bool isWordChar(std::u32string_view chars)
{
    if (chars.empty())
        return false;
    static constexpr std::u32string_view delimiters = U" \t'\"()[]{}<>|;,`";
    return delimiters.find(chars[0]) == std::u32string_view::npos;
}

} // namespace

TerminalView::TerminalView(QWidget* parent) : TerminalView(nullptr, parent) {}

TerminalView::TerminalView(Terminal* terminal, QWidget* parent)
    : QAbstractScrollArea(parent), m_throttle(new RepaintThrottle([this] { refresh(); }, this))
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // Its cursor shows where typing goes; the app's focus ring leaves it alone.
    setProperty("velkorOwnFocusLook", true);
    // Hardware keys only: an input method would compose text the remote side never asked for.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    viewport()->setAttribute(Qt::WA_InputMethodEnabled, false);
    // Qt no longer clears the background before a paint, so paintEvent() has to fill the whole
    // viewport, even without a terminal.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setCursor(Qt::IBeamCursor);
    // Always on, so the viewport keeps its width: a bar that came and went would change the column
    // count and resize the terminal.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(1);
    styleScrollBar();
    setTerminal(terminal);
}

// The colours are written into the style sheet as text, so this has to run again whenever the
// renderer's colours change.
void TerminalView::styleScrollBar()
{
    // A slim bar in the terminal's own colours rather than the platform's grey trough.
    const TerminalColors& colors = m_renderer.colors();
    QColor handle = colors.foreground;
    handle.setAlpha(90);
    verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: %1; width: 10px; margin: 0; border: none; }"
                       "QScrollBar::handle:vertical { background: %2; min-height: 24px; border-radius: 3px;"
                       " margin: 2px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(colors.background.name(QColor::HexRgb), handle.name(QColor::HexArgb)));
}

TerminalView::~TerminalView() = default;

void TerminalView::setTerminal(Terminal* terminal)
{
    if (m_terminal == terminal)
        return;
    // Without this the old terminal's changes would go on refreshing a view that shows another
    // one.
    disconnect(m_contentsConnection);
    m_terminal = terminal;
    // The pin and the selection are line numbers of the old terminal and mean nothing in the new
    // one.
    m_pinnedTop.reset();
    m_selecting = false;
    m_selectionShown = false;
    if (m_terminal) {
        m_contentsConnection =
            connect(m_terminal, &Terminal::contentsChanged, this, &TerminalView::onContentsChanged);
        fitTerminal();
    }
    refresh();
}

void TerminalView::setColors(const TerminalColors& colors)
{
    if (colors == m_renderer.colors())
        return;
    // Colours leave the cell size alone, so a repaint is enough and the terminal is not fitted
    // again.
    m_renderer.setColors(colors);
    styleScrollBar();
    viewport()->update();
}

void TerminalView::setTextStyle(const TerminalTextStyle& style)
{
    if (style == m_style)
        return;
    m_style = style;
    // Must come before fitTerminal(), which divides the viewport by the renderer's new cell size.
    m_renderer.setTextStyle(style);
    fitTerminal();
    refresh();
}

QSizeF TerminalView::cellSize() const
{
    return {m_renderer.cellWidth(), static_cast<double>(m_renderer.cellHeight())};
}

QString TerminalView::selectedText() const
{
    if (!m_terminal || !m_selectionShown)
        return {};
    return m_terminal->text(m_anchor, m_extent);
}

void TerminalView::clearSelection()
{
    m_selecting = false;
    // The signal is only for a selection that was visible; a mere press with no drag ends
    // silently.
    if (!m_selectionShown)
        return;
    m_selectionShown = false;
    viewport()->update();
    Q_EMIT selectionChanged();
}

void TerminalView::selectAll()
{
    if (!m_terminal)
        return;
    // Up to the last row with text (or the cursor), not the blank rows below it.
    std::int64_t last = m_terminal->screenTopLine() + m_terminal->rows() - 1;
    TerminalLine scratch;
    while (last > m_terminal->cursor().line &&
           m_terminal->line(last, scratch).text(0, m_terminal->columns()).isEmpty())
        --last;
    m_anchor = {m_terminal->firstLine(), 0};
    m_extent = {last, m_terminal->columns() - 1};
    m_selectionShown = true;
    // The snapshot has to match the new ends, or the next refresh() would take the selection for
    // stale and drop it.
    keepSelectionText();
    viewport()->update();
    Q_EMIT selectionChanged();
}

bool TerminalView::copySelection()
{
    const QString text = selectedText();
    if (text.isEmpty())
        return false;
    QGuiApplication::clipboard()->setText(text);
    return true;
}

void TerminalView::pasteClipboard()
{
    if (!m_terminal)
        return;
    const QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty())
        return;
    m_terminal->paste(text);
    scrollToBottom();
}

// Lines between the top of the view and the top of the live screen; 0 while the view follows the
// output.
int TerminalView::scrolledBack() const
{
    if (!m_terminal)
        return 0;
    return static_cast<int>(m_terminal->screenTopLine() - topLine());
}

void TerminalView::scrollToBottom()
{
    if (!m_pinnedTop)
        return;
    m_pinnedTop.reset();
    refresh();
}

// The pinned line can have left the scrollback since it was set. With lines kept from 200 and the
// screen at 1200, a pin at 150 gives 200. The alternate screen ignores the pin without clearing
// it, so it counts again once the primary screen is back.
std::int64_t TerminalView::topLine() const
{
    if (!m_terminal)
        return 0;
    const std::int64_t live = m_terminal->screenTopLine();
    if (!m_pinnedTop || m_terminal->altScreen())
        return live;
    return std::clamp(*m_pinnedTop, m_terminal->firstLine(), live);
}

int TerminalView::visibleRows() const
{
    return m_terminal ? m_terminal->rows() : 0;
}

QPoint TerminalView::gridOrigin() const
{
    return {Padding, Padding};
}

// Points outside the grid give the nearest column, and a line between the oldest kept one and the
// screen's last.
TerminalPos TerminalView::positionAt(const QPoint& point) const
{
    if (!m_terminal)
        return {};
    const QPoint p = point - gridOrigin();
    const int column = std::clamp(static_cast<int>(std::floor(p.x() / m_renderer.cellWidth())), 0,
                                  m_terminal->columns() - 1);
    // Floor, not truncation: 3 pixels above the grid with cells 17 high is row -1, the line above
    // the view, where truncation would give row 0.
    const int row = static_cast<int>(std::floor(static_cast<double>(p.y()) / m_renderer.cellHeight()));
    const std::int64_t last = m_terminal->screenTopLine() + m_terminal->rows() - 1;
    const std::int64_t line = std::clamp(topLine() + row, m_terminal->firstLine(), last);
    return {line, column};
}

// The screen cell for mouse reports, x as the column and y as the row. While the view is pinned
// there is none, since the rows shown are not the screen's rows.
std::optional<QPoint> TerminalView::screenCellAt(const QPoint& point) const
{
    if (!m_terminal || m_pinnedTop)
        return std::nullopt;
    const TerminalPos pos = positionAt(point);
    // Negative for a point above the grid when there is scrollback, as positionAt() then gives a
    // line before the screen.
    const std::int64_t row = pos.line - m_terminal->screenTopLine();
    if (row < 0 || row >= m_terminal->rows())
        return std::nullopt;
    return QPoint(pos.column, static_cast<int>(row));
}

bool TerminalView::reportsMouse(const QMouseEvent& event) const
{
    // Shift keeps the mouse for selecting, as in other terminals.
    return m_terminal && m_terminal->mouseMode() != Terminal::MouseMode::None &&
           !(event.modifiers() & Qt::ShiftModifier);
}

void TerminalView::onContentsChanged()
{
    m_throttle->poke();
}

// A drag still in progress is not checked for staleness, because each move to another cell takes a
// new snapshot anyway.
void TerminalView::refresh()
{
    // A selection follows its text or goes: after a clear or a resize it would mark other text.
    if (m_selectionShown && !m_selecting && selectionIsStale()) {
        m_selectionShown = false;
        Q_EMIT selectionChanged();
    }
    updateScrollBar();
    viewport()->update();
}

void TerminalView::keepSelectionText()
{
    if (!m_terminal)
        return;
    const TerminalPos start = std::min(m_anchor, m_extent);
    const TerminalPos end = std::max(m_anchor, m_extent);
    m_snapshot.columns = m_terminal->columns();
    m_snapshot.rows = m_terminal->rows();
    m_snapshot.from = std::max(start, TerminalPos{m_terminal->screenTopLine(), 0});
    m_snapshot.text = m_snapshot.from <= end ? m_terminal->text(m_snapshot.from, end) : QString();
}

bool TerminalView::selectionIsStale() const
{
    if (!m_terminal)
        return true;
    const TerminalPos start = std::min(m_anchor, m_extent);
    const TerminalPos end = std::max(m_anchor, m_extent);
    // The start has dropped out of the scrollback, or a new size may have wrapped the lines anew,
    // so the old positions no longer fit.
    if (start.line < m_terminal->firstLine() || m_terminal->columns() != m_snapshot.columns ||
        m_terminal->rows() != m_snapshot.rows)
        return true;
    // Reads from the snapshot's own start, not today's screen top: the same lines are compared
    // even after they scrolled out.
    const QString now = m_snapshot.from <= end ? m_terminal->text(m_snapshot.from, end) : QString();
    return now != m_snapshot.text;
}

void TerminalView::updateScrollBar()
{
    QScrollBar* bar = verticalScrollBar();
    // Setting the range or value makes Qt call scrollContentsBy(), which would take the change for
    // the user's and move the pin.
    m_updatingScrollBar = true;
    if (!m_terminal || m_terminal->altScreen()) {
        bar->setRange(0, 0);
    } else {
        const std::int64_t first = m_terminal->firstLine();
        // The bar counts from the oldest kept line, not in line numbers: lines from 200 and a
        // screen at 1200 give 0 to 1000. The range goes first because setValue() clamps to it.
        bar->setRange(0, static_cast<int>(m_terminal->screenTopLine() - first));
        bar->setPageStep(std::max(1, m_terminal->rows()));
        bar->setValue(static_cast<int>(topLine() - first));
    }
    m_updatingScrollBar = false;
}

// Qt calls this when the bar moves. The deltas are not needed, as the bar's value gives the top
// line; at the bottom end the pin goes and the view follows the output again.
void TerminalView::scrollContentsBy(int, int)
{
    if (m_updatingScrollBar || !m_terminal)
        return;
    const std::int64_t top = m_terminal->firstLine() + verticalScrollBar()->value();
    if (top >= m_terminal->screenTopLine())
        m_pinnedTop.reset();
    else
        m_pinnedTop = top;
    viewport()->update();
}

void TerminalView::scrollBy(int lines)
{
    if (!m_terminal || m_terminal->altScreen() || lines == 0)
        return;
    const std::int64_t top =
        std::clamp(topLine() + lines, m_terminal->firstLine(), m_terminal->screenTopLine());
    if (top >= m_terminal->screenTopLine())
        m_pinnedTop.reset();
    else
        m_pinnedTop = top;
    refresh();
}

void TerminalView::fitTerminal()
{
    // A hidden view does not size the terminal: the one on screen does.
    if (!m_terminal || !isVisible())
        return;
    // A viewport of 808 by 600 with cells of 8 by 17 gives 100 columns and 34 rows; the rest stays
    // empty. At least one of each is kept, however small the view, since positionAt() clamps to
    // columns - 1.
    const QSize area = viewport()->size();
    const int columns = static_cast<int>((area.width() - 2 * Padding) / m_renderer.cellWidth());
    const int rows = (area.height() - 2 * Padding) / m_renderer.cellHeight();
    m_terminal->resize(std::max(columns, 1), std::max(rows, 1), area.width(), area.height());
}

void TerminalView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const TerminalColors& colors = m_renderer.colors();
    const bool reverse = m_terminal && m_terminal->reverseVideo();
    // Covers the padding too, which lies outside the grid that the renderer is asked to paint.
    painter.fillRect(viewport()->rect(), reverse ? colors.foreground : colors.background);
    if (!m_terminal)
        return;
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.translate(gridOrigin());
    TerminalRenderer::Frame frame;
    frame.topLine = topLine();
    frame.rows = visibleRows();
    if (m_selectionShown) {
        // A drag upwards or to the left leaves the anchor after the extent, so the ends are put in
        // order here.
        frame.selectionStart = std::min(m_anchor, m_extent);
        frame.selectionEnd = std::max(m_anchor, m_extent);
    }
    frame.hollowCursor = m_hollowWithoutFocus && !hasFocus();
    m_renderer.paint(painter, *m_terminal, frame);
}

void TerminalView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    fitTerminal();
    refresh();
}

// fitTerminal() does nothing while the view is hidden, so a size or font set in that time takes
// effect here.
void TerminalView::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    fitTerminal();
    refresh();
}

void TerminalView::keyPressEvent(QKeyEvent* event)
{
    if (!m_terminal) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // The keypad's own Page Up and Page Down carry an extra modifier that would defeat the exact
    // compares below.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if (mods == Qt::ShiftModifier && (key == Qt::Key_PageUp || key == Qt::Key_PageDown)) {
        // One row less than the screen, so a line of the previous page stays in sight: 23 of 24
        // rows.
        const int page = std::max(1, m_terminal->rows() - 1);
        scrollBy(key == Qt::Key_PageUp ? -page : page);
        return;
    }
    // Handled before sendKeyEvent() and returned from even with nothing selected, so the shortcut
    // does not reach the terminal.
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_C) {
        copySelection();
        return;
    }
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_V) {
        pasteClipboard();
        return;
    }
    if (sendKeyEvent(*m_terminal, *event)) {
        // Typing goes to the live screen, so a view that was scrolled back returns to it.
        scrollToBottom();
        event->accept();
        return;
    }
    event->ignore();
}

void TerminalView::mousePressEvent(QMouseEvent* event)
{
    if (!m_terminal)
        return;
    const QPoint point = event->position().toPoint();
    // Comes before the mouse reports, so the right button reaches the application even while a
    // program has asked for the mouse.
    if (event->button() == Qt::RightButton) {
        Q_EMIT secondaryClicked(point);
        return;
    }
    if (reportsMouse(*event)) {
        if (const auto cell = screenCellAt(point); cell && reportedButton(event->button()) != 0) {
            const VTermModifier mods = terminalModifiers(event->modifiers());
            // The button call carries no position, so the move has to tell the terminal the cell
            // first.
            m_terminal->sendMouseMove(cell->y(), cell->x(), mods);
            m_terminal->sendMouseButton(reportedButton(event->button()), true, mods);
            // Remembered so that the moves and the release of this press go to the program too,
            // even if Shift goes down meanwhile.
            m_reportedButton = event->button();
        }
        // Returns even when nothing was sent: while the program has the mouse, a press does not
        // start a selection.
        return;
    }
    if (event->button() == Qt::MiddleButton) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (clipboard->supportsSelection()) {
            const QString text = clipboard->text(QClipboard::Selection);
            if (!text.isEmpty())
                m_terminal->paste(text);
        }
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    const TerminalPos pos = positionAt(point);
    m_selecting = true;
    if ((event->modifiers() & Qt::ShiftModifier) && m_selectionShown) {
        // The anchor stays where it was, so Shift and a click stretch or shrink the selection from
        // its first end.
        m_extent = pos;
        keepSelectionText();
        viewport()->update();
        Q_EMIT selectionChanged();
        return;
    }
    // A plain press only sets the starting point. Nothing counts as selected until the drag
    // reaches another cell.
    m_anchor = pos;
    m_extent = pos;
    if (m_selectionShown) {
        m_selectionShown = false;
        viewport()->update();
        Q_EMIT selectionChanged();
    }
}

void TerminalView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_terminal)
        return;
    const QPoint point = event->position().toPoint();
    if (m_reportedButton != Qt::NoButton ||
        (reportsMouse(*event) && m_terminal->mouseMode() == Terminal::MouseMode::Move)) {
        if (const auto cell = screenCellAt(point))
            m_terminal->sendMouseMove(cell->y(), cell->x(), terminalModifiers(event->modifiers()));
        return;
    }
    if (!m_selecting || !(event->buttons() & Qt::LeftButton))
        return;
    // Dragging past the top or bottom edge scrolls the scrollback along.
    if (point.y() < 0)
        scrollBy(-1);
    else if (point.y() > viewport()->height())
        scrollBy(1);
    // Taken after the scrolling above, because the line under the pointer depends on the new top
    // line.
    const TerminalPos pos = positionAt(point);
    // Moves within one cell change nothing and would only cost a new snapshot and a repaint.
    if (pos == m_extent && m_selectionShown)
        return;
    m_extent = pos;
    // Once shown, the selection stays shown when the drag returns to its anchor, and is then that
    // one cell.
    const bool shown = m_selectionShown || m_extent != m_anchor;
    m_selectionShown = shown;
    keepSelectionText();
    viewport()->update();
    Q_EMIT selectionChanged();
}

void TerminalView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_terminal)
        return;
    if (m_reportedButton != Qt::NoButton && event->button() == m_reportedButton) {
        if (const auto cell = screenCellAt(event->position().toPoint()))
            m_terminal->sendMouseMove(cell->y(), cell->x(), terminalModifiers(event->modifiers()));
        // Sent even when the pointer is over no cell, or the program would believe the button
        // still held.
        m_terminal->sendMouseButton(reportedButton(m_reportedButton), false,
                                    terminalModifiers(event->modifiers()));
        m_reportedButton = Qt::NoButton;
        return;
    }
    if (event->button() != Qt::LeftButton || !m_selecting)
        return;
    // From here on refresh() checks the selection against its snapshot again.
    m_selecting = false;
    // Linux desktops paste the last selection with the middle button.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (m_selectionShown && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void TerminalView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!m_terminal || event->button() != Qt::LeftButton || reportsMouse(*event)) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    selectWordAt(positionAt(event->position().toPoint()));
}

void TerminalView::selectWordAt(TerminalPos pos)
{
    TerminalLine scratch;
    const TerminalLine& line = m_terminal->line(pos.line, scratch);
    const int n = static_cast<int>(line.cells.size());
    // The second half of a wide character has width 0 and no text of its own, so the search starts
    // from its first half, one column to the left.
    if (pos.column > 0 && line.cells[static_cast<size_t>(pos.column)].width == 0)
        --pos.column;
    if (!isWordChar(line.cellChars(pos.column)))
        return;
    int from = pos.column;
    int to = pos.column;
    // A second half answers with its first half's characters, so the search passes over wide
    // characters. With one at columns 4 and 5, column 5 is judged by column 4.
    auto charsAt = [&](int c) {
        const auto& cell = line.cells[static_cast<size_t>(c)];
        return cell.width == 0 && c > 0 ? line.cellChars(c - 1) : line.cellChars(c);
    };
    // Both searches stay on this line, so a word that wraps is taken only up to the edge. Both
    // ends are inclusive.
    while (from > 0 && isWordChar(charsAt(from - 1)))
        --from;
    while (to + 1 < n && isWordChar(charsAt(to + 1)))
        ++to;
    m_anchor = {pos.line, from};
    m_extent = {pos.line, to};
    m_selectionShown = true;
    // Ends the press that began the double click, so moving on with the button held does not
    // change the word.
    m_selecting = false;
    keepSelectionText();
    viewport()->update();
    Q_EMIT selectionChanged();
}

void TerminalView::wheelEvent(QWheelEvent* event)
{
    if (!m_terminal)
        return;
    // A usual wheel notch is 120, so 240 is two steps, or six lines. Smaller deltas give 0 and use
    // the pixel distance instead, when there is one.
    const int steps = event->angleDelta().y() / 120;
    if (steps == 0) {
        if (!event->pixelDelta().isNull())
            scrollBy(-event->pixelDelta().y() / std::max(1, m_renderer.cellHeight()));
        return;
    }
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    if (m_terminal->mouseMode() != Terminal::MouseMode::None && !shift) {
        if (const auto cell = screenCellAt(event->position().toPoint())) {
            const VTermModifier mods = terminalModifiers(event->modifiers());
            // Wheel steps are presses of button 4 (up) or 5 (down) at the pointer's cell, one per
            // step and with no release.
            m_terminal->sendMouseMove(cell->y(), cell->x(), mods);
            for (int i = 0; i < std::abs(steps); ++i)
                m_terminal->sendMouseButton(steps > 0 ? 4 : 5, true, mods);
        }
        return;
    }
    if (m_terminal->altScreen()) {
        // Full-screen programs without mouse reports have no scrollback; they get arrow keys.
        for (int i = 0; i < std::abs(steps) * WheelLines; ++i)
            m_terminal->sendKey(steps > 0 ? VTERM_KEY_UP : VTERM_KEY_DOWN);
        return;
    }
    // Wheel up is positive in Qt, while older lines are negative for scrollBy().
    scrollBy(-steps * WheelLines);
}

void TerminalView::setHollowCursorWithoutFocus(bool hollow)
{
    if (m_hollowWithoutFocus == hollow)
        return;
    m_hollowWithoutFocus = hollow;
    viewport()->update();
}

// The repaint is for the cursor, which may be drawn hollow or full depending on the focus.
void TerminalView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    if (m_terminal)
        m_terminal->focusIn();
    viewport()->update();
}

void TerminalView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    if (m_terminal)
        m_terminal->focusOut();
    viewport()->update();
}

// With false returned, Qt hands the Tab key on to keyPressEvent() instead of moving the focus.
bool TerminalView::focusNextPrevChild(bool)
{
    // Tab and Shift+Tab belong to the remote shell.
    return false;
}

} // namespace velkor
