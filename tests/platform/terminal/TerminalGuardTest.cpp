/*
 * Feeds a terminal output that is malformed, cut into pieces or interrupted by a resize, and
 * checks that it stays usable and still reads ordinary output correctly. Most tests are tables: a
 * case holds a list of steps, run() plays them in order into a fresh TerminalFixture, and the test
 * then compares the screen, cursor, title or reply. Where a sequence is cut between steps, the
 * parser state has to survive from one write to the next, so merging two steps would change what a
 * case tests. Several tests write a short marker text afterwards, which shows that the parser has
 * returned to plain text.
 */
#include <gtest/gtest.h>

#include <vector>

#include "TerminalFixture.h"

namespace velkor::test {
namespace {

// A write, or a resize when columns > 0.
struct Step
{
    // Not looked at when columns is above zero: a step either writes or resizes.
    QByteArray bytes;
    int columns = 0;
    int rows = 0;
};

// Leaves columns at 0, which is how run() recognises a write.
Step out(const QByteArray& bytes)
{
    return {bytes};
}

// The columns must be above zero, or run() takes the step for an empty write and the resize
// silently doesn't happen.
Step resize(int columns, int rows)
{
    return {{}, columns, rows};
}

void run(TerminalFixture& t, const std::vector<Step>& steps)
{
    for (const Step& step : steps) {
        if (step.columns > 0)
            t.terminal.resize(step.columns, step.rows);
        else
            t.feed(step.bytes);
    }
}

// Reads the visible screen only, from its first line to its last row and column, so text that has
// scrolled into the history is not found.
QString screenText(const Terminal& terminal)
{
    return terminal.text({terminal.screenTopLine(), 0},
                         {terminal.screenTopLine() + terminal.rows() - 1, terminal.columns() - 1});
}

// Output that corrupted libvterm's memory or hung it; each must leave a working terminal that
// shows what followed.
struct FaultCase
{
    // Doubles as the gtest name suffix, so it has to be unique within its table and made of
    // letters and digits.
    const char* name;
    std::vector<Step> steps;
};

class Fault : public testing::TestWithParam<FaultCase>
{
};

// The marker starts on a new line, so whatever the steps left on the cursor's row doesn't run into
// it. The cursor is checked against the size after the steps, since a case may have shrunk the 20
// by 10 screen.
TEST_P(Fault, TerminalStaysUsable)
{
    TerminalFixture t(20, 10);
    run(t, GetParam().steps);
    t.feed("\r\nALIVE");
    EXPECT_TRUE(screenText(t.terminal).contains(u"ALIVE")) << screenText(t.terminal).toStdString();
    const TerminalPos cursor = t.terminal.cursor();
    EXPECT_GE(cursor.line, t.terminal.screenTopLine());
    EXPECT_LT(cursor.line, t.terminal.screenTopLine() + t.terminal.rows());
    EXPECT_LT(cursor.column, t.terminal.columns());
}

// The resize cases set a scroll region or margins that the smaller screen no longer holds, then
// scroll, insert and delete there. For example, a region from row 5 meets a screen of 3 rows. The
// repeat cases ask for the last glyph again when no ordinary one has been written.
INSTANTIATE_TEST_SUITE_P(
    Libvterm, Fault,
    testing::Values(
        FaultCase{"TwentyColons", {out("\x1b[" + QByteArray(20, ':') + "m")}},
        FaultCase{"SixtySemicolons", {out("\x1b[" + QByteArray(60, ';') + "m")}},
        FaultCase{"SemicolonsAfterAnIntermediate", {out("\x1b-[" + QByteArray(30, ';') + "m")}},
        FaultCase{"SeparatorsSplitAcrossWrites",
                  {out("\x1b[1;2;3;4;5;6;7;8;9"), out(";1;2;3;4;5;6;7;8;9;1;2;3"), out(";4;5m")}},
        FaultCase{"HugeParameters", {out("\x1b[" + QByteArray(40, '9') + ";" + QByteArray(40, '9') + "L")}},
        FaultCase{"ScrollRegionThenShrunkBelowItsTop",
                  {out("\x1b[5;20r"), resize(20, 3), out("a\nb\nc\n\x1b[L\x1b[M")}},
        FaultCase{"OneRowRegionShrunkToOneRow", {out("\x1b[3;3r"), resize(20, 1), out("a\nb\n\x1b[L")}},
        FaultCase{"LeftRightMarginsThenNarrower",
                  {out("\x1b[?69h\x1b[10;15s"), resize(8, 10), out("abc\n\n\x1b[@\x1b[P\x1b[L")}},
        FaultCase{"MarginsShrunkMidSequence", {out("\x1b[5;9r\x1b[3"), resize(20, 3), out("1mX\n\n\n")}},
        FaultCase{"RepeatBeforeAnyGlyph", {out("\x1b[b")}},
        FaultCase{"RepeatAfterALoneCombiningMark", {out("\xcc\x81\x1b[3b")}},
        FaultCase{"RepeatAfterScreenAlignmentOnly", {out("\x1b#8\x1b[5b")}}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// Ordinary output reads as it did before the guard.
struct SameCase
{
    const char* name;
    std::vector<Step> steps;
    // Expected text from the top row down; rows beyond the end of the list are not compared.
    std::vector<const char*> rows;
};

class Same : public testing::TestWithParam<SameCase>
{
};

TEST_P(Same, ScreenRows)
{
    const SameCase& c = GetParam();
    TerminalFixture t(20, 6);
    run(t, c.steps);
    for (size_t r = 0; r < c.rows.size(); ++r)
        EXPECT_EQ(t.row(static_cast<int>(r)), QString::fromUtf8(c.rows[r])) << "row " << r;
}

// In RegionInBoundsKeptOnResize the region of rows 2 to 4 fits into 5 rows and stays: "a" is
// written on row 4, and two line feeds there scroll it up to row 2 while "top" doesn't move. In
// RegionOutOfBoundsResetOnResize rows 4 to 6 don't fit into 3, so the two line feeds scroll the
// whole screen and "2  X" ends up on top. The literal with the reset is split because "c" would
// otherwise be read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Guard, Same,
    testing::Values(
        SameCase{"RepeatAfterGlyph", {out("ab\x1b[3b")}, {"abbbb"}},
        // libvterm counts REP in columns.
        SameCase{"RepeatWideGlyph", {out("\xe6\x97\xa5\x1b[2b")}, {"\xe6\x97\xa5\xe6\x97\xa5"}},
        SameCase{"RepeatSplitAcrossWrites", {out("x\x1b["), out("2"), out("b")}, {"xxx"}},
        SameCase{"RepeatKeepsItsGlyphOverReset",
                 {out("q\x1b"
                      "c\x1b[2b")},
                 {"qq"}},
        SameCase{
            "RepeatAfterAlignmentRepeatsTheText", {out("z\x1b#8\x1b[H\x1b[2b")}, {"zzEEEEEEEEEEEEEEEEEE"}},
        SameCase{"LargeCountMovesToTheEdge", {out("\x1b[99999999999BX")}, {"", "", "", "", "", "X"}},
        SameCase{"CancelledSequenceIsNotText", {out("\x1b[" + QByteArray(20, ';') + "1;2mok")}, {"ok"}},
        SameCase{"ResizeMidSequenceWithoutReset", {out("\x1b[2;4r\x1b[3"), resize(20, 5), out("1mX")}, {"X"}},
        SameCase{"RegionInBoundsKeptOnResize",
                 {out("top\x1b[2;4r\x1b[4H"), resize(20, 5), out("a\r\nb\r\nc"), out("\x1b[5Hbottom")},
                 {"top", "a", "b", "c", "bottom"}},
        SameCase{"RegionOutOfBoundsResetOnResize",
                 {out("0\r\n1\r\n2\x1b[4;6r\x1b[3;4H"), resize(20, 3), out("X\n\nY")},
                 {"2  X", "", "    Y"}},
        SameCase{"StringCancelledByResetIsNotText",
                 {out("\x1b[5;6r\x1b]0;ti"), resize(20, 3), out("tle\x07ok")},
                 {"ok"}},
        SameCase{"EscapeEndingACancelledStringStillCounts",
                 {out("\x1b[5;6r\x1b]0;ti"), resize(20, 3), out("tle\x1b[1;31mok")},
                 {"ok"}}),
    [](const testing::TestParamInfo<SameCase>& info) { return std::string(info.param.name); });

// SGR with every parameter slot libvterm has, in both separator forms.
struct PenCase
{
    const char* name;
    QByteArray sgr;
    std::uint32_t fg;
    std::uint16_t attrs;
};

class FullPen : public testing::TestWithParam<PenCase>
{
};

// X has to land in the very first cell, so a sequence that leaks onto the screen as text fails
// too, not just one that sets the wrong pen.
TEST_P(FullPen, Applies)
{
    const PenCase& c = GetParam();
    TerminalFixture t;
    t.feed(c.sgr + "X");
    const TerminalCell cell = t.cell(0, 0);
    EXPECT_EQ(cell.ch, U'X');
    EXPECT_EQ(cell.fg, c.fg);
    EXPECT_EQ(cell.attrs, c.attrs);
}

using namespace TerminalColor;
using namespace TerminalAttr;

// Sixteen parameters still apply: fourteen zeros, then 3 and 31 give italic in colour 1. With a
// seventeenth the whole sequence is dropped and the pen keeps its defaults, but the sequence after
// it counts again.
INSTANTIATE_TEST_SUITE_P(
    Sgr, FullPen,
    testing::Values(
        PenCase{"SixteenParameters", "\x1b[0;0;0;0;0;0;0;0;0;0;0;0;0;0;3;31m", indexed(1), Italic},
        PenCase{"TrueColourAtTheEnd", "\x1b[0;0;0;0;0;0;0;0;0;0;0;38;2;10;20;30m", rgb(10, 20, 30), 0},
        PenCase{"TrueColourWithColons", "\x1b[1;38:2:10:20:30m", rgb(10, 20, 30), Bold},
        PenCase{"TrueColourColonsThenMore", "\x1b[38:2:40:50:60;3m", rgb(40, 50, 60), Italic},
        PenCase{"SeventeenParametersDropped", "\x1b[0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;3;31m", Default, 0},
        PenCase{"NextSequenceAfterDropped", "\x1b[" + QByteArray(40, ';') + "3m\x1b[4m", Default, Underline}),
    [](const testing::TestParamInfo<PenCase>& info) { return std::string(info.param.name); });

// A string ended by ST: libvterm reads past its input for one whose ESC and backslash are cut
// apart; such a string is dropped, the rest goes on.
struct TitleCase
{
    const char* name;
    std::vector<Step> steps;
    // Empty when the string is expected to be dropped, as no title has been set before it.
    const char* title;
};

class Title : public testing::TestWithParam<TitleCase>
{
};

// Row 0 must hold "ok" and nothing else, so neither the title's bytes nor a stray backslash may
// reach the screen.
TEST_P(Title, Set)
{
    const TitleCase& c = GetParam();
    TerminalFixture t;
    run(t, c.steps);
    t.feed("ok");
    EXPECT_EQ(t.terminal.title(), QString::fromUtf8(c.title));
    EXPECT_EQ(t.row(0), u"ok");
}

// The NUL is appended as a counted byte array, because a plain string literal would end at it. In
// the last case the first ESC ends "six" and the second opens a new string, so only the later
// title is left to see.
INSTANTIATE_TEST_SUITE_P(
    Osc, Title,
    testing::Values(
        TitleCase{"Bell", {out("\x1b]0;one\x07")}, "one"},
        TitleCase{"StringTerminator", {out("\x1b]2;two\x1b\\")}, "two"},
        TitleCase{"TerminatorCutApart", {out("\x1b]2;three\x1b"), out("\\")}, ""},
        TitleCase{"ControlInsideTerminator", {out("\x1b]2;four\x1b\x0e\\")}, ""},
        TitleCase{
            "NulInsideTerminator", {out(QByteArray("\x1b]2;five\x1b") + QByteArray(1, '\0') + "\\")}, ""},
        TitleCase{"EscapeEndsTheStringAndStartsAnother", {out("\x1b]2;six\x1b\x1b]2;seven\x07")}, "seven"}),
    [](const testing::TestParamInfo<TitleCase>& info) { return std::string(info.param.name); });

// Status requests (DECRQSS): libvterm answers those it knows, and crashed on any other.
struct StatusCase
{
    const char* name;
    std::vector<Step> steps;
    // Empty means that the terminal must send nothing back.
    const char* reply;
};

class StatusRequest : public testing::TestWithParam<StatusCase>
{
};

TEST_P(StatusRequest, Reply)
{
    const StatusCase& c = GetParam();
    TerminalFixture t;
    run(t, c.steps);
    t.feed("ok");
    EXPECT_EQ(t.takeInput(), QString::fromUtf8(c.reply));
    EXPECT_TRUE(screenText(t.terminal).contains(u"ok"));
}

// Known settings come back after `1$r`: a bold pen as `1m`, a region of rows 2 to 4 as `2;4r`. The
// reply ends in ESC backslash even when the request ended in BEL.
INSTANTIATE_TEST_SUITE_P(
    Dcs, StatusRequest,
    testing::Values(StatusCase{"Pen", {out("\x1b[1m\x1bP$qm\x1b\\")}, "\x1bP1$r1m\x1b\\"},
                    StatusCase{"MarginsWithBell", {out("\x1b[2;4r\x1bP$qr\x07")}, "\x1bP1$r2;4r\x1b\\"},
                    StatusCase{"UnknownSetting", {out("\x1bP$q544e\x1b\\")}, ""},
                    StatusCase{"UnknownSettingWithBell", {out("\x1bP$qx\x07")}, ""},
                    StatusCase{"CutApart", {out("\x1bPab"), out("$qzz\x1b\\")}, ""},
                    StatusCase{"ControlInside", {out("\x1bP$\nqm\x1b\\")}, ""},
                    StatusCase{"OtherDcsIgnored", {out("\x1bP+q544e\x1b\\")}, ""}),
    [](const testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

// The region of rows 6 to 9 lies wholly outside the new 4 rows and has to go, but dropping it must
// not move the cursor home. Row 8, column 15 is clamped to row index 3 and column index 11.
TEST(Resize, CursorStaysWhereLibvtermPutsIt)
{
    TerminalFixture t(20, 10);
    t.feed("\x1b[6;9r\x1b[8;15H");
    t.terminal.resize(12, 4);
    // Clamped to the last row and column, as without margins to reset.
    EXPECT_EQ(t.terminal.cursor().line - t.terminal.screenTopLine(), 3);
    EXPECT_EQ(t.terminal.cursor().column, 11);
    t.feed("\x1b[?6h\x1b[HO");
    // Origin mode homes to the top of the screen: the old region is gone.
    EXPECT_EQ(t.row(0), u"O");
}

} // namespace
} // namespace velkor::test
