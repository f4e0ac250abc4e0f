/*
 * Feeds a small terminal thousands of chunks of random text and control sequences, resizes it now
 * and then, and checks after every step that its grid still holds together. One seeded generator
 * picks the output, the cut points and the sizes, so a failing step number comes back when the
 * same build runs again. The same terminal lives through the loop, so a step starts from the
 * modes, margins and half-read sequences that earlier ones left.
 */
#include <gtest/gtest.h>

#include <random>

#include "TerminalFixture.h"

namespace velkor::test {
namespace {

// What must hold after any output: full rows, whole wide characters, the cursor on screen.
void expectSound(const Terminal& terminal, int step)
{
    TerminalLine scratch;
    const std::int64_t last = terminal.screenTopLine() + terminal.rows() - 1;
    for (std::int64_t number = terminal.firstLine(); number <= last; ++number) {
        const TerminalLine& line = terminal.line(number, scratch);
        ASSERT_EQ(line.cells.size(), static_cast<size_t>(terminal.columns())) << "step " << step;
        for (size_t c = 0; c < line.cells.size(); ++c) {
            const TerminalCell& cell = line.cells[c];
            // A wide character owns two cells, width 2 and then width 0. On 12 columns one that
            // starts at column 11 fails, as its second half would be off the row.
            if (cell.width == 2) {
                ASSERT_TRUE(c + 1 < line.cells.size() && line.cells[c + 1].width == 0)
                    << "step " << step << " line " << number << " column " << c;
            }
            if (cell.width == 0) {
                ASSERT_TRUE(c > 0 && line.cells[c - 1].width == 2)
                    << "step " << step << " line " << number << " column " << c;
            }
            // In such a cell ch is an index into the line's clusters, not a character.
            if (cell.attrs & TerminalAttr::Cluster) {
                ASSERT_LT(cell.ch, line.clusters.size()) << "step " << step;
            }
        }
    }
    const TerminalPos cursor = terminal.cursor();
    ASSERT_GE(cursor.line, terminal.screenTopLine()) << "step " << step;
    ASSERT_LE(cursor.line, last) << "step " << step;
    ASSERT_LT(cursor.column, terminal.columns()) << "step " << step;
    ASSERT_LE(terminal.scrollbackLines(), terminal.scrollbackLimit()) << "step " << step;
}

QByteArray randomOutput(std::mt19937& rng)
{
    // Entries are appended as C strings, so none may contain a zero byte. The last two are broken
    // UTF-8: 0xC3 opens a two-byte character, and the piece that follows decides what becomes of
    // it.
    static const char* sequences[] = {
        "\r",
        "\n",
        "\b",
        "\t",
        "\x1b[H",
        "\x1b[5;7H",
        "\x1b[2A",
        "\x1b[3B",
        "\x1b[4C",
        "\x1b[9D",
        "\x1b[J",
        "\x1b[1J",
        "\x1b[2J",
        "\x1b[K",
        "\x1b[1K",
        "\x1b[2K",
        "\x1b[3@",
        "\x1b[2P",
        "\x1b[2L",
        "\x1b[3M",
        "\x1b[2S",
        "\x1b[2T",
        "\x1b[5X",
        "\x1b[2;5r",
        "\x1b[r",
        "\x1b[31m",
        "\x1b[0m",
        "\x1b[7m",
        "\x1b[48;5;200m",
        "\x1b[?1049h",
        "\x1b[?1049l",
        "\x1b[?47h",
        "\x1b[?47l",
        "\x1b[?7l",
        "\x1b[?7h",
        "\x1b[?6h",
        "\x1b[?6l",
        "\x1b[?69h",
        "\x1b[3;8s",
        "\x1b[?69l",
        "\x1b[4h",
        "\x1b[4l",
        "\033D",
        "\033M",
        "\033E",
        "\0337",
        "\0338",
        "\033#8",
        "\x1b[1\"q",
        "\x1b[0\"q",
        "\x1b[?1J",
        "\x1b]2;t\x07",
        "\x1b[6n",
        "\x1b[c",
        "\033#6",
        "\033#3",
        "\033#4",
        "\033#5",
        "\033H",
        "\x1b[g",
        "\x1b[3g",
        "\x1b[2I",
        "\x1b[2Z",
        "\x1b[3d",
        "\x1b[7G",
        "\x1b[!p",
        "\033c",
        "\x1b[?2J",
        "\x1b[?1047h",
        "\x1b[?1047l",
        "\x1b[?1048h",
        "\x1b[?1048l",
        "\x1b[s",
        "\x1b[u",
        "\x1b[3 q",
        "\x1b[?25l",
        "\x1b[?25h",
        "\x1b[?1000h",
        "\x1b[?2004h",
        "日",
        "本語",
        "e\xcc\x81",
        "\xcc\x81",
        "\xe2\x80\x8b",
        "\xf0\x9f\x98\x80",
        "\xff",
        "\xc3",
    };
    QByteArray out;
    const int pieces = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < pieces; ++i) {
        // About a third of the pieces repeat one letter up to 30 times, enough to wrap on the
        // starting 12 columns.
        if (rng() % 3 == 0)
            out += QByteArray(1 + static_cast<int>(rng() % 30), static_cast<char>('a' + rng() % 26));
        else
            out += sequences[rng() % (sizeof sequences / sizeof *sequences)];
    }
    return out;
}

TEST(RandomOutput, NeverBreaksTheScreen)
{
    std::mt19937 rng(20261215);
    TerminalFixture t(12, 6, 40);
    for (int step = 0; step < 20000; ++step) {
        QByteArray chunk = randomOutput(rng);
        // Cut anywhere, as a network read would.
        const qsizetype cut = static_cast<qsizetype>(rng() % static_cast<unsigned>(chunk.size() + 1));
        // A chunk of 10 bytes is cut at 0 to 10, so either half may be empty.
        t.feed(chunk.left(cut));
        t.feed(chunk.mid(cut));
        if (rng() % 50 == 0) {
            const int columns = 1 + static_cast<int>(rng() % 20);
            const int rows = 1 + static_cast<int>(rng() % 10);
            t.terminal.resize(columns, rows);
        }
        expectSound(t.terminal, step);
        // A failed ASSERT leaves only expectSound(), so the loop has to stop itself.
        if (HasFatalFailure())
            return;
    }
    // Reading the whole text back must not trip over anything either.
    const QString all =
        t.terminal.text({t.terminal.firstLine(), 0},
                        {t.terminal.screenTopLine() + t.terminal.rows() - 1, t.terminal.columns() - 1});
    EXPECT_FALSE(all.isNull());
}

} // namespace
} // namespace velkor::test
