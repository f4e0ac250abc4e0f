#pragma once

#include <cstdint>
#include <optional>

#include <QAbstractScrollArea>
#include <QPointer>

#include "platform/terminal/TerminalColors.h"
#include "platform/terminal/TerminalPos.h"
#include "platform/terminal/TerminalRenderer.h"
#include "platform/terminal/TerminalTextStyle.h"

namespace velkor {

class RepaintThrottle;
class Terminal;

// Shows a Terminal and feeds it keys, mouse reports and its size. The view is also its own
// controller: it keeps the selection and the scroll position, so two views of one terminal
// select and scroll apart. Keys come from the hardware keyboard only (no input method), and
// the font never follows the system's text scaling. Shift+PageUp/PageDown scroll locally,
// Ctrl+Shift+C/V copy and paste, Shift with the mouse selects even when the remote side takes
// mouse reports.
class TerminalView final : public QAbstractScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminalView)

public:
    explicit TerminalView(QWidget* parent = nullptr);
    explicit TerminalView(Terminal* terminal, QWidget* parent = nullptr);
    ~TerminalView() override;

    void setTerminal(Terminal* terminal);
    Terminal* terminal() const { return m_terminal; }
    void setColors(const TerminalColors& colors);
    const TerminalColors& colors() const { return m_renderer.colors(); }
    void setTextStyle(const TerminalTextStyle& style);
    // Draws the cursor as an outline while the view has no keyboard focus, so that of several
    // views the one that types shows a solid block.
    void setHollowCursorWithoutFocus(bool hollow);
    const TerminalTextStyle& textStyle() const { return m_style; }
    // Pixel size of one cell.
    QSizeF cellSize() const;

    bool hasSelection() const { return m_selectionShown; }
    // The selected text, "" without a selection.
    QString selectedText() const;
    void clearSelection();
    void selectAll();
    // Puts the selection on the clipboard; false when nothing is selected.
    bool copySelection();
    // Pastes the clipboard's plain text into the terminal.
    void pasteClipboard();

    // Lines between the bottom of the view and the live screen; 0 follows the output.
    int scrolledBack() const;
    void scrollToBottom();

Q_SIGNALS:
    // The secondary (right) button was pressed; the position is in the view's coordinates.
    void secondaryClicked(const QPoint& position);
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    std::int64_t topLine() const;
    int visibleRows() const;
    QPoint gridOrigin() const;
    TerminalPos positionAt(const QPoint& point) const;
    // The live screen's cell under the point, for mouse reports; none when it shows scrollback.
    std::optional<QPoint> screenCellAt(const QPoint& point) const;
    bool reportsMouse(const QMouseEvent& event) const;
    void onContentsChanged();
    void refresh();
    void updateScrollBar();
    void scrollBy(int lines);
    void fitTerminal();
    void styleScrollBar();
    void selectWordAt(TerminalPos pos);

    QPointer<Terminal> m_terminal;
    QMetaObject::Connection m_contentsConnection;
    TerminalRenderer m_renderer;
    TerminalTextStyle m_style;
    RepaintThrottle* m_throttle;
    std::optional<std::int64_t> m_pinnedTop; // the top line while scrolled back
    bool m_updatingScrollBar = false;
    TerminalPos m_anchor;
    TerminalPos m_extent;
    bool m_selecting = false;
    bool m_selectionShown = false;
    bool m_hollowWithoutFocus = false;
    // What the selection covered on the screen when it was made: the screen's text may change
    // under it (clear, a redraw after a resize), the scrollback's never does.
    struct SelectionSnapshot
    {
        int columns = 0;
        int rows = 0;
        TerminalPos from;
        QString text;
    };
    SelectionSnapshot m_snapshot;
    Qt::MouseButton m_reportedButton = Qt::NoButton;

    void keepSelectionText();
    bool selectionIsStale() const;
};

} // namespace velkor
