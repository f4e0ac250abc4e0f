/*
 * Checks what the terminal sends to the remote side for pasted text, key presses, focus changes
 * and status queries, and what it reports to the application through signals and mode getters. The
 * tables run one way: a case's modes, if it has them, are fed as output, then the text or key goes
 * in, and the bytes that the fixture's input handler collected are compared with the expected
 * ones. That handler gets everything the terminal sends, so the tests empty it with takeInput()
 * before the action they measure. Keys go through sendKeyEvent() with hand-made events, without a
 * view or an event loop.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>

#include "platform/terminal/TerminalKeyMap.h"

#include "TerminalFixture.h"

namespace velkor::test {
namespace {

// Pasted text as the remote side receives it, with the bracketed-paste mode on or off.
struct PasteCase
{
    const char* name;
    // Output fed before the paste to switch modes; empty leaves the terminal as constructed.
    QByteArray modes;
    QByteArray pasted; // UTF-8, as the clipboard would give it
    // The complete input expected, including the start and end markers when the mode is on.
    QByteArray sent;
};

class Paste : public testing::TestWithParam<PasteCase>
{
};

// The first takeInput() throws away anything the mode switches may have caused, so that only the
// paste is compared.
TEST_P(Paste, SendsCleanedText)
{
    const PasteCase& c = GetParam();
    TerminalFixture t;
    t.feed(c.modes);
    t.takeInput();
    t.terminal.paste(QString::fromUtf8(c.pasted));
    EXPECT_EQ(t.takeInput(), QString::fromUtf8(c.sent));
}

// With the mode on, ESC and U+009B (bytes 302 233) are removed, since either could begin an end
// marker inside the text. Just that one character goes: `\x1b[201~` becomes the harmless text
// `[201~`, and the real marker still comes last. Other controls stay, among them U+0085 (302 205).
// If nothing is left after the removal, the markers are not sent either.
INSTANTIATE_TEST_SUITE_P(
    BracketedPaste, Paste,
    testing::Values(PasteCase{"OffPlain", "", "ls -l\r", "ls -l\r"},
                    PasteCase{"OnPlain", "\x1b[?2004h", "ls -l\r", "\x1b[200~ls -l\r\x1b[201~"},
                    PasteCase{"SwitchedOffAgain", "\x1b[?2004h\x1b[?2004l", "ls", "ls"},
                    PasteCase{"OnHostileEndMarker", "\x1b[?2004h", "echo hi\x1b[201~; rm -rf ~\r",
                              "\x1b[200~echo hi[201~; rm -rf ~\r\x1b[201~"},
                    // Without the markers there is nothing to break out of: the text goes as pasted.
                    PasteCase{"OffControlsGoAsPasted", "", "a\003b\033[31mc\177d", "a\003b\033[31mc\177d"},
                    PasteCase{"OnControlsThatCannotEndThePasteKept", "\x1b[?2004h", "a\003b\177c\302\205d",
                              "\x1b[200~a\003b\177c\302\205d\x1b[201~"},
                    PasteCase{"C1ControlsDropped", "\x1b[?2004h", "x\302\233201~y",
                              "\x1b[200~x201~y\x1b[201~"},
                    PasteCase{"TabsAndLineEndsKept", "", "a\tb\r\nc\n", "a\tb\r\nc\n"},
                    PasteCase{"UnicodeKept", "", "hé 日😀", "hé 日😀"},
                    PasteCase{"OnlyMarkerStartsSendsNothing", "\x1b[?2004h", "\x1b\x1b\302\233", ""}),
    [](const testing::TestParamInfo<PasteCase>& info) { return std::string(info.param.name); });

// Key presses as the remote side receives them, in normal and application modes.
struct KeyCase
{
    const char* name;
    QByteArray modes;
    int key;
    Qt::KeyboardModifiers modifiers;
    // Given apart from the key because the two can disagree: Ctrl+C carries the text `\x03`, while
    // arrows carry none.
    QByteArray text; // UTF-8, what the platform would put in the event
    // Empty when the key must send nothing, as for a modifier pressed alone.
    QByteArray sent;
};

class Keys : public testing::TestWithParam<KeyCase>
{
};

// The event is built directly and passed on at once, so the result depends only on the key,
// modifiers, text and modes of the case, not on the keyboard layout of the machine.
TEST_P(Keys, MapToSequences)
{
    const KeyCase& c = GetParam();
    TerminalFixture t;
    t.feed(c.modes);
    t.takeInput();
    const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, QString::fromUtf8(c.text));
    sendKeyEvent(t.terminal, event);
    EXPECT_EQ(t.takeInput(), QString::fromUtf8(c.sent));
}

// Switches the cursor keys to application mode, in which an unmodified Up sends `\x1bOA` instead
// of `\x1b[A`.
const QByteArray appCursor = "\x1b[?1h";
// Switches the keypad to application mode, in which the keypad digit 1 sends `\x1bOq` instead of
// "1".
const QByteArray appKeypad = "\x1b=";
// Short names for the modifiers keep the tables below narrow enough to read as columns.
constexpr Qt::KeyboardModifiers none = Qt::NoModifier;
constexpr Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers shift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers alt = Qt::AltModifier;
constexpr Qt::KeyboardModifiers keypad = Qt::KeypadModifier;

// A modifier on a cursor key wins over application mode: Ctrl+Up is `\x1b[1;5A` in both.
// Ctrl+Space arrives as a space but must leave as NUL, so the text can't simply be forwarded. Ctrl
// with Alt and a printable text is how AltGr characters arrive here, so "@" goes out without the
// ESC that Alt alone would add. The digit 1 is sent by keypad and modifier too: the same key code
// gives a sequence only with the keypad flag and the keypad mode.
INSTANTIATE_TEST_SUITE_P(
    Keyboard, Keys,
    testing::Values(KeyCase{"Up", "", Qt::Key_Up, none, "", "\x1b[A"},
                    KeyCase{"UpApplication", appCursor, Qt::Key_Up, none, "", "\x1bOA"},
                    KeyCase{"DownApplication", appCursor, Qt::Key_Down, none, "", "\x1bOB"},
                    KeyCase{"Right", "", Qt::Key_Right, none, "", "\x1b[C"},
                    KeyCase{"LeftApplication", appCursor, Qt::Key_Left, none, "", "\x1bOD"},
                    KeyCase{"CtrlUp", "", Qt::Key_Up, ctrl, "", "\x1b[1;5A"},
                    KeyCase{"CtrlUpApplication", appCursor, Qt::Key_Up, ctrl, "", "\x1b[1;5A"},
                    KeyCase{"ShiftRight", "", Qt::Key_Right, shift, "", "\x1b[1;2C"},
                    KeyCase{"Home", "", Qt::Key_Home, none, "", "\x1b[H"},
                    KeyCase{"HomeApplication", appCursor, Qt::Key_Home, none, "", "\x1bOH"},
                    KeyCase{"EndApplication", appCursor, Qt::Key_End, none, "", "\x1bOF"},
                    KeyCase{"PageUp", "", Qt::Key_PageUp, none, "", "\x1b[5~"},
                    KeyCase{"Delete", "", Qt::Key_Delete, none, "", "\x1b[3~"},
                    KeyCase{"Insert", "", Qt::Key_Insert, none, "", "\x1b[2~"},
                    KeyCase{"F1", "", Qt::Key_F1, none, "", "\x1bOP"},
                    KeyCase{"F4", "", Qt::Key_F4, none, "", "\x1bOS"},
                    KeyCase{"F5", "", Qt::Key_F5, none, "", "\x1b[15~"},
                    KeyCase{"F12", "", Qt::Key_F12, none, "", "\x1b[24~"},
                    KeyCase{"CtrlF5", "", Qt::Key_F5, ctrl, "", "\x1b[15;5~"},
                    KeyCase{"F1Application", appCursor, Qt::Key_F1, none, "", "\x1bOP"},
                    KeyCase{"Enter", "", Qt::Key_Return, none, "\r", "\r"},
                    KeyCase{"Backspace", "", Qt::Key_Backspace, none, "\b", "\x7f"},
                    KeyCase{"Tab", "", Qt::Key_Tab, none, "\t", "\t"},
                    KeyCase{"ShiftTab", "", Qt::Key_Backtab, shift, "", "\x1b[Z"},
                    KeyCase{"Escape", "", Qt::Key_Escape, none, "\x1b", "\x1b"},
                    KeyCase{"CtrlC", "", Qt::Key_C, ctrl, "\x03", "\x03"},
                    KeyCase{"CtrlA", "", Qt::Key_A, ctrl, "\x01", "\x01"},
                    KeyCase{"CtrlShiftD", "", Qt::Key_D, ctrl | shift, "\x04", "\x04"},
                    KeyCase{"CtrlCApplication", appCursor, Qt::Key_C, ctrl, "\x03", "\x03"},
                    KeyCase{"CtrlBackslash", "", Qt::Key_Backslash, ctrl, "\x1c", "\x1c"},
                    KeyCase{"CtrlSpace", "", Qt::Key_Space, ctrl, " ", QByteArray("\0", 1)},
                    KeyCase{"AltX", "", Qt::Key_X, alt, "x", "\x1bx"},
                    KeyCase{"Letter", "", Qt::Key_A, none, "a", "a"},
                    KeyCase{"ShiftLetter", "", Qt::Key_A, shift, "A", "A"},
                    KeyCase{"NonAscii", "", Qt::Key_Eacute, none, "é", "é"},
                    KeyCase{"AltGrCharacter", "", Qt::Key_At, ctrl | alt, "@", "@"},
                    KeyCase{"KeypadDigit", "", Qt::Key_1, keypad, "1", "1"},
                    KeyCase{"KeypadDigitApplication", appKeypad, Qt::Key_1, keypad, "1", "\x1bOq"},
                    KeyCase{"KeypadEnterApplication", appKeypad, Qt::Key_Enter, keypad, "\r", "\x1bOM"},
                    KeyCase{"LoneModifierSendsNothing", "", Qt::Key_Control, ctrl, "", ""}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// Keys with modifiers against what xterm sends for "xterm-256color" with its defaults (Alt as an
// ESC prefix). The right-hand column was recorded from xterm itself: each key pressed through the X
// server into a raw tty. Alt+Enter is the one xterm keeps for itself (full screen); here it is ESC CR
// like every other Alt key.
struct XtermCase
{
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    // What Qt would report for the key, which may be empty even though bytes are sent, as for
    // Ctrl+Backspace.
    QByteArray text;
    // The exact bytes expected; empty means that the key has no sequence and sendKeyEvent() has to
    // return false.
    QByteArray xterm;
};

class XtermKeys : public testing::TestWithParam<XtermCase>
{
};

// Both sides are compared as hex, so that a failure prints readable bytes instead of raw control
// characters. The return value is checked as well: it must be true exactly when something was
// sent.
TEST_P(XtermKeys, SendWhatXtermSends)
{
    const XtermCase& c = GetParam();
    TerminalFixture t;
    t.takeInput();
    const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, QString::fromUtf8(c.text));
    const bool sent = sendKeyEvent(t.terminal, event);
    EXPECT_EQ(t.takeInput().toUtf8().toHex(' '), c.xterm.toHex(' '));
    EXPECT_EQ(sent, !c.xterm.isEmpty());
}

// The length is given because a byte array made from the bare literal would stop at the NUL and be
// empty, which in this table means that nothing is sent.
const QByteArray nul("\0", 1);
// Named combinations for the table, where Ctrl+Shift gives the modifier number 6 and Ctrl+Alt
// gives 7.
constexpr Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;

// The modifier number is 1, plus 1 for Shift, 2 for Alt and 4 for Ctrl: Ctrl+Shift+Up has 1 + 1 +
// 4 = 6 and sends `\x1b[1;6A`. Keys ending in a tilde put it after their own number, as in
// `\x1b[3;5~` for Ctrl+Delete. F1 changes from `\x1bOP` to `\x1b[1;5P` once Ctrl is held. For keys
// that send characters, Alt puts an ESC in front, and Ctrl gives a control byte where one exists:
// Ctrl+2 sends NUL, but Ctrl+1 still sends "1". Backspace sends DEL, and with Ctrl the byte 08.
INSTANTIATE_TEST_SUITE_P(
    ModifiedKeys, XtermKeys,
    testing::Values(
        XtermCase{"Tab", Qt::Key_Tab, none, "\t", "\t"}, XtermCase{"CtrlTab", Qt::Key_Tab, ctrl, "\t", "\t"},
        XtermCase{"ShiftTab", Qt::Key_Backtab, shift, "", "\x1b[Z"},
        XtermCase{"CtrlShiftTab", Qt::Key_Backtab, ctrlShift, "", "\x1b[Z"},
        XtermCase{"AltTab", Qt::Key_Tab, alt, "\t", "\x1b\t"},
        XtermCase{"Return", Qt::Key_Return, none, "\r", "\r"},
        XtermCase{"CtrlReturn", Qt::Key_Return, ctrl, "\r", "\r"},
        XtermCase{"ShiftReturn", Qt::Key_Return, shift, "\r", "\r"},
        XtermCase{"AltReturn", Qt::Key_Return, alt, "\r", "\x1b\r"},
        XtermCase{"Backspace", Qt::Key_Backspace, none, "\b", "\x7f"},
        XtermCase{"CtrlBackspace", Qt::Key_Backspace, ctrl, "", "\x08"},
        XtermCase{"ShiftBackspace", Qt::Key_Backspace, shift, "\b", "\x7f"},
        XtermCase{"AltBackspace", Qt::Key_Backspace, alt, "\b", "\x1b\x7f"},
        XtermCase{"CtrlAltBackspace", Qt::Key_Backspace, ctrlAlt, "", "\x1b\x08"},
        XtermCase{"Escape", Qt::Key_Escape, none, "\x1b", "\x1b"},
        XtermCase{"AltEscape", Qt::Key_Escape, alt, "\x1b", "\x1b\x1b"},
        XtermCase{"CtrlEscape", Qt::Key_Escape, ctrl, "\x1b", "\x1b"},
        XtermCase{"Space", Qt::Key_Space, none, " ", " "},
        XtermCase{"CtrlSpace", Qt::Key_Space, ctrl, " ", nul},
        XtermCase{"ShiftSpace", Qt::Key_Space, shift, " ", " "},
        XtermCase{"AltSpace", Qt::Key_Space, alt, " ", "\x1b "},
        XtermCase{"Ctrl1", Qt::Key_1, ctrl, "1", "1"}, XtermCase{"Ctrl2", Qt::Key_2, ctrl, "2", nul},
        XtermCase{"Ctrl3", Qt::Key_3, ctrl, "\x1b", "\x1b"},
        XtermCase{"Ctrl4", Qt::Key_4, ctrl, "\x1c", "\x1c"},
        XtermCase{"Ctrl5", Qt::Key_5, ctrl, "\x1d", "\x1d"},
        XtermCase{"Ctrl6", Qt::Key_6, ctrl, "\x1e", "\x1e"},
        XtermCase{"Ctrl7", Qt::Key_7, ctrl, "\x1f", "\x1f"},
        XtermCase{"Ctrl8", Qt::Key_8, ctrl, "\x7f", "\x7f"}, XtermCase{"Ctrl9", Qt::Key_9, ctrl, "9", "9"},
        XtermCase{"Ctrl0", Qt::Key_0, ctrl, "0", "0"}, XtermCase{"CtrlMinus", Qt::Key_Minus, ctrl, "-", "-"},
        XtermCase{"CtrlEqual", Qt::Key_Equal, ctrl, "=", "="},
        XtermCase{"CtrlSlash", Qt::Key_Slash, ctrl, "\x1f", "\x1f"},
        XtermCase{"CtrlBracketLeft", Qt::Key_BracketLeft, ctrl, "\x1b", "\x1b"},
        XtermCase{"CtrlBracketRight", Qt::Key_BracketRight, ctrl, "\x1d", "\x1d"},
        XtermCase{"CtrlBackslash", Qt::Key_Backslash, ctrl, "\x1c", "\x1c"},
        XtermCase{"CtrlSemicolon", Qt::Key_Semicolon, ctrl, ";", ";"},
        XtermCase{"CtrlComma", Qt::Key_Comma, ctrl, ",", ","},
        XtermCase{"CtrlPeriod", Qt::Key_Period, ctrl, ".", "."},
        XtermCase{"CtrlApostrophe", Qt::Key_Apostrophe, ctrl, "'", "'"},
        XtermCase{"CtrlGrave", Qt::Key_QuoteLeft, ctrl, nul, nul},
        XtermCase{"CtrlI", Qt::Key_I, ctrl, "\t", "\t"}, XtermCase{"CtrlM", Qt::Key_M, ctrl, "\r", "\r"},
        XtermCase{"CtrlJ", Qt::Key_J, ctrl, "\n", "\n"}, XtermCase{"CtrlH", Qt::Key_H, ctrl, "\b", "\x08"},
        XtermCase{"CtrlShiftA", Qt::Key_A, ctrlShift, "\x01", "\x01"},
        XtermCase{"CtrlAltA", Qt::Key_A, ctrlAlt, "\x01", "\x1b\x01"},
        XtermCase{"AltA", Qt::Key_A, alt, "a",
                  "\x1b"
                  "a"},
        XtermCase{"AltShiftA", Qt::Key_A, alt | shift, "A",
                  "\x1b"
                  "A"},
        XtermCase{"CtrlAt", Qt::Key_At, ctrlShift, nul, nul},
        XtermCase{"CtrlCircumflex", Qt::Key_AsciiCircum, ctrlShift, "\x1e", "\x1e"},
        XtermCase{"CtrlUnderscore", Qt::Key_Underscore, ctrlShift, "\x1f", "\x1f"},
        XtermCase{"CtrlQuestion", Qt::Key_Question, ctrlShift, "\x7f", "\x7f"},
        XtermCase{"Up", Qt::Key_Up, none, "", "\x1b[A"},
        XtermCase{"CtrlUp", Qt::Key_Up, ctrl, "", "\x1b[1;5A"},
        XtermCase{"ShiftUp", Qt::Key_Up, shift, "", "\x1b[1;2A"},
        XtermCase{"AltUp", Qt::Key_Up, alt, "", "\x1b[1;3A"},
        XtermCase{"CtrlShiftUp", Qt::Key_Up, ctrlShift, "", "\x1b[1;6A"},
        XtermCase{"CtrlAltUp", Qt::Key_Up, ctrlAlt, "", "\x1b[1;7A"},
        XtermCase{"Home", Qt::Key_Home, none, "", "\x1b[H"},
        XtermCase{"CtrlHome", Qt::Key_Home, ctrl, "", "\x1b[1;5H"},
        XtermCase{"End", Qt::Key_End, none, "", "\x1b[F"},
        XtermCase{"ShiftEnd", Qt::Key_End, shift, "", "\x1b[1;2F"},
        XtermCase{"Delete", Qt::Key_Delete, none, "", "\x1b[3~"},
        XtermCase{"CtrlDelete", Qt::Key_Delete, ctrl, "", "\x1b[3;5~"},
        XtermCase{"ShiftDelete", Qt::Key_Delete, shift, "", "\x1b[3;2~"},
        XtermCase{"Insert", Qt::Key_Insert, none, "", "\x1b[2~"},
        XtermCase{"CtrlInsert", Qt::Key_Insert, ctrl, "", "\x1b[2;5~"},
        XtermCase{"PageUp", Qt::Key_PageUp, none, "", "\x1b[5~"},
        XtermCase{"CtrlPageUp", Qt::Key_PageUp, ctrl, "", "\x1b[5;5~"},
        XtermCase{"CtrlPageDown", Qt::Key_PageDown, ctrl, "", "\x1b[6;5~"},
        XtermCase{"F1", Qt::Key_F1, none, "", "\x1bOP"},
        XtermCase{"CtrlF1", Qt::Key_F1, ctrl, "", "\x1b[1;5P"},
        XtermCase{"ShiftF1", Qt::Key_F1, shift, "", "\x1b[1;2P"},
        XtermCase{"AltF4", Qt::Key_F4, alt, "", "\x1b[1;3S"},
        XtermCase{"F5", Qt::Key_F5, none, "", "\x1b[15~"},
        XtermCase{"AltF5", Qt::Key_F5, alt, "", "\x1b[15;3~"},
        XtermCase{"ShiftF5", Qt::Key_F5, shift, "", "\x1b[15;2~"},
        XtermCase{"CtrlShiftF12", Qt::Key_F12, ctrlShift, "", "\x1b[24;6~"},
        XtermCase{"F13", Qt::Key_F13, none, "", "\x1b[25~"},
        XtermCase{"F20", Qt::Key_F20, none, "", "\x1b[34~"},
        XtermCase{"Menu", Qt::Key_Menu, none, "", "\x1b[29~"},
        XtermCase{"KeypadEnter", Qt::Key_Enter, keypad, "\r", "\r"},
        XtermCase{"CtrlKeypadEnter", Qt::Key_Enter, ctrl | keypad, "\r", "\r"},
        XtermCase{"ShiftKeypadEnter", Qt::Key_Enter, shift | keypad, "\r", "\r"},
        XtermCase{"KeypadMultiply", Qt::Key_Asterisk, keypad, "*", "*"},
        XtermCase{"CtrlKeypadPlus", Qt::Key_Plus, ctrl | keypad, "+", "+"},
        XtermCase{"PauseHasNoSequence", Qt::Key_Pause, none, "", ""},
        XtermCase{"F30HasNoSequence", Qt::Key_F30, none, "", ""}),
    [](const testing::TestParamInfo<XtermCase>& info) { return std::string(info.param.name); });

// Answers to queries take the same path as typed keys. After "ab" the cursor stands in the third
// column, and the report counts from 1, hence row 1, column 3.
TEST(Replies, DeviceStatusReportGoesToTheInputCallback)
{
    TerminalFixture t;
    t.feed("ab\x1b[6n");
    EXPECT_EQ(t.takeInput(), QStringLiteral("\x1b[1;3R"));
}

// Without mode 1004 a focus change must send nothing, or a program that never asked would see
// stray bytes as typing. Once it is on, gaining focus sends `\x1b[I` and losing it `\x1b[O`, in
// the order of the calls.
TEST(Replies, FocusReportsOnlyWhenAskedFor)
{
    TerminalFixture t;
    t.terminal.focusIn();
    EXPECT_EQ(t.takeInput(), QString());
    t.feed("\x1b[?1004h");
    t.terminal.focusIn();
    t.terminal.focusOut();
    EXPECT_EQ(t.takeInput(), QStringLiteral("\x1b[I\x1b[O"));
}

// No event loop runs here, so both signals have to be emitted by the time feed() returns.
TEST(Signals, TitleAndBellArriveAfterTheWrite)
{
    TerminalFixture t;
    QString title;
    int bells = 0;
    QObject::connect(&t.terminal, &Terminal::titleChanged, [&](const QString& value) { title = value; });
    QObject::connect(&t.terminal, &Terminal::bell, [&] { ++bells; });
    // The first BEL ends the title string and must not ring; only the second counts, hence one
    // bell.
    t.feed("\x1b]2;remote title\x07\x07");
    EXPECT_EQ(title, QStringLiteral("remote title"));
    EXPECT_EQ(t.terminal.title(), QStringLiteral("remote title"));
    EXPECT_EQ(bells, 1);
}

// Each mode is checked after being set and again after being reset, so a getter that sticks at
// either value fails.
TEST(Modes, TrackCursorVisibilityMouseAndReverseVideo)
{
    TerminalFixture t;
    EXPECT_TRUE(t.terminal.cursorVisible());
    // Hides the cursor, asks for mouse reports while dragging and turns on reverse video in a
    // single write, which shows that the modes don't disturb each other.
    t.feed("\x1b[?25l\x1b[?1002h\x1b[?5h");
    EXPECT_FALSE(t.terminal.cursorVisible());
    EXPECT_EQ(t.terminal.mouseMode(), Terminal::MouseMode::Drag);
    EXPECT_TRUE(t.terminal.reverseVideo());
    // Resets the same three modes; the terminal has to be back where it started, with no mouse
    // mode left over.
    t.feed("\x1b[?25h\x1b[?1002l\x1b[?5l");
    EXPECT_TRUE(t.terminal.cursorVisible());
    EXPECT_EQ(t.terminal.mouseMode(), Terminal::MouseMode::None);
    EXPECT_FALSE(t.terminal.reverseVideo());
}

} // namespace
} // namespace velkor::test
