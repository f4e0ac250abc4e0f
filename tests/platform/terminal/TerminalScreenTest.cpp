/*
 * Feeds fixed byte streams to a fresh terminal and compares the outcome with values written by
 * hand: row text and cursor, colours and attributes of a cell, and text that arrives in pieces.
 * Most checks are table driven: a struct describes the case, a parameterised test plays it, and
 * the table's last argument turns the case name into the test name. The single tests cover what
 * does not fit a table, such as erased cells, text given as UTF-16 and a very long write.
 */
#include <gtest/gtest.h>

#include "TerminalFixture.h"

namespace velkor::test {
namespace {

// Screens after a byte stream: the rows from the top and where the cursor ends.
struct ScreenCase
{
    // Becomes part of the test name, so it must be unique in its table and use only letters,
    // digits and underscores.
    const char* name;
    int columns;
    QByteArray in;
    // Only the rows listed are compared, at most the five the terminal has. A row that must be
    // blank needs an explicit "", as in EraseDisplayBelow. Blanks at the end of a row are left
    // out.
    std::vector<QByteArray> rows; // UTF-8
    int cursorRow;
    int cursorColumn;
};

class Screen : public testing::TestWithParam<ScreenCase>
{
};

TEST_P(Screen, RowsAndCursor)
{
    const ScreenCase& c = GetParam();
    TerminalFixture t(c.columns, 5);
    t.feed(c.in);
    for (size_t r = 0; r < c.rows.size(); ++r)
        EXPECT_EQ(t.row(static_cast<int>(r)), QString::fromUtf8(c.rows[r])) << "row " << r;
    // The cursor's line number counts the scrollback as well, so the screen's top is subtracted to
    // get a row from 0 to 4.
    EXPECT_EQ(t.terminal.cursor().line - t.terminal.screenTopLine(), c.cursorRow);
    EXPECT_EQ(t.terminal.cursor().column, c.cursorColumn);
}

// Octal escapes stop after three digits, while a hex escape would swallow a following letter such
// as the b in "a\377b". A full row leaves the cursor on its last column until another character
// comes, so FullRowThenLineBreak moves down one row, not two. With autowrap off, A and B both land
// on column 9 and B stays. In ScrollRegion only rows 2 and 3 scroll: c pushes a out and "top"
// stays. AlternateScreenHidesPrimary starts "alt" at column 7, where "primary" left the cursor,
// and ends at 10.
INSTANTIATE_TEST_SUITE_P(
    Bytes, Screen,
    testing::Values(
        ScreenCase{"PlainText", 20, "hello", {"hello"}, 0, 5},
        ScreenCase{"CarriageReturnLineFeed", 20, "ab\r\ncd", {"ab", "cd"}, 1, 2},
        ScreenCase{"LineFeedKeepsColumn", 20, "ab\ncd", {"ab", "  cd"}, 1, 4},
        ScreenCase{"CursorPosition", 20, "\x1b[3;5HX", {"", "", "    X"}, 2, 5},
        ScreenCase{"CursorBackAndOverwrite", 20, "abcdef\x1b[3DX", {"abcXef"}, 0, 4},
        ScreenCase{"CursorUpDownForward", 20, "a\r\nb\x1b[A\x1b[2CX\x1b[2BY", {"a  X", "b", "    Y"}, 2, 5},
        ScreenCase{"CursorClampsAtEdges", 10, "\x1b[99;99HX", {"", "", "", "", "         X"}, 4, 9},
        ScreenCase{"SaveRestoreCursor", 20, "ab\0337\r\nxyz\0338C", {"abC", "xyz"}, 0, 3},
        ScreenCase{"EraseToEndOfLine", 20, "abcdef\x1b[3G\x1b[K", {"ab"}, 0, 2},
        ScreenCase{"EraseToStartOfLine", 20, "abcdef\x1b[3G\x1b[1K", {"   def"}, 0, 2},
        ScreenCase{"EraseDisplayBelow", 20, "one\r\ntwo\r\nthree\x1b[2;2H\x1b[J", {"one", "t", ""}, 1, 1},
        ScreenCase{"EraseWholeDisplay", 20, "one\r\ntwo\x1b[2J", {"", ""}, 1, 3},
        ScreenCase{"InsertCharacters", 20, "abcdef\x1b[1G\x1b[2@", {"  abcdef"}, 0, 0},
        ScreenCase{"DeleteCharacters", 20, "abcdef\x1b[1G\x1b[2P", {"cdef"}, 0, 0},
        ScreenCase{"InsertLine", 20, "one\r\ntwo\x1b[1;1H\x1b[L", {"", "one", "two"}, 0, 0},
        ScreenCase{"DeleteLine", 20, "one\r\ntwo\r\nthree\x1b[1;1H\x1b[M", {"two", "three", ""}, 0, 0},
        ScreenCase{"ScrollRegion", 20, "top\x1b[2;3r\x1b[2;1Ha\r\nb\r\nc", {"top", "b", "c", ""}, 2, 1},
        ScreenCase{"Tab", 20, "a\tb", {"a       b"}, 0, 9},
        ScreenCase{"BackspaceThenOverwrite", 20, "ab\bX", {"aX"}, 0, 2},
        ScreenCase{"WrapAtRightEdge", 10, "0123456789AB", {"0123456789", "AB"}, 1, 2},
        ScreenCase{"FullRowThenLineBreak", 10, "0123456789\r\nx", {"0123456789", "x"}, 1, 1},
        ScreenCase{"DoubleWidthLineIsRefused", 10, "\033#60123456789", {"0123456789"}, 0, 9},
        ScreenCase{"AutowrapOff", 10, "\033[?7l0123456789AB", {"012345678B"}, 0, 9},
        ScreenCase{"WideCharacters", 20, QByteArray("日本x"), {"日本x"}, 0, 5},
        ScreenCase{"WideCharacterWrapsWhole", 5, QByteArray("abcd日"), {"abcd", "日"}, 1, 2},
        ScreenCase{"OverwriteHalfOfWide", 20, QByteArray("日本\x1b[2GX"), {" X本"}, 0, 2},
        ScreenCase{"CombiningMark", 20, QByteArray("e\xcc\x81x"), {"e\xcc\x81x"}, 0, 2},
        ScreenCase{"MalformedBytesBecomeReplacement", 20, "a\377b\300\257z", {"a\uFFFDb\uFFFD\uFFFDz"}, 0, 6},
        ScreenCase{"C1ControlsAreDropped", 20, "a\302\23331mb", {"a31mb"}, 0, 5},
        ScreenCase{"ZeroWidthSpaceJoinsItsCell", 20, "a\u200Bb", {"a\u200Bb"}, 0, 2},
        ScreenCase{"AlternateScreenHidesPrimary", 20, "primary\033[?1049halt", {"       alt"}, 0, 10},
        ScreenCase{
            "AlternateScreenRestoresPrimary", 20, "primary\033[?1049halt\033[?1049l", {"primary"}, 0, 7},
        ScreenCase{"AlternateScreenStartsBlank", 20, "one\x1b[?1049h\x1b[?1049l\x1b[?1049h", {""}, 0, 3}),
    [](const testing::TestParamInfo<ScreenCase>& info) { return std::string(info.param.name); });

// The pen of the cell written after an SGR sequence.
struct PenCase
{
    const char* name;
    QByteArray sgr;
    // Compared in stored form, so a case also fixes whether the colour is Default, a palette index
    // or an rgb value.
    std::uint32_t fg;
    std::uint32_t bg;
    std::uint16_t attrs;
};

class Pen : public testing::TestWithParam<PenCase>
{
};

TEST_P(Pen, CellColoursAndAttributes)
{
    const PenCase& c = GetParam();
    TerminalFixture t;
    // The sequences only change the pen, so the X lands in the top left cell and carries the pen
    // with it.
    t.feed(c.sgr + "X");
    const TerminalCell cell = t.cell(0, 0);
    EXPECT_EQ(cell.ch, U'X');
    EXPECT_EQ(cell.fg, c.fg);
    EXPECT_EQ(cell.bg, c.bg);
    // The whole mask is compared, so an extra attribute fails as much as a lacking one.
    EXPECT_EQ(cell.attrs, c.attrs);
}

using namespace TerminalColor;
using namespace TerminalAttr;

// Codes 30 to 37 and 40 to 47 give palette entries 0 to 7, and the bright ranges from 90 and 100
// give 8 to 15: 91 is 9 and 104 is 12. Bold lifts a basic foreground by 8, so 1;31 gives 9 as
// well, but SplitAcrossSequence shows that it leaves an rgb colour alone.
INSTANTIATE_TEST_SUITE_P(
    Sgr, Pen,
    testing::Values(PenCase{"Plain", "", Default, Default, 0},
                    PenCase{"Red", "\x1b[31m", indexed(1), Default, 0},
                    PenCase{"BrightRed", "\x1b[91m", indexed(9), Default, 0},
                    PenCase{"BoldRedIsBright", "\x1b[1;31m", indexed(9), Default, Bold},
                    PenCase{"GreenBackground", "\x1b[42m", Default, indexed(2), 0},
                    PenCase{"BrightBackground", "\x1b[104m", Default, indexed(12), 0},
                    PenCase{"Palette256", "\x1b[38;5;196m", indexed(196), Default, 0},
                    PenCase{"Palette256Background", "\x1b[48;5;21m", Default, indexed(21), 0},
                    PenCase{"TrueColour", "\x1b[38;2;10;20;30m", rgb(10, 20, 30), Default, 0},
                    PenCase{"TrueColourBackground", "\x1b[48;2;200;100;0m", Default, rgb(200, 100, 0), 0},
                    PenCase{"Attributes", "\x1b[1;3;4;5;7;9m", Default, Default,
                            static_cast<std::uint16_t>(Bold | Italic | Underline | Blink | Reverse | Strike)},
                    PenCase{"DoubleUnderline", "\x1b[21m", Default, Default, DoubleUnderline},
                    PenCase{"ResetAll", "\x1b[1;31;42m\x1b[0m", Default, Default, 0},
                    PenCase{"DefaultForeground", "\x1b[31;42m\x1b[39m", Default, indexed(2), 0},
                    PenCase{"DefaultBackground", "\x1b[31;42m\x1b[49m", indexed(1), Default, 0},
                    PenCase{"AttributesOff", "\x1b[1;3;4;7m\x1b[22;23;24;27m", Default, Default, 0},
                    PenCase{"SplitAcrossSequence", "\x1b[38;2;1;2;3m\x1b[1m", rgb(1, 2, 3), Default, Bold}),
    [](const testing::TestParamInfo<PenCase>& info) { return std::string(info.param.name); });

// Erased cells read as blank yet keep the colour of the pen that erased them. The text only
// reached column 2, so column 19 shows that the erase colours cells never written to.
TEST(Erase, TakesThePenBackground)
{
    TerminalFixture t;
    t.feed("abc\x1b[44m\x1b[1G\x1b[K");
    EXPECT_EQ(t.row(0), QString());
    EXPECT_EQ(t.cell(0, 0).bg, indexed(4));
    EXPECT_EQ(t.cell(0, 19).bg, indexed(4));
}

// Output arriving in pieces, cut anywhere: a character or a sequence split between writes.
struct SplitCase
{
    const char* name;
    std::vector<QByteArray> chunks;
    QByteArray row0; // UTF-8
};

class SplitWrites : public testing::TestWithParam<SplitCase>
{
};

TEST_P(SplitWrites, JoinAcrossChunks)
{
    // One terminal takes all the chunks, because the half-read character or sequence has to
    // survive from one feed to the next.
    TerminalFixture t;
    for (const QByteArray& chunk : GetParam().chunks)
        t.feed(chunk);
    EXPECT_EQ(t.row(0), QString::fromUtf8(GetParam().row0));
}

// In IncompleteThenAscii, 0xE6 announces a three-byte character but b cannot continue it, so one
// U+FFFD takes its place and b is kept. An empty write must not end a pending character. A
// combining mark that comes later still joins the e already on screen.
INSTANTIATE_TEST_SUITE_P(
    Utf8, SplitWrites,
    testing::Values(SplitCase{"TwoByteCharacter", {"a\xc3", "\xa9z"}, "a\xc3\xa9z"},
                    SplitCase{"ThreeBytesInThreeWrites", {"\xe6", "\x97", "\xa5"}, "日"},
                    SplitCase{"FourByteCharacter", {"\xf0\x9f", "\x98\x80!"}, "\xf0\x9f\x98\x80!"},
                    SplitCase{"EmptyWriteBetween", {"\xe6\x97", "", "\xa5"}, "日"},
                    SplitCase{"IncompleteThenAscii", {"a\xe6", "b"}, "a\uFFFDb"},
                    SplitCase{"EscapeSequence", {"\x1b[", "2", "CX"}, "  X"},
                    SplitCase{"CombiningMarkInNextWrite", {"e", "\xcc\x81"}, "e\xcc\x81"}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST(SplitWrites, TextWriteKeepsItsCharacters)
{
    TerminalFixture t;
    // This entry point takes UTF-16 text instead of bytes; the é and 日 show that characters beyond
    // ASCII come through whole.
    t.terminal.write(QStringView(u"Connecting: h\u00e9te \u65e5"));
    EXPECT_EQ(t.row(0), QString::fromUtf8("Connecting: héte 日"));
}

TEST(LongWrites, OneHugeRunOfText)
{
    // libvterm decodes a text run on its stack; a long line must not reach it in one piece.
    TerminalFixture t(80, 24, 100);
    QByteArray big;
    // About a million characters in a pattern that repeats every four bytes: a two-byte é, then
    // two x. A piece that ends between the two bytes of an é must not turn it into U+FFFD.
    for (int i = 0; i < 1 << 20; ++i)
        big += i % 3 == 0 ? QByteArray("\xc3\xa9") : QByteArray("x");
    t.feed(big);
    // The text fills 13107 rows of 80 and leaves 16 characters for one more, far beyond the limit,
    // so the scrollback holds exactly 100 lines.
    EXPECT_EQ(t.terminal.scrollbackLines(), 100);
    for (int r = 0; r < 24; ++r)
        EXPECT_FALSE(t.row(r).contains(QChar(0xFFFD))) << "row " << r;
    // Row 0 is measured because the last row holds only those 16 characters. An é is one UTF-16
    // unit, so a full row has size 80.
    EXPECT_EQ(t.row(0).size(), 80);
}

} // namespace
} // namespace velkor::test
