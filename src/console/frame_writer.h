#pragma once
// Turns what the terminal should show into the fewest bytes that make it so: it
// keeps a grid of what the terminal shows, and for each frame writes only the
// cells that differ, with the cheapest cursor motion for every jump and colours
// changed only where they differ. Plain code: the terminal's capability strings
// and a way to fill in their parameters go in, bytes come out. The strings are
// made ready once (capability_template), so a frame asks terminfo nothing and,
// once its buffer has grown to a frame's size, allocates nothing.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console/capability_template.h"

namespace vornakel {

// One cell as the terminal draws it.
struct TermCell {
  std::array<char, 4> text{' ', 0, 0, 0};  // the glyph's bytes as the terminal takes them
  std::uint8_t length = 1;                 // bytes used in `text` (1 to 4)
  std::int8_t fg = -1;                     // terminal colour number, -1 the terminal's own
  std::int8_t bg = -1;                     // terminal colour number, -1 the terminal's own
  std::uint8_t flags = 0;  // term_bold | term_reverse | term_line_drawing | term_solid
  bool operator==(const TermCell&) const = default;
};

constexpr std::uint8_t term_bold = 1;
constexpr std::uint8_t term_reverse = 2;
constexpr std::uint8_t term_line_drawing = 4;  // `text` names a VT100 alternate character
// `text` is a full block: the whole cell in the foreground colour. Where the
// writer may (solid_blocks) and the terminal shows that colour as a background,
// the cell goes out as a blank in that background, so that no font leaves a
// seam at its edges; elsewhere as its glyph.
constexpr std::uint8_t term_solid = 8;

// A cell showing `text` (at most 4 bytes) in the given colours and flags; the
// full block U+2588 is marked term_solid.
TermCell term_cell(const char* text, int fg, int bg, std::uint8_t flags = 0);

// The terminfo strings the writer uses, as stored (parameters not yet filled in,
// padding marks allowed); an empty string is a capability the terminal lacks.
struct TerminalStrings {
  std::string cup;                     // cursor to row %p1, column %p2
  std::string cuf, cub, cud, cuu;      // cursor right, left, down, up by %p1
  std::string cuf1, cub1, cud1, cuu1;  // cursor right, left, down, up by one
  std::string cr;                      // cursor to the row's start
  std::string clear;                   // clear the screen, cursor home
  std::string setaf, setab;            // foreground, background colour %p1
  std::string op;                      // both colours back to the terminal's own
  std::string sgr0;                    // all attributes off
  std::string bold, rev;               // bold, reverse video on
  std::string smacs, rmacs;            // line-drawing character set on, off
  int colours = 0;                     // colours the terminal offers
  bool auto_margins = true;            // am: writing the last column may wrap
  bool eats_newline = true;            // xenl: a wrap waits for the next character
  bool back_colour_erase = false;      // bce: clearing fills with the background colour
  bool solid_blocks = false;           // full blocks go out as blanks where they can (term_solid)
};

// The first capability that the writer relies on and `strings` lacks, by its
// terminfo name: cup and clear always, sgr0 where there are attributes to turn
// off (bold, rev, colours), rmacs where there is smacs; nullptr when none is
// missing. A writer draws as promised only with strings that lack none.
const char* missing_capability(const TerminalStrings& strings);

class FrameWriter {
 public:
  FrameWriter(const TerminalStrings& strings, CapabilityExpander expand);

  // The terminal's size in cells; what it shows is unknown after this.
  void resize(int rows, int cols);
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // The terminal's screen, cursor and attributes are unknown (after a resume,
  // a resize): the next frame clears the screen and draws every cell.
  void forget();

