#pragma once
// The keys of a web page as PC keystrokes: a browser key event (its physical
// key KeyboardEvent.code, the text or name KeyboardEvent.key and the modifiers
// held) becomes the code page 437 character code and scan code that a PC
// keyboard gives, or is left to the browser. Plain code, no I/O.

#include <string_view>

#include "console/console.h"

namespace vornakel {

// Modifier bits as the page passes them.
constexpr int web_mod_shift = 1;
constexpr int web_mod_alt = 2;
constexpr int web_mod_ctrl = 4;
constexpr int web_mod_meta = 8;  // the Command or Windows key

// The keystroke for one key-down event; false when the game has no use for the
// key and the browser keeps it for its own shortcuts (Ctrl+C, Alt+Home, F5,
// F11, F12, Tab, Command+anything): the page then neither queues the key nor
// stops the browser's action. Typed characters outside code page 437, dead keys
// and keys the browser cannot name are left alone too.
bool web_keystroke(std::string_view code, std::string_view key, int mods, KeyStroke& out);

}  // namespace vornakel
