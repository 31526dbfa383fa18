#pragma once
// The mouse of a terminal: whether the terminal can report it, the modes that
// switch its reports on and off, and what the reports have told so far (the
// buttons pressed, each press counted once, and the cell the pointer was last
// seen at). Plain code: the terminal backend sends the modes and feeds the events.

#include <string>

#include "console/terminal/mouse_decoder.h"

namespace vornakel {

// xterm's mouse modes: every motion, pressed button or not (1003), reported
// in the SGR form with decimal coordinates (1006), so wide windows work. A
// terminal that does not know 1006 sends the X10 form, which is read as well.
constexpr const char* mouse_modes_on = "\x1b[?1003h\x1b[?1006h";
constexpr const char* mouse_modes_off = "\x1b[?1006l\x1b[?1003l";

// True when a terminal of type `term_type` reports the mouse in xterm's way:
// its terminfo entry names a mouse key (`has_mouse_key`: kmous), or the type is
// one of the terminal families known to do so. Never on the Linux virtual console,
// whose mouse needs its own server.
bool terminal_reports_mouse(const char* term_type, bool has_mouse_key, bool on_linux_vt);

// True when the program runs inside GNU screen: a screen window's environment
// names its session (`sty`, $STY, also past a tmux started inside it) or its
// terminal type is one of screen's own for an outer terminal ("screen.xterm",
// also over ssh). While any mouse mode is on, screen holds a lone Escape until
// the next byte comes, so there a single press of Escape would never arrive.
bool inside_gnu_screen(const char* term_type, const char* sty);

// Button bits as the console reports them.
constexpr int mouse_left_button = 0x1;
constexpr int mouse_right_button = 0x2;
constexpr int mouse_middle_button = 0x4;

// What the mouse has told since its reports were switched on.
class MouseState {
 public:
  // Takes one event: a press is kept until it is taken; any place it names
  // becomes the pointer's place.
  void apply(const MouseEvent& event);
  // The buttons pressed since the last call (mouse_*_button bits), then none:
  // a press counts once, however long the button is held.
  int take_presses();
  // The cell the pointer was last seen at; false (and 0, 0) when not seen yet.
  bool position(int& row, int& col) const;
  // True once after any event that changed the presses or the place.
  bool take_news();

 private:
  int presses_ = 0;  // mouse_*_button bits pressed and not yet taken
  int row_ = -1;     // the last place seen; -1 none yet
  int col_ = -1;
  bool news_ = false;
};

}  // namespace vornakel