  // Appends to `out` the bytes that make the terminal show `want` (rows() x
  // cols() cells in reading order). Only the cells of rows [first_row,
  // end_row) and columns [first_col, end_col) are looked at: the caller
  // promises the others have not changed since the last frame. The changed
  // cells go out in reading order, or grouped by their colours (those of the
  // colours set now first) where that takes fewer bytes.
  void render(const std::vector<TermCell>& want, std::string& out, int first_row = 0,
              int end_row = 1 << 30, int first_col = 0, int end_col = 1 << 30);
  // Appends the cheapest motion of the cursor to (row, col).
  void move_cursor(int row, int col, std::string& out);
  // Where the terminal's cursor stands now (-1, -1 when unknown).
  int cursor_row() const { return cursor_known_ ? cursor_row_ : -1; }
  int cursor_col() const { return cursor_known_ ? cursor_col_ : -1; }

 private:
  // The attributes the terminal writes with; `known` false until set once.
  struct Pen {
    int fg = -1;
    int bg = -1;
    std::uint8_t flags = 0;
    bool known = false;
  };

  // One way of moving the cursor along a row or a column, and its bytes.
  struct Motion {
    enum Way { none, counted, steps, overwrite } way = none;
    std::size_t cost = 0;  // bytes
  };

  // Appends what turns every attribute off: nothing when they are off already.
  void reset_attributes(std::string& out);
  // A colour capability filled in: ready for the 16 colours of the colour map.
  void append_colour(std::string& out, bool foreground, int colour);
  // The shorter of the counted move by `n` and `n` single steps (a run of at
  // most longest_step_run), the counted one when they tie; none when the
  // terminal has neither.
  static Motion cheaper(const CapabilityTemplate& counted, const std::string& step, int n);
  // The cheapest way along a row from `from` to `to` (none: there is none).
  Motion horizontal(int row, int from, int to) const;
  Motion vertical(int from, int to) const;
  // The bytes of rewriting the shown cells from `from` to `to` with the pen as
  // it is, when that leaves them exactly as they are and costs under `limit`.
  std::size_t overwrite_cost(int row, int from, int to, std::size_t limit) const;
  void append_horizontal(const Motion& motion, int row, int from, int to, std::string& out) const;
  void append_vertical(const Motion& motion, int from, int to, std::string& out) const;
  // What goes out for `want`: a full block as a blank in its colour where the
  // terminal shows that colour as a background, else the cell as it is.
  TermCell sent_form(const TermCell& want) const;
  bool looks_right(int index, const TermCell& want) const;
  void set_pen(const TermCell& cell, std::string& out);
  // True when `cell` can be written with the pen as it is.
  bool pen_fits(const TermCell& cell) const;
  void put_cell(int row, int col, const TermCell& cell, std::string& out);

  // One changed cell of a frame: where, and what goes out there.
  struct Change {
    int index;
    TermCell cell;
  };
  // The writer's state as a frame starts, so that a way of writing it can be
  // tried and taken back.
  struct Undo {
    Pen pen;
    int cursor_row, cursor_col;
    bool cursor_known;
  };
  Undo undo_point() const { return Undo{pen_, cursor_row_, cursor_col_, cursor_known_}; }
  // Takes back everything written since `point`, the shown cells included.
  void undo_to(const Undo& point);
  // Writes `changes_` in reading order, or grouped by their pens.
  void put_in_reading_order(std::string& out);
  void put_grouped_by_pen(std::string& out);

  TerminalStrings strings_;
  CapabilityExpander expand_;
  CapabilityTemplate cup_, cuf_, cub_, cud_, cuu_;
  std::array<std::string, 16> setaf_ready_, setab_ready_;  // the colour map's 16 colours
  bool sgr0_ends_line_drawing_ = true;

  int rows_ = 0;
  int cols_ = 0;
  std::vector<TermCell> shown_;  // what the terminal shows; valid while `screen_known_`
  bool screen_known_ = false;
  int cursor_row_ = 0;
  int cursor_col_ = 0;
  bool cursor_known_ = false;
  Pen pen_;
  // A frame's changes, and the room to try them in another order; kept from
  // frame to frame, so that a frame allocates nothing once they have grown.
  std::vector<Change> changes_;
  std::vector<bool> written_;
  std::vector<Change> shown_before_;  // the shown cells a try overwrote (logging_)
  bool logging_ = false;
  std::string tried_;
};

}  // namespace vornakel
