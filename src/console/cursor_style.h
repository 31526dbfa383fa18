#pragma once
// The console's cursor record (start and end scan line, hidden or shown) as a
// terminal cursor, and the bytes that give a terminal that shape. Plain code.

#include <string>

#include "console/console.h"

namespace vornakel {

enum class CursorStyle {
  hidden,            // attr -1
  terminal_default,  // start and end line 0: the shape the user's terminal has set
  block,             // from scan line 0 down
  underline,         // any other start line: a line at the bottom of the cell
};

// What the record asks for.
CursorStyle cursor_style(const CursorInfo& info);

// How a terminal takes a cursor shape.
enum class ShapeProtocol {
  none,           // it cannot change its cursor's shape
  decscusr,       // ESC [ Ps SP q (xterm, VTE, tmux, rxvt-unicode, libvterm, ...)
  linux_console,  // ESC [ ? n c (the Linux virtual console)
};

// The protocol for a terminal whose terminfo entry is `term_name` and which
// does (`has_ss`) or does not declare the Ss capability. Inside tmux
// (`inside_tmux`) the shapes go through whatever the entry says: tmux passes
// DECSCUSR on to the terminal it runs in. GNU screen (TERM=screen and no tmux)
// does not, so it gets none.
ShapeProtocol shape_protocol(const char* term_name, bool has_ss, bool inside_tmux = false);

// The bytes that give the cursor `style`'s shape; empty for `hidden` (showing
// and hiding are the terminal's cnorm / civis) and for a terminal without shapes.
std::string cursor_shape_sequence(CursorStyle style, ShapeProtocol protocol);

}  // namespace vornakel
