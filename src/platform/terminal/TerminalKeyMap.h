#pragma once

#include <vterm_keycodes.h>

#include <Qt>

class QKeyEvent;

namespace velkor {

class Terminal;

// Sends a hardware key press to the terminal as libvterm maps it. Returns false for keys that
// carry nothing for the remote side (lone modifiers, keys without text).
bool sendKeyEvent(Terminal& terminal, const QKeyEvent& event);

// Shift, Alt and Ctrl as libvterm names them, for keys and mouse reports alike.
VTermModifier terminalModifiers(Qt::KeyboardModifiers modifiers);

} // namespace velkor
