#pragma once
// The console on a real terminal: the console's cells kept as a grid of our
// own and drawn where they changed each time the program is about to wait (by
// the frame writer, one write a frame), keys decoded to PC keystrokes, a sleep
// that ends when a key arrives, and the terminal given back as it was on every
// way out. This file only joins the parts: grid_console (the cells and the
// cursor), terminfo_strings (the capabilities), frame_writer (the bytes),
// terminal_setup (modes, signals, the teardown), terminal_input (keys and the
// wait), terminal_mouse (a terminal's mouse) and gpm_mouse (the Linux console's,
// through its mouse server).

#include <cstdint>
#include <string>
#include <vector>

#include "console/cell_grid.h"
#include "console/console.h"
#include "console/cursor_style.h"
#include "console/frame_writer.h"
#include "console/grid_console.h"
#include "console/terminal/terminal_input.h"
#include "console/terminal/terminal_mouse.h"
#include "console/terminal/terminfo_strings.h"

namespace vornakel {

// The most rows and columns the console and the frame take from a terminal;
// what lies beyond is not drawn.
constexpr int max_terminal_side = 1000;

class TerminalConsole : public GridConsole {
 public:
  TerminalConsole();
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  // Takes over the terminal that `in_fd` reads from and `out_fd` writes to
  // (both must be terminals): program modes, the alternate screen, the signal
  // handlers. The console's size is the terminal's size now (at most
  // max_terminal_side each way). `term_type` names the terminfo entry (nullptr:
  // $TERM). Answers false, touching nothing, when the terminal cannot be used;
  // failure() then says why. One console at a time.
  bool open(int in_fd, int out_fd, const char* term_type = nullptr);
  // Gives the terminal back as it was found. Harmless when not open, or twice.
  void close();
  // Why the last open() failed, in Dutch.
  const std::string& failure() const { return failure_; }
  // True while the terminal is taken over.
  bool is_open() const { return open_; }
  // True when the terminal is drawn in UTF-8; false in a locale without it.
  bool utf8() const { return utf8_; }

  // Brings the terminal up to date with the grid and the cursor; the console
  // does this by itself each time the program is about to wait.
  void refresh();

  // --- ConsoleBackend --------------------------------------------------------
  void window_size(int& rows, int& cols) override;
  void fit_to_window() override;
  bool key_peek() override;
  bool key_read(KeyStroke& key) override;
  bool key_coming() override { return open_ && input_.key_deadline_ns() >= 0; }
  bool get_keyboard_mode(std::uint16_t& mask) override;
  void set_keyboard_mode(std::uint16_t mask) override { keyboard_mode_ = mask; }
  void sleep_ms(int ms) override;
  void quiet_until(const TimeOfDay& t) override;
  TimeOfDay time_of_day() override;
  void beep(int frequency_hz, int duration_ms) override;
  bool mouse_open() override;
  void mouse_close() override;
  int mouse_presses() override { return mouse_on_ ? mouse_.take_presses() : 0; }
  bool mouse_position(int& row, int& col) override { return mouse_.position(row, col); }

 private:
  void build_glyphs();
  // How the terminal draws one console cell.
  TermCell term_cell_of(const Cell& cell) const;
  // Takes a change of the grid into the frame to draw.
  void mark_dirty(CellGrid::Span span) override;
  // The terminal's size now: the frame made anew at that size, drawn whole.
  void resize_to_terminal();
  // Prepares the text that every way out sends to give the terminal back.
  void build_leave_text();
  // The texts that take the terminal over (at the start and after a resume).
  void append_enter_text(std::string& out) const;
  void append_cursor(std::string& out);
  void send_frame();
  void service_signals();
  void read_input();
  // Hands the mouse reports read so far to the mouse state, or drops them while
  // the mouse is off: they never become keys either way.
  void take_mouse_events();
  // Waits until `deadline_ns` (steady clock) or, when `for_key`, until a whole
  // keystroke waits; answers true when one does.
  bool wait_until(long long deadline_ns, bool for_key);

  bool open_ = false;
  int in_fd_ = -1;
  int out_fd_ = -1;
  std::string failure_;
  bool utf8_ = true;
  TerminfoEntry terminfo_;
  int colours_ = 0;       // colours the terminal offers (0: none)
  TermCell glyphs_[256];  // how each code is drawn, colours apart
  FrameWriter writer_;
  std::string frame_;           // the bytes of a frame on their way to the terminal
  bool enter_pending_ = false;  // the next frame starts by taking the terminal over

  std::vector<TermCell> want_;  // what the terminal should show, its size
  int term_rows_ = 0;           // the terminal's size (at most max_terminal_side)
  int term_cols_ = 0;
  int dirty_first_row_ = 0;  // rows of `want_` changed since the last frame
  int dirty_end_row_ = 0;
  long long quiet_deadline_ns_ = -1;  // the earliest hint for the next sleep (steady clock)
  bool skipped_last_sleep_ = false;   // the last sleep was skipped because of a drawing

  int shown_visible_ = -1;  // what the terminal's cursor shows: -1 unknown, 0 hidden, 1 shown
  CursorStyle shown_style_ = CursorStyle::terminal_default;
  ShapeProtocol shape_protocol_ = ShapeProtocol::none;
  bool shape_reset_needed_ = false;  // a shape was set: the end gives the default back
  bool on_linux_vt_ = false;         // the Linux virtual console: real tones
  std::uint16_t keyboard_mode_ = 0;

  TerminalInput input_;

  // The mouse: reported by this terminal at all, its reports switched on now
  // (through the Linux console's mouse server: gpm_mouse), and what they told.
  bool mouse_capable_ = false;
  bool mouse_on_ = false;
  bool mouse_by_server_ = false;
  MouseState mouse_;
};

}  // namespace vornakel
