/*
 * Checks MacroRecording at both ends: the text it stores from a session's keystrokes, and the
 * bytes it sends when a stored body is replayed. The first test runs the two static conversions
 * over tables of input and expected output. The second drives one recorder through start, capture,
 * pause, restart and stop, with a signal spy counting its notifications across the whole sequence.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "sessions/macros/MacroRecording.h"

// What a recording keeps of a session's input, and what a replay sends for a body.

namespace velkor::test {
namespace {

TEST(MacroRecording, LineEndsAreKeptAsLineFeedsAndReplayedAsCarriageReturns)
{
    // A CR LF pair counts as one line end but a lone CR or LF is one too, so "\n\r\r\n" gives
    // three line feeds. Escape sequences and tabs pass through unchanged.
    const std::pair<QString, QString> captured[] = {
        {QStringLiteral("ls\r"), QStringLiteral("ls\n")},
        {QStringLiteral("x\ry\r\nz"), QStringLiteral("x\ny\nz")},
        {QStringLiteral("a\n\r\r\n"), QStringLiteral("a\n\n\n")},
        {QStringLiteral("\x1b[A\t"), QStringLiteral("\x1b[A\t")},
    };
    for (const auto& [input, kept] : captured)
        EXPECT_EQ(MacroRecording::capturedForm(input), kept) << input.toStdString();

    // Replay output is UTF-8, so é becomes the two bytes c3 a9.
    const std::pair<QString, QByteArray> replayed[] = {
        {QStringLiteral("ls\n"), QByteArrayLiteral("ls\r")},
        {QStringLiteral("a\r\nb\nc\r"), QByteArrayLiteral("a\rb\rc\r")},
        {QStringLiteral("é\n"), QByteArrayLiteral("\xc3\xa9\r")},
    };
    for (const auto& [body, bytes] : replayed)
        EXPECT_EQ(MacroRecording::replayBytes(body), bytes) << body.toStdString();
}

TEST(MacroRecording, TakesOnlyTheRecordedSessionWhileNotPaused)
{
    MacroRecording r;
    QSignalSpy changes(&r, &MacroRecording::changed);
    r.capture(QStringLiteral("s1"), QStringLiteral("before"));
    EXPECT_FALSE(r.stop());

    r.start(QStringLiteral("s1"), QStringLiteral("m1"), QStringLiteral(" Deploy "));
    // Pieces are joined with no separator: "l" and "s\r" become "ls\n", although input from s2
    // arrives between them.
    r.capture(QStringLiteral("s1"), QStringLiteral("l"));
    r.capture(QStringLiteral("s2"), QStringLiteral("other"));
    r.capture(QStringLiteral("s1"), QStringLiteral("s\r"));
    ASSERT_TRUE(r.togglePause());
    EXPECT_TRUE(r.isPaused());
    r.capture(QStringLiteral("s1"), QStringLiteral("paused\r"));
    ASSERT_TRUE(r.togglePause());
    r.capture(QStringLiteral("s1"), QStringLiteral("pwd\r"));
    EXPECT_EQ(r.buffer(), QStringLiteral("ls\npwd\n"));

    // A new start drops what the running one had.
    r.start(QStringLiteral("s2"), QStringLiteral("m2"), QStringLiteral("Other"));
    EXPECT_TRUE(r.buffer().isEmpty());
    r.capture(QStringLiteral("s2"), QStringLiteral("id\r"));
    const auto finished = r.stop();
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->text, QStringLiteral("id\n"));
    EXPECT_EQ(finished->macroId, QStringLiteral("m2"));
    EXPECT_EQ(finished->name, QStringLiteral("Other"));
    EXPECT_FALSE(r.isRecording());
    EXPECT_FALSE(r.sessionId());
    EXPECT_FALSE(r.macroId());
    EXPECT_TRUE(r.name().isEmpty());
    EXPECT_TRUE(r.buffer().isEmpty());
    EXPECT_FALSE(r.togglePause());
    // Captures emit nothing, nor do the stop() and togglePause() calls refused while idle.
    EXPECT_EQ(changes.count(), 5); // start, pause, resume, start, stop
}

} // namespace
} // namespace velkor::test
