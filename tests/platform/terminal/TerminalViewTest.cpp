/*
 * Drives a TerminalView with synthetic mouse, wheel and key events and with bytes written to its
 * Terminal, then checks the text it sends back, its selection and scroll state, and the pixels it
 * paints. The fixture joins one view to one terminal and collects what would go to the remote side
 * in a string. Event delivery is synchronous, so state can be checked at once, while painting
 * comes later through the event loop, and tests on pixels or paints therefore wait or process
 * events first. The last test puts two views on one terminal to show which state belongs to the
 * view.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

#include "platform/terminal/Terminal.h"
#include "platform/terminal/TerminalView.h"

#include "support/TestSupport.h"
#include "support/WidgetInput.h"

#include <QSignalSpy>

namespace velkor::test {
namespace {

// Has to match the margin the view really uses: the grid size check and the points that are
// clicked and sampled are computed from it.
constexpr int Padding = 4; // the view's margin around the grid

// The colours set here all differ, so one sampled pixel tells which role painted it.
TerminalColors testColors()
{
    TerminalColors c;
    c.background = QColor(0x10, 0x10, 0x10);
    c.foreground = QColor(0xC0, 0xC0, 0xC0);
    c.cursor = QColor(0xFF, 0x00, 0xFF);
    c.selection = QColor(0x80, 0x80, 0x00);
    c.red = QColor(0xFF, 0x00, 0x00);
    c.green = QColor(0x00, 0xFF, 0x00);
    c.blue = QColor(0x00, 0x00, 0xFF);
    return c;
}

// The tests read cellSize() for their positions, so none of them depends on the exact cell these
// values give.
TerminalTextStyle testStyle()
{
    return {QStringLiteral("DejaVu Sans Mono"), {}, 14.0, 1.2};
}

// A new instance is made for each test, so the modes, scrollback and input of one test cannot leak
// into the next.
class ViewTest : public testing::Test
{
protected:
    ViewTest() : view(&terminal)
    {
        terminal.setInputHandler([this](const QString& text) { input += text; });
        view.setColors(testColors());
        view.setTextStyle(testStyle());
        view.resize(400, 200);
        view.show();
    }

    // Viewport position of the middle of a cell, counted from zero. With cells 8 by 20, row 1 and
    // column 2 give x = 4 + 2.5 * 8 = 24 and y = 4 + 1.5 * 20 = 34.
    QPoint cellCentre(int row, int column) const
    {
        const QSizeF cell = view.cellSize();
        return QPoint(Padding + static_cast<int>((column + 0.5) * cell.width()),
                      Padding + static_cast<int>((row + 0.5) * cell.height()));
    }

    // Pending events run first, so updates already due are in the state that is grabbed. The grab
    // is indexed with widget coordinates, which fits a device pixel ratio of 1. The middle of a
    // cell holding a space shows its background, as no glyph covers it.
    QColor pixel(int row, int column)
    {
        QCoreApplication::processEvents();
        const QImage image = view.viewport()->grab().toImage();
        return image.pixelColor(cellCentre(row, column));
    }

    // Qt's convention: button is the one that changed and buttons are those held after the event.
    // A press therefore names the left button in both, a drag move has it in buttons only, and a
    // release in button only. The event goes to the viewport, where a scroll area receives its
    // mouse input.
    void mouse(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QMouseEvent event(type, pos, view.viewport()->mapToGlobal(pos), button, buttons, mods);
        QApplication::sendEvent(view.viewport(), &event);
    }

    // Qt counts 120 units of angle for one notch of a common wheel; positive notches turn towards
    // older output.
    void wheel(int notches, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        const QPoint pos = cellCentre(1, 1);
        QWheelEvent event(pos, view.viewport()->mapToGlobal(pos), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &event);
    }

    // Sent straight to the view, so it arrives whether or not the window has the keyboard focus.
    void key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
    {
        QKeyEvent event(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(&view, &event);
    }

    void feed(const QByteArray& bytes) { terminal.write(QByteArrayView(bytes)); }

    // Declared before the view, which holds a pointer to it: members are destroyed in reverse
    // order, so the view goes first. The size given here is only the initial one, since the view
    // fits the terminal to its own area.
    Terminal terminal{80, 24, 1000};
    TerminalView view;
    QString input;
};

TEST_F(ViewTest, SizesTheTerminalToItsArea)
{
    std::pair<int, int> reported;
    // Set after the fixture's first resize, so reported holds what the resize below causes.
    terminal.setResizeHandler([&](int columns, int rows, int, int) { reported = {columns, rows}; });
    view.resize(600, 300);
    const QSizeF cell = view.cellSize();
    const QSize area = view.viewport()->size();
    // The margin is taken off both sides and a partly visible cell does not count: an area 590
    // wide with cells 8.4 wide gives 582 / 8.4 = 69.3, so 69 columns.
    EXPECT_EQ(terminal.columns(), static_cast<int>((area.width() - 2 * Padding) / cell.width()));
    EXPECT_EQ(terminal.rows(), static_cast<int>((area.height() - 2 * Padding) / cell.height()));
    EXPECT_EQ(reported, std::make_pair(terminal.columns(), terminal.rows()));
}

TEST_F(ViewTest, PaintsCellColoursAndTheCursor)
{
    // Fills columns 0 to 6 of the first row, one case per cell. The foreground case needs a glyph
    // that covers the cell's middle, and the closing line break moves the cursor to row 1, column
    // 0, away from the sampled cells. Colour 21 of the 256 is 16 + 5 in the cube: no red, no
    // green, blue at its highest level.
    feed("\x1b[31m\xe2\x96\x88\x1b[0m" // red full block: the foreground
         "\x1b[42m \x1b[0m"            // green background
         " "                           // default background
         "\x1b[44m \x1b[0m"            // blue background
         "\x1b[7m \x1b[0m"             // reverse: the default foreground as background
         "\x1b[48;2;1;2;3m \x1b[0m"    // true colour
         "\x1b[48;5;21m \x1b[0m"       // the 256-colour cube
         "\r\n");
    // Green cannot be there before the text is painted, so seeing it means the row is ready for
    // the checks that follow.
    ASSERT_TRUE(waitUntil([&] { return pixel(0, 1) == QColor(0, 255, 0); }));
    EXPECT_EQ(pixel(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(pixel(0, 2), QColor(0x10, 0x10, 0x10));
    EXPECT_EQ(pixel(0, 3), QColor(0, 0, 255));
    EXPECT_EQ(pixel(0, 4), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(pixel(0, 5), QColor(1, 2, 3));
    EXPECT_EQ(pixel(0, 6), QColor(0, 0, 255));
    EXPECT_EQ(pixel(1, 0), QColor(0xFF, 0x00, 0xFF)) << "block cursor";

    // A new scheme repaints what is already on screen.
    TerminalColors other = testColors();
    other.red = QColor(0x12, 0x34, 0x56);
    // No text is written again: the cell keeps its meaning of palette red and takes the new value
    // from the scheme.
    view.setColors(other);
    EXPECT_EQ(pixel(0, 0), QColor(0x12, 0x34, 0x56));
}

TEST_F(ViewTest, HiddenCursorIsNotPainted)
{
    // The cursor of a fresh terminal sits at row 0, column 0, so that cell would be magenta if it
    // were still drawn.
    feed("\x1b[?25l");
    ASSERT_TRUE(waitUntil([&] { return pixel(0, 0) == QColor(0x10, 0x10, 0x10); }));
}

// Of several views, the one without the keyboard draws its cursor as an outline; given the
// keyboard it draws the block again.
TEST_F(ViewTest, AHollowCursorWhileAnotherViewHasTheKeyboard)
{
    view.setHollowCursorWithoutFocus(true);
    QWidget other;
    other.setFocusPolicy(Qt::StrongFocus);
    other.show();
    ASSERT_TRUE(test::focusOn(&other));
    feed("ab");
    const QSizeF cell = view.cellSize();
    // After "ab" the cursor is on column 2. This point is halfway down that cell's left edge: with
    // cells 8.4 wide, x = 4 + round(16.8) = 21.
    const QPoint corner(Padding + static_cast<int>(std::lround(2 * cell.width())),
                        Padding + static_cast<int>(cell.height() / 2));
    // pixel() looks at the middle of a cell, which an outline leaves free, so the edge needs a
    // probe of its own.
    const auto at = [&](QPoint p) {
        QCoreApplication::processEvents();
        return view.viewport()->grab().toImage().pixelColor(p);
    };
    ASSERT_TRUE(waitUntil([&] { return at(corner) == QColor(0xFF, 0x00, 0xFF); }))
        << "the outline's left edge";
    EXPECT_EQ(pixel(0, 2), QColor(0x10, 0x10, 0x10)) << "the middle shows the cell";

    ASSERT_TRUE(test::focusOn(&view));
    EXPECT_TRUE(waitUntil([&] { return pixel(0, 2) == QColor(0xFF, 0x00, 0xFF); })) << "a solid block";
}

TEST_F(ViewTest, MouseDragSelectsAndPaintsTheSelection)
{
    feed("abcd  efgh\r\nnext");
    QSignalSpy changed(&view, &TerminalView::selectionChanged);
    mouse(QEvent::MouseButtonPress, cellCentre(0, 0), Qt::LeftButton, Qt::LeftButton);
    // The selection runs in reading order, not as a rectangle: from the first cell to the end of
    // row 0, then columns 0 and 1 of row 1, the cell under the pointer included. The blank rest of
    // row 0 adds no spaces to the text.
    mouse(QEvent::MouseMove, cellCentre(1, 1), Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, cellCentre(1, 1), Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(view.hasSelection());
    EXPECT_GT(changed.count(), 0);
    EXPECT_EQ(view.selectedText(), QStringLiteral("abcd  efgh\nne"));
    // Column 4 is one of the two spaces, so the selection colour is seen without a letter over it.
    EXPECT_EQ(pixel(0, 4), QColor(0x80, 0x80, 0x00));

    ASSERT_TRUE(view.copySelection());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("abcd  efgh\nne"));

    // A click without a drag clears it.
    mouse(QEvent::MouseButtonPress, cellCentre(0, 2), Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, cellCentre(0, 2), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(view.hasSelection());
    EXPECT_EQ(view.selectedText(), QString());
}

TEST_F(ViewTest, DoubleClickSelectsAWord)
{
    feed("ls /var/log; echo");
    // Column 6 is the "r" of "/var/log". The slashes count as part of the word; the space before
    // it and the semicolon after it end it.
    mouse(QEvent::MouseButtonDblClick, cellCentre(0, 6), Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(view.selectedText(), QStringLiteral("/var/log"));
}

TEST_F(ViewTest, SelectionReachesIntoTheScrollback)
{
    feed("first line\r\n");
    // Forty-one lines are far more than a view 200 pixels high can show, so the first has left the
    // screen by the time everything is selected.
    for (int i = 0; i < 40; ++i)
        feed("filler\r\n");
    view.selectAll();
    EXPECT_TRUE(view.selectedText().startsWith(QStringLiteral("first line\nfiller\n")));
}

// A selection follows its text or goes: one left behind would mark text it never covered.
TEST_F(ViewTest, ASelectionGoesWhenItsTextChangesOrTheGridResizes)
{
    // One way to disturb a selection, through the terminal or through the view, and whether the
    // selection has to survive it.
    struct Case
    {
        const char* name;
        std::function<void(Terminal&, TerminalView&)> change;
        bool stays;
    };
    // The inner lambda holds its own copy of the bytes, because it runs long after the argument is
    // gone.
    auto writes = [](QByteArray bytes) {
        return [bytes](Terminal& t, TerminalView&) { t.write(QByteArrayView(bytes)); };
    };
    QByteArray filler;
    for (int i = 0; i < 40; ++i)
        filler += "filler\r\n";
    const Case cases[] = {
        {"clear", writes("\x1b[H\x1b[2J"), false},
        {"clear with the scrollback", writes("\x1b[H\x1b[2J\x1b[3J"), false},
        {"overwritten in place", writes("\x1b[1;1Hxyz"), false},
        {"resize", [](Terminal&, TerminalView& v) { v.resize(300, 150); }, false},
        {"output below it", writes("\r\nmore output\r\n"), true},
        {"scrolled into the scrollback", writes(filler), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the smaller size of the resize case, so each round starts on the same grid.
        view.resize(400, 200);
        // Homes the cursor and clears screen and scrollback, which puts "abcd" at row 0, column 0
        // whatever the previous case left behind.
        feed("\x1b[H\x1b[2J\x1b[3Jabcd efgh\r\nnext");
        QCoreApplication::processEvents();
        mouse(QEvent::MouseButtonPress, cellCentre(0, 0), Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, cellCentre(0, 3), Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, cellCentre(0, 3), Qt::LeftButton, Qt::NoButton);
        ASSERT_EQ(view.selectedText(), QStringLiteral("abcd"));
        c.change(terminal, view);
        // The repaint after a write comes on the next frame.
        if (c.stays)
            QTest::qWait(60);
        else
            EXPECT_TRUE(waitUntil([&] { return !view.hasSelection(); }));
        // A selection that stays gives no event to wait for, so the fixed wait above leaves time
        // for a late repaint to drop it before this check.
        EXPECT_EQ(view.hasSelection(), c.stays);
        EXPECT_EQ(view.selectedText(), c.stays ? QStringLiteral("abcd") : QString());
        if (!c.stays) {
            EXPECT_NE(pixel(0, 0), QColor(0x80, 0x80, 0x00)) << "no highlight is left painted";
        }
    }
}

TEST_F(ViewTest, WheelAndKeysScrollTheScrollback)
{
    for (int i = 0; i < 60; ++i)
        feed("line " + QByteArray::number(i) + "\r\n");
    EXPECT_EQ(view.scrolledBack(), 0);
    wheel(1);
    // One notch is three rows.
    EXPECT_EQ(view.scrolledBack(), 3);
    // While scrolled back, new output does not move what is shown.
    feed("more\r\nmore\r\n");
    // The two new rows are added to the distance from the live screen, 3 + 2 = 5, which keeps the
    // same text in view.
    EXPECT_EQ(view.scrolledBack(), 5);
    key(Qt::Key_PageUp, Qt::ShiftModifier);
    // A page is one row less than the screen, so one row stays visible as an overlap. With 8 rows
    // this is 5 + 7 = 12, and the notch back down leaves 9.
    EXPECT_EQ(view.scrolledBack(), 5 + terminal.rows() - 1);
    EXPECT_EQ(input, QString()) << "local scrolling sends nothing";
    wheel(-1);
    EXPECT_EQ(view.scrolledBack(), 2 + terminal.rows() - 1);

    QCoreApplication::processEvents();
    QScrollBar* bar = view.verticalScrollBar();
    // The bar's maximum is the live screen and lower values lie further back, the reverse of how
    // scrolledBack() counts.
    EXPECT_EQ(bar->maximum() - bar->value(), view.scrolledBack());
    bar->setValue(bar->maximum() - 10);
    EXPECT_EQ(view.scrolledBack(), 10);

    // Typing goes back to the live screen.
    key(Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    EXPECT_EQ(view.scrolledBack(), 0);
    EXPECT_EQ(input, QStringLiteral("a"));
}

TEST_F(ViewTest, WheelOnTheAlternateScreenSendsArrows)
{
    feed("\x1b[?1049h");
    // The alternate screen has no scrollback to move through, so the notch becomes three presses
    // of the up arrow, matching its three rows elsewhere.
    wheel(1);
    EXPECT_EQ(input, QStringLiteral("\x1b[A\x1b[A\x1b[A"));
    EXPECT_EQ(view.scrolledBack(), 0);
}

TEST_F(ViewTest, MouseReportsGoToTheRemoteSide)
{
    feed("\x1b[?1000h");
    input.clear();
    mouse(QEvent::MouseButtonPress, cellCentre(1, 2), Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, cellCentre(1, 2), Qt::LeftButton, Qt::NoButton);
    // A report is ESC [ M and three characters, each offset by 32: button, column and row, the
    // last two counted from one. Column 2 gives 32 + 3, "#", and row 1 gives 32 + 2, a double
    // quote. The press is button 0, a space; the release is code 3, "#".
    EXPECT_EQ(input, QStringLiteral("\x1b[M #\"\x1b[M##\""));
    EXPECT_FALSE(view.hasSelection());

    // Shift keeps the mouse for selecting.
    input.clear();
    mouse(QEvent::MouseButtonPress, cellCentre(0, 0), Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(input, QString());
}

TEST_F(ViewTest, SecondaryClickIsReportedAndNeverSent)
{
    feed("\x1b[?1000h");
    input.clear();
    QSignalSpy clicked(&view, &TerminalView::secondaryClicked);
    // Mouse reporting is on, yet the right button stays local: press and release together give one
    // signal, with the position in viewport coordinates.
    mouse(QEvent::MouseButtonPress, cellCentre(2, 3), Qt::RightButton, Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, cellCentre(2, 3), Qt::RightButton, Qt::NoButton);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toPoint(), cellCentre(2, 3));
    EXPECT_EQ(input, QString());
}

TEST_F(ViewTest, TabStaysInTheTerminal)
{
    // Qt normally uses Tab and Backtab to move the focus between widgets; here both have to reach
    // the terminal as input.
    key(Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(input, QStringLiteral("\t\x1b[Z"));
}

TEST_F(ViewTest, CopyAndPasteKeys)
{
    feed("\x1b[?2004hcopy me");
    view.selectAll();
    key(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("copy me"));
    input.clear();
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted\x1b[201~"));
    key(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    // Bracketed paste wraps the text in 200~ and 201~ markers. The escape character inside the
    // clipboard text is dropped, leaving a plain "[201~"; kept, it would end the paste early and
    // the rest would count as typed.
    EXPECT_EQ(input, QStringLiteral("\x1b[200~pasted[201~\x1b[201~"));
}

TEST_F(ViewTest, TakesNoInputMethod)
{
    // The attribute is held per widget, so the view and its viewport are checked separately.
    EXPECT_FALSE(view.testAttribute(Qt::WA_InputMethodEnabled));
    EXPECT_FALSE(view.viewport()->testAttribute(Qt::WA_InputMethodEnabled));
}

// Counts the paints of a widget.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false hands the event on, so the watched widget still paints as usual.
        return false;
    }
};

TEST_F(ViewTest, AFloodOfWritesPaintsOnce)
{
    PaintCounter counter;
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return view.isVisible();
    }));
    QTest::qWait(50); // let the first paints of showing the view go by
    view.viewport()->installEventFilter(&counter);
    // The loop never returns to the event loop, so all thousand writes fall before the next
    // possible frame. The colour cycles too: i = 10 writes "chunk 10" in colour 32.
    for (int i = 0; i < 1000; ++i)
        feed("\x1b[3" + QByteArray::number(i % 8) + "mchunk " + QByteArray::number(i) + "\r\n");
    EXPECT_EQ(counter.paints, 0) << "writing never paints by itself";
    ASSERT_TRUE(waitUntil([&] { return counter.paints > 0; }));
    // Time for a second paint to show up, were the writes spread over several frames.
    QTest::qWait(100);
    EXPECT_EQ(counter.paints, 1);
}

TEST(TwoViews, ShareTheTerminalButNotTheSelectionOrScroll)
{
    Terminal terminal(40, 10, 1000);
    TerminalView first(&terminal);
    TerminalView second(&terminal);
    for (TerminalView* v : {&first, &second}) {
        v->setTextStyle(testStyle());
        v->resize(400, 200);
        v->show();
    }
    for (int i = 0; i < 30; ++i)
        terminal.write(QByteArrayView("row\r\n"));
    first.selectAll();
    EXPECT_TRUE(first.hasSelection());
    EXPECT_FALSE(second.hasSelection());
    // The bar's range follows the output only after events have run; before that, value 0 could
    // still be the live screen.
    ASSERT_TRUE(waitUntil([&] { return first.verticalScrollBar()->maximum() > 0; }));
    first.verticalScrollBar()->setValue(0);
    EXPECT_GT(first.scrolledBack(), 0);
    EXPECT_EQ(second.scrolledBack(), 0);
}

} // namespace
} // namespace velkor::test
