#include "platform/terminal/TerminalKeyMap.h"

#include <QKeyEvent>

#include "platform/terminal/Terminal.h"

namespace velkor {

namespace {

VTermKey specialKey(int key, bool keypad)
{
    switch (key) {
    case Qt::Key_Up:
        return VTERM_KEY_UP;
    case Qt::Key_Down:
        return VTERM_KEY_DOWN;
    case Qt::Key_Left:
        return VTERM_KEY_LEFT;
    case Qt::Key_Right:
        return VTERM_KEY_RIGHT;
    case Qt::Key_Insert:
        return VTERM_KEY_INS;
    case Qt::Key_Delete:
        return VTERM_KEY_DEL;
    case Qt::Key_Home:
        return VTERM_KEY_HOME;
    case Qt::Key_End:
        return VTERM_KEY_END;
    case Qt::Key_PageUp:
        return VTERM_KEY_PAGEUP;
    case Qt::Key_PageDown:
        return VTERM_KEY_PAGEDOWN;
    default:
        break;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return static_cast<VTermKey>(VTERM_KEY_FUNCTION(key - Qt::Key_F1 + 1));
    if (!keypad)
        return VTERM_KEY_NONE;
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<VTermKey>(VTERM_KEY_KP_0 + (key - Qt::Key_0));
    switch (key) {
    case Qt::Key_Asterisk:
        return VTERM_KEY_KP_MULT;
    case Qt::Key_Plus:
        return VTERM_KEY_KP_PLUS;
    case Qt::Key_Comma:
        return VTERM_KEY_KP_COMMA;
    case Qt::Key_Minus:
        return VTERM_KEY_KP_MINUS;
    case Qt::Key_Period:
        return VTERM_KEY_KP_PERIOD;
    case Qt::Key_Slash:
        return VTERM_KEY_KP_DIVIDE;
    case Qt::Key_Equal:
        return VTERM_KEY_KP_EQUAL;
    default:
        return VTERM_KEY_NONE;
    }
}

// Ctrl with a character, as X11 and xterm make it: '@' to '~' and space become C0 codes, the
// digits 2 to 8 and '/' and '?' stand for the codes that have no letter; anything else stays itself.
char32_t controlCode(char32_t c)
{
    if (c == U' ' || (c >= U'@' && c <= U'~'))
        return c & 0x1F;
    if (c == U'2')
        return 0x00;
    if (c >= U'3' && c <= U'7')
        return 0x1B + (c - U'3');
    if (c == U'8' || c == U'?')
        return 0x7F;
    if (c == U'/')
        return 0x1F;
    return c;
}

// xterm's numbers for the function keys past F12 and for Menu, which libvterm does not know.
int extraKeyNumber(int key)
{
    static constexpr int numbers[] = {25, 26, 28, 29, 31, 32, 33, 34}; // F13 to F20
    if (key >= Qt::Key_F13 && key <= Qt::Key_F20)
        return numbers[key - Qt::Key_F13];
    if (key == Qt::Key_Menu)
        return 29;
    return 0;
}

VTermModifier altOnly(VTermModifier mods)
{
    return static_cast<VTermModifier>(mods & VTERM_MOD_ALT);
}

} // namespace

VTermModifier terminalModifiers(Qt::KeyboardModifiers qt)
{
    int mods = VTERM_MOD_NONE;
    if (qt & Qt::ShiftModifier)
        mods |= VTERM_MOD_SHIFT;
    if (qt & Qt::AltModifier)
        mods |= VTERM_MOD_ALT;
    if (qt & Qt::ControlModifier)
        mods |= VTERM_MOD_CTRL;
    return static_cast<VTermModifier>(mods);
}

// Modified keys send what xterm sends for "xterm-256color" with its defaults (no CSI u forms, Alt
// as an ESC prefix): Ctrl and Shift change cursor, editing and function keys through xterm's
// modifier parameter; Tab, Enter, Backspace and Escape keep their own bytes; Ctrl with a
// character sends its control code or the character itself.
bool sendKeyEvent(Terminal& terminal, const QKeyEvent& event)
{
    const Qt::KeyboardModifiers qtMods = event.modifiers();
    const VTermModifier mods = terminalModifiers(qtMods);
    const int key = event.key();
    const bool ctrl = qtMods & Qt::ControlModifier;
    const bool alt = qtMods & Qt::AltModifier;
    const bool keypad = qtMods & Qt::KeypadModifier;

    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Shift+Tab is CSI Z with or without Ctrl; Ctrl+Tab is a plain tab.
        if (key == Qt::Key_Backtab || (qtMods & Qt::ShiftModifier))
            terminal.sendKey(VTERM_KEY_TAB, VTERM_MOD_SHIFT);
        else
            terminal.sendKey(VTERM_KEY_TAB, altOnly(mods));
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        terminal.sendKey(keypad && key == Qt::Key_Enter ? VTERM_KEY_KP_ENTER : VTERM_KEY_ENTER,
                         altOnly(mods));
        return true;
    case Qt::Key_Backspace:
        terminal.sendCharacter(ctrl ? 0x08 : 0x7F, altOnly(mods));
        return true;
    case Qt::Key_Escape:
        terminal.sendKey(VTERM_KEY_ESCAPE, altOnly(mods));
        return true;
    default:
        break;
    }

    if (const int number = extraKeyNumber(key)) {
        const int modifier = 1 + (mods & VTERM_MOD_SHIFT ? 1 : 0) + (alt ? 2 : 0) + (ctrl ? 4 : 0);
        QByteArray sequence = QByteArrayLiteral("\x1b[") + QByteArray::number(number);
        if (modifier > 1)
            sequence += ';' + QByteArray::number(modifier);
        sequence += '~';
        terminal.sendSequence(sequence);
        return true;
    }

    if (const VTermKey special = specialKey(key, keypad); special != VTERM_KEY_NONE) {
        // Keypad keys keep only Alt: xterm sends the same digit or operator under Ctrl and Shift.
        const bool keypadKey = special >= VTERM_KEY_KP_0 && special <= VTERM_KEY_KP_EQUAL;
        terminal.sendKey(special, keypadKey ? altOnly(mods) : mods);
        return true;
    }

    const QString text = event.text();
    // Ctrl+Alt with printable text is AltGr on Windows: the character is what was meant.
    const bool altGr =
        ctrl && alt && !text.isEmpty() && text.at(0).unicode() >= 0x20 && text.at(0) != QChar(0x7F);
    if (ctrl && !altGr && key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde) {
        // Ctrl combinations go by the key, not by the control code the platform made of it.
        terminal.sendCharacter(controlCode(static_cast<char32_t>(key)), altOnly(mods));
        return true;
    }

    if (text.isEmpty())
        return false;
    // Shift is already in the text; Alt is an ESC prefix; with AltGr the character is all there is.
    const VTermModifier textMods = altGr ? VTERM_MOD_NONE : altOnly(mods);
    bool sent = false;
    for (const uint c : text.toUcs4()) {
        if (c < 0x20 || c == 0x7F)
            continue;
        terminal.sendCharacter(c, textMods);
        sent = true;
    }
    return sent;
}

} // namespace velkor
