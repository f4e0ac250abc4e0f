#include "platform/terminal/TerminalKeyMap.h"

#include <QKeyEvent>

#include "platform/terminal/Terminal.h"

namespace velkor {

namespace {

VTermKey specialKey(int key, bool keypad)
{
    switch (key) {
    case Qt::Key_Return:
        return VTERM_KEY_ENTER;
    case Qt::Key_Enter:
        return keypad ? VTERM_KEY_KP_ENTER : VTERM_KEY_ENTER;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VTERM_KEY_TAB;
    case Qt::Key_Backspace:
        return VTERM_KEY_BACKSPACE;
    case Qt::Key_Escape:
        return VTERM_KEY_ESCAPE;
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
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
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

bool sendKeyEvent(Terminal& terminal, const QKeyEvent& event)
{
    const Qt::KeyboardModifiers qtMods = event.modifiers();
    VTermModifier mods = terminalModifiers(qtMods);
    const int key = event.key();

    if (const VTermKey special = specialKey(key, qtMods & Qt::KeypadModifier); special != VTERM_KEY_NONE) {
        if (key == Qt::Key_Backtab)
            mods = static_cast<VTermModifier>(mods | VTERM_MOD_SHIFT);
        terminal.sendKey(special, mods);
        return true;
    }

    const QString text = event.text();
    const bool ctrl = qtMods & Qt::ControlModifier;
    const bool alt = qtMods & Qt::AltModifier;
    // Ctrl+Alt with printable text is AltGr on Windows: the character is what was meant.
    const bool altGr =
        ctrl && alt && !text.isEmpty() && text.at(0).unicode() >= 0x20 && text.at(0) != QChar(0x7F);
    if (ctrl && !altGr) {
        // Ctrl combinations go by the key, not by the control code the platform made of it.
        if (key >= Qt::Key_A && key <= Qt::Key_Z) {
            terminal.sendCharacter(static_cast<char32_t>(U'a' + (key - Qt::Key_A)), mods);
            return true;
        }
        if (key >= Qt::Key_Space && key < Qt::Key_A) {
            terminal.sendCharacter(static_cast<char32_t>(key), mods);
            return true;
        }
        if (key > Qt::Key_Z && key <= Qt::Key_AsciiTilde) {
            terminal.sendCharacter(static_cast<char32_t>(key), mods);
            return true;
        }
    }

    if (text.isEmpty())
        return false;
    const VTermModifier textMods =
        altGr ? VTERM_MOD_NONE : static_cast<VTermModifier>(mods & ~VTERM_MOD_CTRL);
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
