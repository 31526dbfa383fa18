#pragma once
// The mouse of the Linux virtual console, which only its mouse server (gpm)
// can read: the connection to the server and its events turned into the same
// mouse events as a terminal's reports. All calls into the server's library
// are in gpm_mouse.cpp, which loads it only where a server's socket is there.
// With no server (the usual case, and always in tests) or no library, opening
// answers false and nothing else happens: nothing is written to the terminal
// or to stderr, no signal handler changes.
//
// Where a server runs, moves go to it as well, so it draws its pointer on the
// console; presses and drags reach the game only (no text is selected).

#include <cstddef>

#include "console/terminal/mouse_decoder.h"
#include "console/terminal/terminal_mouse.h"

namespace vornakel {

// What one server event says, in the server's own terms (its values are the
// library's: gpm_mouse.cpp checks them against its header).
struct GpmReport {
  int type = 0;     // one of gpm_event_move ... gpm_event_up, with click flags
  int buttons = 0;  // gpm_button_* bits; for an up event the buttons let go
  int x = 0;        // the cell, counted from 1 (0: unknown)
  int y = 0;
};

constexpr int gpm_event_move = 1;  // no button held
constexpr int gpm_event_drag = 2;  // moved with buttons held (`buttons`: those held)
constexpr int gpm_event_down = 4;  // `buttons`: all held now, the new ones among them
constexpr int gpm_event_up = 8;    // `buttons`: the ones let go
constexpr int gpm_click_single = 16;
constexpr int gpm_click_double = 32;
constexpr int gpm_click_triple = 64;

constexpr int gpm_button_right = 1;
constexpr int gpm_button_middle = 2;
constexpr int gpm_button_left = 4;
constexpr int gpm_button_fourth = 8;
constexpr int gpm_button_wheel_up = 16;
constexpr int gpm_button_wheel_down = 32;

// The mouse events one server event makes (at most one per button, or one move).
struct GpmEvents {
  MouseEvent events[6];
  std::size_t count = 0;
};

// Turns server events into mouse events. Plain code: it only remembers which
// buttons the server said are held, so that a press is told from a button
// still down. A release never counts as a press, not even of a button never
// seen going down (held when the connection opened).
class GpmTranslator {
 public:
  GpmEvents translate(const GpmReport& report);

 private:
  int held_ = 0;  // gpm_button_* bits down as far as the events told
};

// The server's library, as the dynamic loader finds it.
constexpr char gpm_library_file[] = "libgpm.so.2";

// The number of the Linux virtual console that `fd` is (1 to 63), or 0.
int linux_vt_number(int fd);

// Connects to the mouse server for the virtual console `console_fd` (the
// game's own terminal), asking for moves, drags, presses and releases with any
// modifier keys. False, with nothing changed, when it is not a virtual
// console, when no server listens, or when TERM makes the library speak
// xterm's protocol instead (it would write to stdout).
bool gpm_mouse_open(int console_fd);
// The same for console number `vc`, the library drawing through `console_fd`
// (for tests: any terminal will do there).
bool gpm_mouse_open_vc(int console_fd, int vc);
// Ends the connection; harmless when there is none.
void gpm_mouse_close();
bool gpm_mouse_is_open();
// The connection's descriptor, readable when an event waits; -1 when none.
int gpm_mouse_fd();
// Takes the events that wait (never waiting for one) into `mouse`. When the
// server has gone away the connection is closed: gpm_mouse_fd() is -1 then.
void gpm_mouse_read(MouseState& mouse);

// Loads the server's library from `file_name` at the next open instead (tests
// name one that is not there); a connection is closed. reset_gpm_mouse() puts
// back gpm_library_file.
void set_gpm_library(const char* file_name);
// The module's state as at the program's start; a connection is closed.
void reset_gpm_mouse();

}  // namespace vornakel
