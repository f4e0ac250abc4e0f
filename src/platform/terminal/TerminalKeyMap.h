#pragma once

#include <vterm_keycodes.h>

#include <Qt>

class QKeyEvent;

namespace velkor {

class Terminal;

// Sends a hardware key press to the terminal as xterm sends it for "xterm-256color" (libvterm maps
// cursor, editing and function keys in the terminal's current modes). Returns false for keys that
// carry nothing for the remote side (lone modifiers, keys without text or sequence).
bool sendKeyEvent(Terminal& terminal, const QKeyEvent& event);

// Shift, Alt and Ctrl as libvterm names them, for keys and mouse reports alike.
VTermModifier terminalModifiers(Qt::KeyboardModifiers modifiers);

} // namespace velkor
