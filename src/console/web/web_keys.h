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

// The keystroke for one key-down event, every key a PC keyboard gives (the
// function keys, Tab, the Ctrl and Alt combinations) but those the browser
// keeps: reload, closing, full screen, the developer tools, copy and paste,
// the zoom, the keys of its tabs and windows, and Command+anything. For those
// the answer is false: the page then neither queues the key nor stops the
// browser's action. Typed characters outside code page 437, dead keys, keys the
// browser cannot name and combinations a PC keyboard makes nothing of are left
// alone too.
bool web_keystroke(std::string_view code, std::string_view key, int mods, KeyStroke& out);

}  // namespace vornakel
