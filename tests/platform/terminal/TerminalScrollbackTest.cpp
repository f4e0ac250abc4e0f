#include <gtest/gtest.h>

#include <deque>
#include <utility>
#include <vector>

#include "platform/terminal/TerminalScrollback.h"

#include "TerminalFixture.h"

namespace velkor::test {
namespace {

using namespace TerminalColor;

QByteArray numberedLines(int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += "line " + QByteArray::number(i) + "\r\n";
    return out;
}

// How many lines the ring keeps for a given limit, and which ones.
struct RingCase
{
    const char* name;
    int limit;
    int written;
    int kept;
    const char* oldest; // text of the first kept line, "" when none is kept
};

class RingLimits : public testing::TestWithParam<RingCase>
{
};

TEST_P(RingLimits, KeepsTheNewestLines)
{
    const RingCase& c = GetParam();
    TerminalFixture t(10, 3, c.limit);
    t.feed(numberedLines(c.written));
    EXPECT_EQ(t.terminal.scrollbackLines(), c.kept);
    EXPECT_EQ(t.terminal.screenTopLine() - t.terminal.firstLine(), c.kept);
    if (c.kept > 0) {
        EXPECT_EQ(t.lineText(t.terminal.firstLine()), QString::fromLatin1(c.oldest));
        // The newest scrollback line sits right above the screen.
        EXPECT_EQ(t.lineText(t.terminal.screenTopLine() - 1),
                  QStringLiteral("line %1").arg(c.written - 3 + 0));
    }
}

// 3 rows: after n lines and a final line break the screen holds the last two lines and a blank one,
// so n - 2 lines have scrolled out.
INSTANTIATE_TEST_SUITE_P(Scrollback, RingLimits,
                         testing::Values(RingCase{"NotYetFull", 100, 10, 8, "line 0"},
                                         RingCase{"ExactlyFull", 8, 10, 8, "line 0"},
                                         RingCase{"Overflowed", 5, 20, 5, "line 13"},
                                         RingCase{"OverflowedManyTimes", 7, 1000, 7, "line 991"},
                                         RingCase{"Disabled", 0, 20, 0, ""}),
                         [](const testing::TestParamInfo<RingCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(Scrollback, KeepsColoursAndAttributesOfEachCell)
{
    TerminalFixture t(20, 2, 10);
    t.feed("\x1b[1;31mred\x1b[0m plain \x1b[48;2;1;2;3mbg\x1b[0m\r\n\r\n\r\n");
    ASSERT_EQ(t.terminal.scrollbackLines(), 2);
    TerminalLine scratch;
    const TerminalLine& line = t.terminal.line(t.terminal.firstLine(), scratch);
    EXPECT_EQ(line.text(0, 20), QStringLiteral("red plain bg"));
    EXPECT_EQ(line.cells[0].fg, indexed(9));
    EXPECT_EQ(line.cells[0].attrs, TerminalAttr::Bold);
    EXPECT_EQ(line.cells[3].fg, Default);
    EXPECT_EQ(line.cells[3].attrs, 0);
    EXPECT_EQ(line.cells[10].bg, rgb(1, 2, 3));
    EXPECT_EQ(line.cells[11].bg, rgb(1, 2, 3));
    EXPECT_EQ(line.cells[12].bg, Default);
}

TEST(Scrollback, KeepsWideAndCombinedCharacters)
{
    TerminalFixture t(20, 2, 10);
    t.feed(QByteArray("a日e\xcc\x81本\r\n\r\n\r\n"));
    TerminalLine scratch;
    const TerminalLine& line = t.terminal.line(t.terminal.firstLine(), scratch);
    EXPECT_EQ(line.text(0, 20), QString::fromUtf8("a日e\xcc\x81本"));
    EXPECT_EQ(line.cells[1].width, 2);
    EXPECT_EQ(line.cells[2].width, 0);
    EXPECT_EQ(line.cellChars(3), std::u32string_view(U"e\u0301"));
    EXPECT_EQ(line.cells[4].width, 2);
}

TEST(Scrollback, KeepsColouredBlankCellsAtTheEnd)
{
    // A status bar painted to the edge must come back painted to the edge.
    TerminalFixture t(10, 2, 10);
    t.feed("\x1b[44m\x1b[K\x1b[0mx\r\n\r\n\r\n");
    TerminalLine scratch;
    const TerminalLine& line = t.terminal.line(t.terminal.firstLine(), scratch);
    EXPECT_EQ(line.cells[9].bg, indexed(4));
}

TEST(Scrollback, AlternateScreenAddsNothing)
{
    TerminalFixture t(10, 3, 100);
    t.feed("before\r\n");
    const int kept = t.terminal.scrollbackLines();
    t.feed("\x1b[?1049h" + numberedLines(50) + "\x1b[?1049l");
    EXPECT_EQ(t.terminal.scrollbackLines(), kept);
    EXPECT_EQ(t.row(0), QStringLiteral("before"));
}

TEST(Scrollback, ScrollRegionBelowTheTopKeepsNothing)
{
    TerminalFixture t(10, 4, 100);
    t.feed("\x1b[2;4r\x1b[2;1H" + numberedLines(10));
    EXPECT_EQ(t.terminal.scrollbackLines(), 0);
}

TEST(ScrollbackRing, UnpacksToAnyWidth)
{
    TerminalScrollback ring(4);
    TerminalLine line;
    line.reset(6, TerminalCell{});
    const char32_t text[] = U"abcdef";
    for (int i = 0; i < 6; ++i)
        line.cells[static_cast<size_t>(i)].ch = text[i];
    line.cells[4].width = 2;
    line.cells[4].ch = U'日';
    line.cells[5] = TerminalCell{0, Default, Default, 0, 0};
    ring.push(line);

    TerminalLine out;
    ring.read(0, 10, out);
    EXPECT_EQ(out.cells.size(), 10u);
    EXPECT_EQ(out.text(0, 10), QString::fromUtf8("abcd日"));
    ring.read(0, 5, out);
    // The wide character no longer fits: it goes rather than sticking out of the line.
    EXPECT_EQ(out.text(0, 5), QStringLiteral("abcd"));
}

// One-character lines make the ring's order easy to read back.
void pushChar(TerminalScrollback& ring, char32_t c)
{
    TerminalLine line;
    line.reset(4, TerminalCell{});
    line.cells[0].ch = c;
    ring.push(line);
}

QString textAt(const TerminalScrollback& ring, int index)
{
    TerminalLine out;
    ring.read(index, 4, out);
    return out.text(0, 4);
}

TEST(ScrollbackRing, FullRingReusesItsOldestSlots)
{
    TerminalScrollback ring(3);
    for (int i = 0; i < 10; ++i)
        pushChar(ring, static_cast<char32_t>(U'0' + i));
    ASSERT_EQ(ring.size(), 3);
    EXPECT_EQ(textAt(ring, 0), QStringLiteral("7"));
    TerminalLine out;
    ASSERT_TRUE(ring.popNewest(4, out));
    EXPECT_EQ(out.text(0, 4), QStringLiteral("9"));
    pushChar(ring, U'x');
    EXPECT_EQ(textAt(ring, 0), QStringLiteral("7"));
    EXPECT_EQ(textAt(ring, 2), QStringLiteral("x"));
}

TEST(ScrollbackRing, PopAfterPartialFillKeepsOrder)
{
    TerminalScrollback ring(10);
    for (char32_t c : {U'a', U'b', U'c', U'd'})
        pushChar(ring, c);
    TerminalLine out;
    ring.popNewest(4, out);
    ring.popNewest(4, out);
    pushChar(ring, U'z');
    ASSERT_EQ(ring.size(), 3);
    EXPECT_EQ(textAt(ring, 0), QStringLiteral("a"));
    EXPECT_EQ(textAt(ring, 1), QStringLiteral("b"));
    EXPECT_EQ(textAt(ring, 2), QStringLiteral("z"));
}

// The packed form gives back every cell as it was: characters, wide halves, combining marks,
// attributes and every kind of colour, whatever the neighbours.
struct CellCase
{
    const char* name;
    std::vector<TerminalCell> cells;                      // cells, with Cluster cells' ch unused
    std::vector<std::pair<int, std::u32string>> clusters; // column, characters
    bool wrapped = false;
};

class PackedRoundTrip : public testing::TestWithParam<CellCase>
{
};

TerminalLine lineOf(const CellCase& c)
{
    TerminalLine line;
    line.reset(static_cast<int>(c.cells.size()), TerminalCell{});
    for (size_t i = 0; i < c.cells.size(); ++i)
        line.cells[i] = c.cells[i];
    for (const auto& [column, chars] : c.clusters)
        line.setCluster(column, chars);
    line.wrapped = c.wrapped;
    return line;
}

TEST_P(PackedRoundTrip, GivesBackEveryCell)
{
    const CellCase& c = GetParam();
    const TerminalLine in = lineOf(c);
    TerminalScrollback ring(4);
    ring.push(in);
    TerminalLine out;
    const int columns = static_cast<int>(in.cells.size());
    ring.read(0, columns, out);
    ASSERT_EQ(out.cells.size(), in.cells.size());
    EXPECT_EQ(out.wrapped, in.wrapped);
    for (int i = 0; i < columns; ++i) {
        SCOPED_TRACE(i);
        const TerminalCell& a = in.cells[static_cast<size_t>(i)];
        const TerminalCell& b = out.cells[static_cast<size_t>(i)];
        EXPECT_EQ(b.width, a.width);
        EXPECT_EQ(b.fg, a.fg);
        EXPECT_EQ(b.bg, a.bg);
        // Protection is a screen matter: a scrolled-out line cannot be erased selectively.
        EXPECT_EQ(b.attrs & ~TerminalAttr::Protected, a.attrs & ~TerminalAttr::Protected);
        const std::u32string_view want = in.cellChars(i);
        // A never-written blank comes back as a space; both draw the same and copy as a space.
        if (want.empty() && a.width == 1)
            EXPECT_TRUE(out.cellChars(i).empty() || out.cellChars(i) == U" ");
        else
            EXPECT_EQ(out.cellChars(i), want);
    }
    EXPECT_EQ(out.text(0, columns), in.text(0, columns));
}

TerminalCell cell(char32_t ch, std::uint32_t fg = Default, std::uint32_t bg = Default,
                  std::uint16_t attrs = 0, std::uint8_t width = 1)
{
    return TerminalCell{ch, fg, bg, attrs, width};
}

INSTANTIATE_TEST_SUITE_P(
    Scrollback, PackedRoundTrip,
    testing::Values(
        CellCase{"PlainText", {cell(U'a'), cell(U'b'), cell(U' '), cell(U'c')}, {}},
        CellCase{"EveryColourKind",
                 {cell(U'd'), cell(U'0', indexed(0)), cell(U'1', indexed(255), indexed(16)),
                  cell(U'r', rgb(0, 0, 0)), cell(U'w', rgb(255, 255, 255), rgb(1, 2, 3)),
                  cell(U'x', Default, rgb(0x12, 0x34, 0x56)), cell(U'z', 0x7F00ABCDu, 0xFFFFFFFFu)},
                 {}},
        CellCase{"EveryAttribute",
                 {cell(U'B', Default, Default, TerminalAttr::Bold),
                  cell(U'I', Default, Default, TerminalAttr::Italic | TerminalAttr::Underline),
                  cell(U'D', Default, Default, TerminalAttr::DoubleUnderline | TerminalAttr::Blink),
                  cell(U'R', indexed(3), Default, TerminalAttr::Reverse | TerminalAttr::Strike),
                  cell(U'P', Default, Default, TerminalAttr::Protected | TerminalAttr::Bold)},
                 {}},
        CellCase{"WideCharactersBesideNarrowOnes",
                 {cell(U'a'), cell(U'日', indexed(2), Default, 0, 2), cell(0, indexed(2), Default, 0, 0),
                  cell(U'本', rgb(9, 9, 9), Default, TerminalAttr::Bold, 2),
                  cell(0, rgb(9, 9, 9), Default, TerminalAttr::Bold, 0), cell(U'😀', Default, Default, 0, 2),
                  cell(0, Default, Default, 0, 0), cell(U'e')},
                 {}},
        CellCase{"CombiningMarks",
                 {cell(U'a'), cell(0, indexed(1), Default, TerminalAttr::Underline), cell(U'b'),
                  cell(0, Default, Default, 0, 2), cell(0, Default, Default, 0, 0)},
                 {{1, U"e\u0301\u0323"}, {3, U"\u1100\u1161"}}},
        CellCase{"ColouredBlanksToTheEdge",
                 {cell(U'x'), cell(0, Default, indexed(4)), cell(U' ', Default, indexed(4)),
                  cell(0, Default, indexed(4))},
                 {}},
        CellCase{"WrappedKeepsItsTrailingSpaces", {cell(U'a'), cell(U' '), cell(U' ')}, {}, true},
        CellCase{"BlankLine", {cell(0), cell(0), cell(0)}, {}}),
    [](const testing::TestParamInfo<CellCase>& info) { return std::string(info.param.name); });

// Lines of every length pushed through a ring many times its size, with lines taken back out now
// and then, read back as a plain list of the same pushes and pops keeps them.
TEST(ScrollbackRing, MatchesAListThroughManyBlocks)
{
    for (const int capacity : {1, 3, 500}) {
        SCOPED_TRACE(capacity);
        TerminalScrollback ring(capacity);
        std::deque<QString> expected;
        std::uint32_t seed = 12345;
        const auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return seed >> 8;
        };
        for (int i = 0; i < 6000; ++i) {
            if (next() % 7 == 0 && !expected.empty()) {
                TerminalLine out;
                ASSERT_TRUE(ring.popNewest(300, out));
                EXPECT_EQ(out.text(0, 300), expected.back());
                expected.pop_back();
                continue;
            }
            // Up to 300 cells, so that lines come in every size, some of them large.
            const int length = static_cast<int>(next() % 300);
            TerminalLine line;
            line.reset(std::max(length, 1), TerminalCell{});
            QString text;
            for (int k = 0; k < length; ++k) {
                const char32_t c = U'a' + static_cast<char32_t>((i + k) % 26);
                line.cells[static_cast<size_t>(k)] = cell(c, indexed((i + k) % 256));
                text += QChar(static_cast<char16_t>(c));
            }
            ring.push(line);
            expected.push_back(text);
            if (static_cast<int>(expected.size()) > capacity)
                expected.pop_front();
        }
        ASSERT_EQ(ring.size(), static_cast<int>(expected.size()));
        for (int k = 0; k < ring.size(); ++k) {
            TerminalLine out;
            ring.read(k, 300, out);
            ASSERT_EQ(out.text(0, 300), expected[static_cast<size_t>(k)]) << k;
        }
        // Old blocks go as their lines go: what the ring holds follows what it keeps.
        EXPECT_LE(ring.memoryUsage(),
                  static_cast<std::size_t>(capacity) * 2000 + 4 * TerminalScrollback::blockBytes);
    }
}

TEST(Resize, FewerRowsPushTheTopIntoScrollbackAndBack)
{
    TerminalFixture t(10, 5, 100);
    t.feed("a\r\nb\r\nc\r\nd\r\ne");
    t.terminal.resize(10, 3);
    EXPECT_EQ(t.row(0), QStringLiteral("c"));
    EXPECT_EQ(t.row(2), QStringLiteral("e"));
    EXPECT_EQ(t.terminal.scrollbackLines(), 2);
    EXPECT_EQ(t.terminal.cursor().line - t.terminal.screenTopLine(), 2);
    t.feed("!");
    EXPECT_EQ(t.row(2), QStringLiteral("e!"));

    t.terminal.resize(10, 5);
    EXPECT_EQ(t.terminal.scrollbackLines(), 0);
    EXPECT_EQ(t.row(0), QStringLiteral("a"));
    EXPECT_EQ(t.row(4), QStringLiteral("e!"));
    EXPECT_EQ(t.terminal.cursor().line - t.terminal.screenTopLine(), 4);
}

TEST(Resize, FewerRowsDropBlankRowsBelowTheCursorFirst)
{
    TerminalFixture t(10, 5, 100);
    t.feed("a\r\nb");
    t.terminal.resize(10, 3);
    EXPECT_EQ(t.terminal.scrollbackLines(), 0);
    EXPECT_EQ(t.row(0), QStringLiteral("a"));
    EXPECT_EQ(t.row(1), QStringLiteral("b"));
}

TEST(Resize, FewerRowsKeepTheCursorOnScreen)
{
    // Text below the cursor (a full-screen program put it there) is cut rather than pushing
    // the cursor above the top.
    TerminalFixture t(10, 6, 100);
    t.feed("a\r\nb\r\nc\r\nd\r\ne\r\nf\x1b[2;1H");
    t.terminal.resize(10, 3);
    EXPECT_EQ(t.terminal.cursor().line, t.terminal.screenTopLine());
    EXPECT_EQ(t.terminal.scrollbackLines(), 1);
    t.feed("X\r\nY");
    EXPECT_EQ(t.row(0), QStringLiteral("X"));
    EXPECT_EQ(t.row(1), QStringLiteral("Y"));
}

TEST(Resize, RestoredCursorStaysOnTheSmallerScreen)
{
    // A position saved before the screen shrank comes back inside it, split restore included.
    for (const std::vector<QByteArray>& restore : {std::vector<QByteArray>{"\x1b"
                                                                           "8"},
                                                   std::vector<QByteArray>{"\x1b", "8"}}) {
        TerminalFixture t(20, 10, 100);
        t.feed("\x1b[9;16H\x1b"
               "7\x1b[H");
        t.terminal.resize(5, 5);
        for (const QByteArray& piece : restore)
            t.feed(piece);
        EXPECT_EQ(t.terminal.cursor().line, t.terminal.screenTopLine() + 4);
        EXPECT_EQ(t.terminal.cursor().column, 4);
        t.feed("x");
        EXPECT_EQ(t.row(4), QStringLiteral("    x"));
    }
}

// A narrower pane (a side panel opens, a split) wraps the lines again, and a wider one joins
// them back: nothing is cut, and the cursor stays behind the text it followed.
TEST(Resize, ANewWidthWrapsTheLinesAgainAndTheCursorGoesWithThem)
{
    TerminalFixture t(10, 5, 100);
    t.feed("abcdefghijkl\r\nxy");
    ASSERT_EQ(t.row(1), QStringLiteral("kl"));
    t.terminal.resize(4, 5);
    EXPECT_EQ(t.row(0), QStringLiteral("abcd"));
    EXPECT_EQ(t.row(1), QStringLiteral("efgh"));
    EXPECT_EQ(t.row(2), QStringLiteral("ijkl"));
    EXPECT_EQ(t.row(3), QStringLiteral("xy"));
    EXPECT_EQ(t.terminal.cursor().line - t.terminal.screenTopLine(), 3);
    EXPECT_EQ(t.terminal.cursor().column, 2);
    t.terminal.resize(10, 5);
    EXPECT_EQ(t.row(0), QStringLiteral("abcdefghij"));
    EXPECT_EQ(t.row(1), QStringLiteral("kl"));
    EXPECT_EQ(t.row(2), QStringLiteral("xy"));
    t.feed("!");
    EXPECT_EQ(t.row(2), QStringLiteral("xy!"));
    t.terminal.resize(20, 5);
    EXPECT_EQ(t.row(0), QStringLiteral("abcdefghijkl"));
    EXPECT_EQ(t.row(1), QStringLiteral("xy!"));
    EXPECT_EQ(t.terminal.text({t.terminal.firstLine(), 0}, {t.terminal.screenTopLine() + 1, 19}),
              QStringLiteral("abcdefghijkl\nxy!"));
}

// The scrollback is wrapped as well, a line that began there and goes on on screen included;
// what no longer fits the screen moves into the scrollback, the cursor's row always shown.
TEST(Resize, TheScrollbackWrapsTooAndTheScreenKeepsTheCursor)
{
    TerminalFixture t(8, 3, 100);
    t.feed("one two three\r\nfour\r\nfive six seven\r\n$ ");
    // Eight columns: "one two ", "three", "four", "five six", " seven", "$ "
    ASSERT_EQ(t.terminal.scrollbackLines(), 3);
    t.terminal.resize(16, 3);
    EXPECT_EQ(t.terminal.scrollbackLines(), 1);
    EXPECT_EQ(t.lineText(t.terminal.firstLine()), QStringLiteral("one two three"));
    EXPECT_EQ(t.row(0), QStringLiteral("four"));
    EXPECT_EQ(t.row(1), QStringLiteral("five six seven"));
    EXPECT_EQ(t.row(2), QStringLiteral("$"));
    EXPECT_EQ(t.terminal.cursor().line - t.terminal.screenTopLine(), 2);
    EXPECT_EQ(t.terminal.cursor().column, 2);
    t.terminal.resize(5, 3);
    EXPECT_EQ(t.row(2), QStringLiteral("$"));
    EXPECT_EQ(t.terminal.cursor().line - t.terminal.screenTopLine(), 2);
    QStringList all;
    for (std::int64_t n = t.terminal.firstLine(); n < t.terminal.screenTopLine() + 3; ++n)
        all << t.lineText(n);
    EXPECT_EQ(all, QStringLiteral("one t|wo th|ree|four|five |six s|even|$").split(QLatin1Char('|')));
}

// Wide characters never straddle the new edge, combining marks stay on their cell.
TEST(Resize, WideCharactersAndMarksSurviveAnotherWidth)
{
    TerminalFixture t(6, 4, 100);
    t.feed("ab\xe4\xb8\xad\xe6\x96\x87"
           "e\xcc\x81z");
    t.terminal.resize(3, 4);
    EXPECT_EQ(t.row(0), QStringLiteral("ab"));
    EXPECT_EQ(t.row(1), QString::fromUtf8("\xe4\xb8\xad"));
    EXPECT_EQ(t.row(2), QString::fromUtf8("\xe6\x96\x87"
                                          "e\xcc\x81"));
    EXPECT_EQ(t.row(3), QStringLiteral("z"));
    t.terminal.resize(1, 8);
    EXPECT_EQ(t.row(2).trimmed(), QString()) << "a wide character has no room in one column";
    t.terminal.resize(20, 4);
    EXPECT_EQ(t.row(0), QString::fromUtf8("ab  e\xcc\x81z"));
}

// After `clear` the old lines stay gone: neither a taller nor a wider screen brings them back
// above the prompt. ED 3 drops the scrollback; ED 2 alone keeps it for scrolling back to.
TEST(Resize, LinesClearedFromTheScreenDoNotComeBack)
{
    const struct
    {
        const char* name;
        QByteArray clear;
        int scrollbackAfter;
    } cases[] = {{"ncurses clear", "\x1b[H\x1b[2J\x1b[3J", 0},
                 {"ED 3 split from its write", "\x1b[H\x1b[2J\x1b[", 0},
                 {"clear screen only", "\x1b[H\x1b[2J", 6},
                 {"erase from the top", "\x1b[H\x1b[J", 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalFixture t(10, 4, 100);
        t.feed("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n");
        t.feed(c.clear);
        if (c.clear.endsWith("\x1b["))
            t.feed("3J");
        t.feed("$ ");
        EXPECT_EQ(t.terminal.scrollbackLines(), c.scrollbackAfter);
        t.terminal.resize(10, 8);
        EXPECT_EQ(t.row(0), QStringLiteral("$"));
        t.terminal.resize(6, 8);
        EXPECT_EQ(t.row(0), QStringLiteral("$"));
        t.terminal.resize(6, 3);
        t.terminal.resize(12, 10);
        EXPECT_EQ(t.row(0), QStringLiteral("$"));
        EXPECT_EQ(t.terminal.cursor().line - t.terminal.screenTopLine(), 0);
        EXPECT_EQ(t.terminal.scrollbackLines(), c.scrollbackAfter);
    }
}

TEST(Resize, ReportsEachNewSizeOnce)
{
    TerminalFixture t(80, 24, 100);
    std::vector<std::pair<int, int>> reports;
    t.terminal.setResizeHandler(
        [&](int columns, int rows, int, int) { reports.emplace_back(columns, rows); });
    t.terminal.resize(80, 24); // the first size is always reported
    t.terminal.resize(80, 24);
    t.terminal.resize(100, 30);
    t.terminal.resize(100, 31);
    t.terminal.resize(100, 31);
    const std::vector<std::pair<int, int>> expected{{80, 24}, {100, 30}, {100, 31}};
    EXPECT_EQ(reports, expected);
    EXPECT_EQ(t.terminal.columns(), 100);
    EXPECT_EQ(t.terminal.rows(), 31);
}

// Selected text: rows joined by line breaks, except where a row wrapped onto the next.
struct TextCase
{
    const char* name;
    int columns;
    QByteArray in;
    TerminalPos from; // line numbers relative to the screen's top
    TerminalPos to;
    QByteArray text; // UTF-8
};

class SelectedText : public testing::TestWithParam<TextCase>
{
};

TEST_P(SelectedText, MatchesWhatWasWritten)
{
    const TextCase& c = GetParam();
    TerminalFixture t(c.columns, 5, 100);
    t.feed(c.in);
    const std::int64_t top = t.terminal.screenTopLine();
    EXPECT_EQ(t.terminal.text({top + c.from.line, c.from.column}, {top + c.to.line, c.to.column}),
              QString::fromUtf8(c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Selection, SelectedText,
    testing::Values(
        TextCase{"OneRowPart", 20, "hello world", {0, 6}, {0, 10}, "world"},
        TextCase{"TrailingBlanksDropped", 20, "ab\r\ncd", {0, 0}, {1, 19}, "ab\ncd"},
        TextCase{"ReversedEnds", 20, "ab\r\ncd", {1, 19}, {0, 0}, "ab\ncd"},
        TextCase{"WrappedRowsJoin", 10, "0123456789ABC\r\nnext", {0, 0}, {2, 9}, "0123456789ABC\nnext"},
        TextCase{"WideCharacterWrapJoins", 5, QByteArray("abcd日"), {0, 0}, {1, 4}, "abcd日"},
        TextCase{"FullRowThenBreakDoesNotJoin", 10, "0123456789\r\nx", {0, 0}, {1, 9}, "0123456789\nx"},
        TextCase{"BlankRowsInside", 20, "a\r\n\r\nb", {0, 0}, {2, 19}, "a\n\nb"},
        TextCase{"StartOnSecondHalfOfWide", 20, QByteArray("x日y"), {0, 2}, {0, 3}, "日y"},
        TextCase{"InnerBlanksKept", 20, "a   b", {0, 0}, {0, 19}, "a   b"}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(SelectedText, WrapAcrossWritesJoins)
{
    TerminalFixture t(10, 5, 100);
    t.feed("0123456789");
    t.feed("ABC");
    const std::int64_t top = t.terminal.screenTopLine();
    EXPECT_EQ(t.terminal.text({top, 0}, {top + 1, 9}), QStringLiteral("0123456789ABC"));
}

TEST(SelectedText, ReachesIntoTheScrollback)
{
    TerminalFixture t(10, 2, 100);
    t.feed("first\r\nsecond\r\nthird");
    EXPECT_EQ(t.terminal.text({t.terminal.firstLine(), 0}, {t.terminal.screenTopLine() + 1, 9}),
              QStringLiteral("first\nsecond\nthird"));
}

} // namespace
} // namespace velkor::test
