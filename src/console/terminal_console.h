#pragma once
// The console on a real terminal, drawn through ncursesw: the console's cells
// kept as a grid of our own and rendered where they changed each time the
// program is about to wait, keys decoded to PC keystrokes, a sleep that ends
// when a key arrives, and the terminal given back as it was on every way out.

#include <termios.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "console/cell_grid.h"
#include "console/console.h"
#include "console/cursor_style.h"
#include "console/key_decoder.h"
#include "console/terminal_mouse.h"

namespace vornakel {

class TerminalConsole : public ConsoleBackend {
 public:
  TerminalConsole();
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  // Takes over the terminal that `in_fd` reads from and `out_fd` writes to
  // (both must be terminals): program modes, the alternate screen, the signal
  // handlers. The console's size is the terminal's size now. `term_type` names
  // the terminfo entry (nullptr: $TERM). Answers false, touching nothing, when
  // the terminal cannot be used; failure() then says why. One console at a time.
  bool open(int in_fd, int out_fd, const char* term_type = nullptr);
  // Gives the terminal back as it was found. Harmless when not open, or twice.
  void close();
  // Why the last open() failed, in Dutch.
  const std::string& failure() const { return failure_; }
  // True while the terminal is taken over.
  bool is_open() const { return screen_ != nullptr; }
  // True when the terminal is drawn in UTF-8; false in a locale without it.
  bool utf8() const { return utf8_; }

  // Brings the terminal up to date with the grid and the cursor; the console
  // does this by itself each time the program is about to wait.
  void refresh();

  // --- ConsoleBackend --------------------------------------------------------
  int rows() const override { return grid_.rows(); }
  int cols() const override { return grid_.cols(); }
  void get_cursor_pos(int& row, int& col) override;
  void set_cursor_pos(int row, int col) override;
  CursorInfo get_cursor_type() override { return cursor_; }
  void set_cursor_type(const CursorInfo& info) override;
  void write_chars_attr(const std::uint8_t* chars, int count, int row, int col,
                        std::uint8_t attr) override;
  void write_chars(const std::uint8_t* chars, int count, int row, int col) override;
  int read_cells(std::uint8_t* cells, int byte_count, int row, int col) override;
  void write_cells(const std::uint8_t* cells, int byte_count, int row, int col) override;
  bool key_peek() override;
  bool key_read(KeyStroke& key) override;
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
  // How one code page 437 code is drawn: a wide character and extra attributes
  // (the alternate character set for the line-drawing stand-ins).
  struct Glyph {
    wchar_t ch = L' ';
    unsigned long attrs = 0;
  };

  void mark_dirty(CellGrid::Span span);
  void mark_all_dirty();
  void build_glyphs();
  // Sends what ncurses and the backend have written for this frame in one write.
  void flush_frame();
  // Prepares the text a signal handler writes to give the terminal back.
  void build_leave_text();
  short pair_for(int fg, int bg);
  // True when the cell shows no glyph: a blank, or a block in its background colour.
  // Gives the terminal back as the program found it (at the end and on Ctrl+Z).
  void leave_terminal();
  bool looks_blank(const Cell& cell) const;
  void render_cell(int index);
  // The cursor's part of an update: hidden or placed before the frame, shown after it.
  void place_cursor();
  void show_cursor();
  void service_signals();
  void resize_to_terminal();
  void suspend();
  void read_input();
  // Waits until `deadline_ns` (steady clock) or, when `for_key`, until a whole
  // keystroke waits; answers true when one does.
  bool wait_until(long long deadline_ns, bool for_key);

  void* screen_ = nullptr;           // ncurses' SCREEN, kept out of this header
  std::FILE* out_stream_ = nullptr;  // the streams ncurses draws and reads through
  std::FILE* in_stream_ = nullptr;
  int in_fd_ = -1;
  int out_fd_ = -1;
  int frame_fd_ = -1;        // the file in memory that ncurses writes a frame into
  std::string frame_;        // a frame on its way to the terminal
  termios program_modes_{};  // the terminal's modes while the game runs
  int wake_read_fd_ = -1;    // read end of the self-pipe that signals wake a wait with
  std::string failure_;
  bool utf8_ = true;
  int colours_ = 0;           // colours the terminal offers (0: none)
  std::vector<short> pairs_;  // colour pair of each (fg + 1) * 17 + (bg + 1); 0 not made yet
  short next_pair_ = 1;
  Glyph glyphs_[256];

  CellGrid grid_;
  std::vector<Cell> shown_;          // each cell as the terminal shows it
  std::vector<int> drawn_fg_;        // each cell's foreground as drawn (0x100: bold)
  std::vector<unsigned> drawn_in_;   // the frame each cell was last drawn in
  unsigned frame_count_ = 0;         // frames drawn so far
  std::vector<std::uint8_t> dirty_;  // 1 for each cell the terminal does not show yet
  int dirty_first_ = 0;              // the dirty cells lie in [dirty_first_, dirty_end_)
  int dirty_end_ = 0;
  bool cursor_dirty_ = true;
  bool drew_since_sleep_ = true;      // something changed since the last sleep began
  long long quiet_deadline_ns_ = -1;  // the earliest hint for the next sleep (steady clock)
  bool skipped_last_sleep_ = false;   // the last sleep was skipped because of a drawing

  int cursor_row_ = 0;
  int cursor_col_ = 0;
  CursorInfo cursor_{};
  int shown_visible_ = -1;  // what the terminal's cursor shows: -1 unknown, 0 hidden, 1 shown
  CursorStyle shown_style_ = CursorStyle::terminal_default;
  ShapeProtocol shape_protocol_ = ShapeProtocol::none;
  bool shape_reset_needed_ = false;  // a shape was set: the end gives the default back
  bool on_linux_vt_ = false;         // the Linux virtual console: real tones
  std::uint16_t keyboard_mode_ = 0;

  KeyDecoder decoder_;

  // The mouse: reported by this terminal at all, its reports switched on now,
  // and what they told.
  bool mouse_capable_ = false;
  bool mouse_on_ = false;
  MouseState mouse_;
};

}  // namespace vornakel
