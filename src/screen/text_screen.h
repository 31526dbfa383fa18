#pragma once
// The text screen: a tracked cursor position, a current attribute, the cursor's
// state and the console's size, and the output primitives that everything the
// game shows goes through. Every operation writes straight to the console; the
// screen layer keeps no copy of what is on screen.

#include <cstdint>

namespace vornakel {

// The state of the console's cursor.
using CursorState = std::int32_t;
constexpr CursorState CURSOR_HIDDEN = 0;    // hidden
constexpr CursorState CURSOR_LINE = 1;      // a line two scan lines high at the bottom of the cell
constexpr CursorState CURSOR_BLOCK = 2;     // a block from scan line 0 to the end line
constexpr CursorState CURSOR_RESTORE = -1;  // shown with the terminal's own default shape

// A text attribute byte: background in the high four bits, foreground in the low.
using Attribute = std::uint8_t;

struct TextScreen {
  std::int32_t cursor_pos = 0;             // row x console_cols + column
  CursorState cursor_state = CURSOR_LINE;  // the state last applied; not 0 means shown
  std::uint32_t current_attr = 7;          // low byte: the attribute of every write
  std::int32_t console_cols = 80;          // columns of the console
  std::int32_t console_rows = 25;          // rows of the console
  std::int32_t cols_in_use = 80;           // columns laid out and cleared
  std::int32_t rows_in_use = 25;           // rows laid out and cleared
  bool operator==(const TextScreen&) const = default;
};

// The text screen's state as it stands; changed only through the operations of
// this header.
const TextScreen& text_screen_state();
// The text screen as at program start.
void reset_text_screen();
// Records the console's size, as the screen layer finds it when it opens.
void set_console_size(std::int32_t rows, std::int32_t cols);
// Sets the rows and columns laid out and cleared (the console's, or SCHERM's).
void set_size_in_use(std::int32_t rows, std::int32_t cols);
// Sets the tracked position (row x console_cols + column) as given; the
// console's cursor follows at the next sync_cursor.
void set_tracked_cursor_pos(std::int32_t pos);
// Records `state` as the cursor's state last applied, without applying it: for
// a program put back where the console already shows it (a replay's start).
void record_cursor_state(CursorState state);

// Moves the tracked position to (row, col), taken linearly; the shown cursor follows.
void goto_rc(std::int32_t row, std::int32_t col);
// Makes `attr` (its low byte) the attribute of the writes that follow.
void set_attr(std::uint32_t attr);
// Writes one character (low byte of `ch`) at the tracked position and advances by one.
void put_char(std::int32_t ch);
// Writes a zero-terminated text at the tracked position and advances by its length.
void put_text(const char* text);
// goto_rc, set_attr, put_text.
void put_text_at(std::int32_t row, std::int32_t col, std::uint32_t attr, const char* text);
// Writes exactly `width` characters: the text, cut or padded with blanks; advances by `width`.
void put_field_at(std::int32_t row, std::int32_t col, std::int32_t width, std::uint32_t attr,
                  const char* text);
// Hides the cursor, blanks the area in use in `attr` and goes to row 0, column 0.
void clear_screen(std::uint32_t attr);
// Writes the characters at (row, col) keeping the attributes on screen; changes no state.
void put_plain_at(std::int32_t row, std::int32_t col, const char* text);
// Writes the text at (row, col) in `attr` and changes no state: for a line put
// over the screen for a while, which the tracked cursor and attribute never see.
void put_overlay_at(std::int32_t row, std::int32_t col, std::uint32_t attr, const char* text);
// Copies at most `byte_count` bytes of cells (character, attribute, ...) from (row,
// col) on into `cells`; answers the bytes copied. Changes no state.
std::int32_t read_cells_at(std::int32_t row, std::int32_t col, std::uint8_t* cells,
                           std::int32_t byte_count);
// Writes cells as read_cells_at gives them from (row, col) on; changes no state.
void write_cells_at(std::int32_t row, std::int32_t col, const std::uint8_t* cells,
                    std::int32_t byte_count);
// Hides, shows or reshapes the console's cursor and records the state.
void set_cursor_shape(CursorState state);
// Wraps the tracked position and moves a shown cursor to it.
void sync_cursor();
// The rows and columns in use.
std::int32_t screen_rows();
std::int32_t screen_cols();

}  // namespace vornakel
