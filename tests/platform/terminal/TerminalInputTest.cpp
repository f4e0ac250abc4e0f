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
    QByteArray modes;
    QByteArray pasted; // UTF-8, as the clipboard would give it
    QByteArray sent;
};

class Paste : public testing::TestWithParam<PasteCase>
{
};

TEST_P(Paste, SendsCleanedText)
{
    const PasteCase& c = GetParam();
    TerminalFixture t;
    t.feed(c.modes);
    t.takeInput();
    t.terminal.paste(QString::fromUtf8(c.pasted));
    EXPECT_EQ(t.takeInput(), QString::fromUtf8(c.sent));
}

INSTANTIATE_TEST_SUITE_P(
    BracketedPaste, Paste,
    testing::Values(PasteCase{"OffPlain", "", "ls -l\r", "ls -l\r"},
                    PasteCase{"OnPlain", "\x1b[?2004h", "ls -l\r", "\x1b[200~ls -l\r\x1b[201~"},
                    PasteCase{"SwitchedOffAgain", "\x1b[?2004h\x1b[?2004l", "ls", "ls"},
                    PasteCase{"OnHostileEndMarker", "\x1b[?2004h", "echo hi\x1b[201~; rm -rf ~\r",
                              "\x1b[200~echo hi[201~; rm -rf ~\r\x1b[201~"},
                    PasteCase{"OffHostileControls", "", "a\003b\033[31mc\177d", "ab[31mcd"},
                    PasteCase{"C1ControlsDropped", "\x1b[?2004h", "x\302\233201~y",
                              "\x1b[200~x201~y\x1b[201~"},
                    PasteCase{"TabsAndLineEndsKept", "", "a\tb\r\nc\n", "a\tb\r\nc\n"},
                    PasteCase{"UnicodeKept", "", "hé 日😀", "hé 日😀"},
                    PasteCase{"OnlyControlsSendsNothing", "\x1b[?2004h", "\x1b\x1b\x03", ""}),
    [](const testing::TestParamInfo<PasteCase>& info) { return std::string(info.param.name); });

// Key presses as the remote side receives them, in normal and application modes.
struct KeyCase
{
    const char* name;
    QByteArray modes;
    int key;
    Qt::KeyboardModifiers modifiers;
    QByteArray text; // UTF-8, what the platform would put in the event
    QByteArray sent;
};

class Keys : public testing::TestWithParam<KeyCase>
{
};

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

const QByteArray appCursor = "\x1b[?1h";
const QByteArray appKeypad = "\x1b=";
constexpr Qt::KeyboardModifiers none = Qt::NoModifier;
constexpr Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers shift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers alt = Qt::AltModifier;
constexpr Qt::KeyboardModifiers keypad = Qt::KeypadModifier;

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

TEST(Replies, DeviceStatusReportGoesToTheInputCallback)
{
    TerminalFixture t;
    t.feed("ab\x1b[6n");
    EXPECT_EQ(t.takeInput(), QStringLiteral("\x1b[1;3R"));
}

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

TEST(Signals, TitleAndBellArriveAfterTheWrite)
{
    TerminalFixture t;
    QString title;
    int bells = 0;
    QObject::connect(&t.terminal, &Terminal::titleChanged, [&](const QString& value) { title = value; });
    QObject::connect(&t.terminal, &Terminal::bell, [&] { ++bells; });
    t.feed("\x1b]2;remote title\x07\x07");
    EXPECT_EQ(title, QStringLiteral("remote title"));
    EXPECT_EQ(t.terminal.title(), QStringLiteral("remote title"));
    EXPECT_EQ(bells, 1);
}

TEST(Modes, TrackCursorVisibilityMouseAndReverseVideo)
{
    TerminalFixture t;
    EXPECT_TRUE(t.terminal.cursorVisible());
    t.feed("\x1b[?25l\x1b[?1002h\x1b[?5h");
    EXPECT_FALSE(t.terminal.cursorVisible());
    EXPECT_EQ(t.terminal.mouseMode(), Terminal::MouseMode::Drag);
    EXPECT_TRUE(t.terminal.reverseVideo());
    t.feed("\x1b[?25h\x1b[?1002l\x1b[?5l");
    EXPECT_TRUE(t.terminal.cursorVisible());
    EXPECT_EQ(t.terminal.mouseMode(), Terminal::MouseMode::None);
    EXPECT_FALSE(t.terminal.reverseVideo());
}

} // namespace
} // namespace velkor::test
