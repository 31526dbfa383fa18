#pragma once
// The one drawing pipeline of the consoles drawn on a terminal (the real one,
// and the web page's xterm.js). Each change of the grid becomes terminal cells
// (the glyph, the colours, the look on a terminal without colours) and marks its
// rows; each time the program is about to wait, one frame goes to the
// backend's byte sink in one piece: the changed cells by the frame writer, then
// the cursor (its place, shown or hidden, its shape), and what the backend
// adds to it (a bell), so that a wake-up writes once. The sleep follows one
// rule (sleep_policy): none right after drawing or once the program is ending
// (but never two skipped in a row), else as asked, or, when the program waits
// for a key (and is not ending), until its wait's end or something on screen
// changes. A backend adds only its I/O: where the bytes go, how it waits, its
// clock, its keys and its sound.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/cell_grid.h"
#include "console/colour_map.h"
#include "console/console.h"
#include "console/cursor_style.h"
#include "console/frame_writer.h"
#include "console/grid_console.h"
#include "console/sleep_policy.h"

namespace vornakel {

// How each code of code page 437 is drawn, colours apart.
using GlyphTable = std::array<TermCell, 256>;
// The glyphs on a terminal that takes UTF-8: every code its own character; 0
// and 255 (a no-break space) a plain blank.
GlyphTable utf8_glyphs();

// How a terminal hides, shows and shapes its cursor.
struct CursorTexts {
  std::string hide;                            // civis
  std::string show;                            // cnorm
  ShapeProtocol shapes = ShapeProtocol::none;  // how it takes a shape
};

class DrawnConsole : public GridConsole {
 public:
  // Brings the terminal up to date with the grid and the cursor, in one piece;
  // the console does this by itself each time the program is about to wait.
  void refresh() { refresh({}); }

  // --- ConsoleBackend --------------------------------------------------------
  // Draws and waits as the sleep policy says (a sleep skipped after drawing
  // neither draws nor waits: the next one does both); a key that arrives ends it.
  void sleep_ms(int ms) override;
  void quiet_until(const TimeOfDay& t) override;
  void wait_for_key(const TimeOfDay* until) override;
  TimeOfDay time_of_day() override;

 protected:
  // Draws nothing until set_terminal and draw_at_size.
  DrawnConsole(int rows, int cols);

  // The terminal to draw on: its strings (lacking nothing that
  // missing_capability names), how its cursor is shown and shaped (the shape it
  // shows taken as its own), and its glyphs.
  void set_terminal(const TerminalStrings& strings, CapabilityExpander expand,
                    const CursorTexts& cursor, const GlyphTable& glyphs);
  // The terminal shows `rows` x `cols` cells (at least 1 each): the frame is
  // made anew at that size, the console's cells clipped to it, and drawn whole
  // by the next refresh. Drawing is on from here.
  void draw_at_size(int rows, int cols);
  // Drawing is off: changes go to the grid only, until draw_at_size.
  void stop_drawing() { drawing_ = false; }
  // The shape the terminal's cursor shows now; unknown (nullopt) makes the next
  // shown cursor send its shape whatever it is.
  void set_shown_cursor_shape(std::optional<CursorStyle> style) { shown_style_ = style; }
  // True once the cursor was given a shape other than the terminal's own since set_terminal.
  bool cursor_was_shaped() const { return shaped_; }
  // As refresh(), with `tail` (a bell) after the frame in the same piece; sent
  // even when nothing else changed.
  void refresh(std::string_view tail);
  // The program took its Escape and is ending: it answers at once, the next
  // sleep skipped and the others as asked.
  void program_ending() { sleep_rule_.program_ending(); }
  // The Escape was thrown away unread: the program goes on.
  void program_goes_on() { sleep_rule_.program_goes_on(); }
  bool ending() const { return sleep_rule_.ending(); }

  // --- What each backend adds ----------------------------------------------------
  // Where the bytes go: a whole frame at a time.
  virtual void send(const std::string& bytes) = 0;
  // Called by each refresh while drawing, before anything is drawn: the backend
  // takes in what changed outside (a resize) and appends to `out` what the frame
  // starts with. Nothing by default.
  virtual void open_frame(std::string& out) { (void)out; }
  // Called when the cursor is first given a shape other than the terminal's own.
  virtual void cursor_shaped() {}
  // The backend's clocks, in nanoseconds: one that never steps back, the wall
  // clock since the epoch, and the local time of day since midnight.
  virtual long long steady_ns() = 0;
  virtual long long wall_ns() = 0;
  virtual long long day_ns() = 0;
  // True when a keystroke waits that the program has not taken yet.
  virtual bool key_waiting() = 0;
  // Holds the program while the console is out of sight (a page in the
  // background) and answers true, which ends the sleep; false (the default)
  // when it is in sight.
  virtual bool hold_while_away() { return false; }
  // Waits `length_ns` from `from_ns` (steady clock); a key that arrives ends the
  // wait at once when `key_ends_it`.
  virtual void wait(long long from_ns, long long length_ns, bool key_ends_it) = 0;

 private:
  // How the terminal draws one console cell.
  TermCell term_cell_of(const Cell& cell) const;
  void cells_written(CellGrid::Span span) override;
  void cursor_changed() override;
  void append_cursor(std::string& out);

  FrameWriter writer_;
  GlyphTable glyphs_{};
  int colours_ = 0;                              // colours the terminal offers (0: none)
  std::array<TerminalColour, 256> colour_of_{};  // each attribute's colours there
  CursorTexts cursor_texts_;
  bool drawing_ = false;        // a frame is kept: changes are drawn
  std::vector<TermCell> want_;  // what the terminal should show, its size
  std::string frame_;           // the bytes of one frame
  int dirty_first_row_ = 0;     // the rows and columns of `want_` that may have
  int dirty_end_row_ = 0;       // changed since the last frame
  int dirty_first_col_ = 0;
  int dirty_end_col_ = 0;
  bool cursor_dirty_ = true;  // the cursor changed since the last frame
  int shown_visible_ = -1;    // what the terminal's cursor shows: -1 unknown, 0 hidden, 1 shown
  std::optional<CursorStyle> shown_style_ = CursorStyle::terminal_default;  // nullopt: unknown
  bool shaped_ = false;   // a shape other than the terminal's own was sent
  SleepRule sleep_rule_;  // how long the next sleep lasts
};

}  // namespace vornakel
