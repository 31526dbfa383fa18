#pragma once
// Turns what the terminal should show into the fewest bytes that make it so: it
// keeps a grid of what the terminal shows, and for each frame writes only the
// cells that differ, with the cheapest cursor motion for every jump and colours
// changed only where they differ. Plain code: the terminal's capability strings
// and a way to fill in their parameters go in, bytes come out.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vornakel {

// One cell as the terminal draws it.
struct TermCell {
  std::array<char, 4> text{' ', 0, 0, 0};  // the glyph's bytes as the terminal takes them
  std::uint8_t length = 1;                 // bytes used in `text` (1 to 4)
  std::int8_t fg = -1;                     // terminal colour number, -1 the terminal's own
  std::int8_t bg = -1;                     // terminal colour number, -1 the terminal's own
  std::uint8_t flags = 0;                  // term_bold | term_reverse | term_line_drawing
  bool operator==(const TermCell&) const = default;
};

constexpr std::uint8_t term_bold = 1;
constexpr std::uint8_t term_reverse = 2;
constexpr std::uint8_t term_line_drawing = 4;  // `text` names a VT100 alternate character

// A cell showing `text` (at most 4 bytes) in the given colours and flags.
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
};

// The first capability that the writer relies on and `strings` lacks, by its
// terminfo name: cup and clear always, sgr0 where there are attributes to turn
// off (bold, rev, colours), rmacs where there is smacs; nullptr when none is
// missing. A writer draws as promised only with strings that lack none.
const char* missing_capability(const TerminalStrings& strings);

// Fills in a parameterised capability (tparm); the writer calls it for every
// capability with a parameter.
using CapabilityExpander = std::string (*)(const std::string& capability, int p1, int p2);

// The capability's bytes without the padding marks ($<5>), which only a delay
// routine understands and which would show as text if written raw.
std::string strip_padding(const std::string& capability);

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
  // cols() cells in reading order). Only rows [first_row, end_row) are looked
  // at: the caller promises the others have not changed since the last frame.
  void render(const std::vector<TermCell>& want, std::string& out, int first_row = 0,
              int end_row = 1 << 30);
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

  // Appends what turns every attribute off: nothing when they are off already.
  void reset_attributes(std::string& out);
  const std::string& expanded(std::vector<std::string>& cache, const std::string& capability,
                              int n);
  // The cheapest way along a row from `from` to `to`, or empty with `ok` false.
  void horizontal(int row, int from, int to, std::string& out, bool& ok);
  void vertical(int from, int to, std::string& out, bool& ok);
  bool overwrite_motion(int row, int from, int to, std::string& out) const;
  bool looks_right(int index, const TermCell& want) const;
  void set_pen(const TermCell& cell, std::string& out);
  void put_cell(int row, int col, const TermCell& cell, std::string& out);

  TerminalStrings strings_;
  CapabilityExpander expand_;
  std::vector<std::string> cuf_cache_, cub_cache_, cud_cache_, cuu_cache_;
  std::vector<std::string> setaf_cache_, setab_cache_;
  bool sgr0_ends_line_drawing_ = true;

  int rows_ = 0;
  int cols_ = 0;
  std::vector<TermCell> shown_;  // what the terminal shows; valid while `screen_known_`
  bool screen_known_ = false;
  int cursor_row_ = 0;
  int cursor_col_ = 0;
  bool cursor_known_ = false;
  Pen pen_;
};

}  // namespace vornakel
