/*
 * Writes text and raw cells to the console and tracks the cursor position, attribute, cursor state
 * and sizes in one static TextScreen. The position is a linear cell number, row times console
 * columns plus column; put_char and put_text write there and move it on, wrapping from the last
 * cell to the first. The console's own cursor follows it only while it is not hidden. Overlays,
 * plain text and raw cell copies leave the tracked state alone. The console size must be above
 * zero before the position is used, as it is divided by that size.
 */
#include "screen/text_screen.h"

#include <cstring>
#include <string>

#include "console/console.h"

namespace vornakel {

namespace {

TextScreen text_screen;

}  // namespace

const TextScreen& text_screen_state() { return text_screen; }

void reset_text_screen() { text_screen = TextScreen{}; }

void set_console_size(std::int32_t rows, std::int32_t cols) {
  text_screen.console_rows = rows;
  text_screen.console_cols = cols;
}

void set_size_in_use(std::int32_t rows, std::int32_t cols) {
  text_screen.rows_in_use = rows;
  text_screen.cols_in_use = cols;
}

void set_tracked_cursor_pos(std::int32_t pos) { text_screen.cursor_pos = pos; }

void record_cursor_state(CursorState state) { text_screen.cursor_state = state; }

namespace {

// The cursor shape that CURSOR_RESTORE gives: start and end line 0 and 0, which
// the console takes as its own default cursor.
constexpr int restore_start_line = 0;
constexpr int restore_end_line = 0;

// Fields up to this width are built on the stack; wider ones (a terminal can be
// wider than this) in a string of their own.
constexpr std::size_t field_buffer_size = 256;

// Counts the whole console, not the size in use: positions wrap over the console.
std::int64_t console_cells() {
  return static_cast<std::int64_t>(text_screen.console_cols) * text_screen.console_rows;
}

// The row and column of the tracked position.
int current_row() { return text_screen.cursor_pos / text_screen.console_cols; }
int current_col() { return text_screen.cursor_pos % text_screen.console_cols; }

// Moves the tracked position by `cells` and wraps it.
void advance(std::int64_t cells) {
  // Added in 64 bits, so a long text cannot overflow before the remainder is taken. On 80 x 25,
  // position 1999 plus 1 gives 2000 % 2000 = 0, the top left cell.
  const std::int64_t total = console_cells();
  text_screen.cursor_pos = static_cast<std::int32_t>((text_screen.cursor_pos + cells) % total);
  sync_cursor();
}

int clamp_count(std::size_t n) { return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n); }

const std::uint8_t* bytes(const char* text) { return reinterpret_cast<const std::uint8_t*>(text); }

}  // namespace

void sync_cursor() {
  // Reduced here too, because set_tracked_cursor_pos stores its value unchecked, such as one saved
  // while the console was larger.
  text_screen.cursor_pos = static_cast<std::int32_t>(text_screen.cursor_pos % console_cells());
  if (text_screen.cursor_state != CURSOR_HIDDEN)
    console_set_cursor_pos(current_row(), current_col());
}

void goto_rc(std::int32_t row, std::int32_t col) {
  // Taken linearly, so a column past the row's end lands on a later row; the
  // position is reduced in 64 bits so far-out values cannot overflow.
  const std::int64_t pos = static_cast<std::int64_t>(row) * text_screen.console_cols + col;
  // With 80 columns, row 2 and column 85 give 245, which is row 3, column 5.
  text_screen.cursor_pos = static_cast<std::int32_t>(pos % console_cells());
  sync_cursor();
}

void set_attr(std::uint32_t attr) { text_screen.current_attr = attr; }

void put_char(std::int32_t ch) {
  const std::uint8_t byte = static_cast<std::uint8_t>(ch & 0xFF);
  console_write_chars_attr(&byte, 1, current_row(), current_col(),
                           static_cast<std::uint8_t>(text_screen.current_attr & 0xFF));
  advance(1);
}

void put_text(const char* text) {
  const std::size_t n = std::strlen(text);
  if (n > 0)
    console_write_chars_attr(bytes(text), clamp_count(n), current_row(), current_col(),
                             static_cast<std::uint8_t>(text_screen.current_attr & 0xFF));
  // Runs for an empty text too: the position stays, but the console's cursor is put back on it.
  advance(static_cast<std::int64_t>(n));
}

void put_text_at(std::int32_t row, std::int32_t col, std::uint32_t attr, const char* text) {
  goto_rc(row, col);
  set_attr(attr);
  put_text(text);
}

void put_field_at(std::int32_t row, std::int32_t col, std::int32_t width, std::uint32_t attr,
                  const char* text) {
  goto_rc(row, col);
  set_attr(attr);
  // A width of zero or less draws nothing, yet the position and attribute have already been set.
  if (width <= 0) return;
  const std::size_t w = static_cast<std::size_t>(width);
  char small[field_buffer_size];
  std::string large;
  char* field = small;
  if (w > field_buffer_size) {
    large.assign(w, ' ');
    field = large.data();
  } else {
    std::memset(field, ' ', w);
  }
  // A longer text is cut at the field's width; a shorter one leaves blanks after it, which wipe
  // what stood there.
  const std::size_t n = std::min(std::strlen(text), w);
  std::memcpy(field, text, n);
  // The field goes to the row and column asked for, not the wrapped position.
  console_write_chars_attr(bytes(field), width, row, col,
                           static_cast<std::uint8_t>(text_screen.current_attr & 0xFF));
  advance(width);
}

void clear_screen(std::uint32_t attr) {
  // Hidden first, so the console's cursor is not moved along with each row. It stays hidden
  // afterwards, until a caller sets another shape.
  set_cursor_shape(CURSOR_HIDDEN);
  for (std::int32_t row = 0; row < text_screen.rows_in_use; ++row)
    put_field_at(row, 0, text_screen.cols_in_use, attr, "");
  goto_rc(0, 0);
}

void put_plain_at(std::int32_t row, std::int32_t col, const char* text) {
  const std::size_t n = std::strlen(text);
  if (n > 0) console_write_chars(bytes(text), clamp_count(n), row, col);
}

void put_overlay_at(std::int32_t row, std::int32_t col, std::uint32_t attr, const char* text) {
  const std::size_t n = std::strlen(text);
  if (n > 0)
    console_write_chars_attr(bytes(text), clamp_count(n), row, col,
                             static_cast<std::uint8_t>(attr & 0xFF));
}

std::int32_t read_cells_at(std::int32_t row, std::int32_t col, std::uint8_t* cells,
                           std::int32_t byte_count) {
  return console_read_cells(cells, byte_count, row, col);
}

void write_cells_at(std::int32_t row, std::int32_t col, const std::uint8_t* cells,
                    std::int32_t byte_count) {
  console_write_cells(cells, byte_count, row, col);
}

void set_cursor_shape(CursorState state) {
  // Compared with the tracked state, not the console's: after record_cursor_state has stored a
  // state, asking for that same state changes nothing on the console.
  if (state != text_screen.cursor_state) {
    CursorInfo info = console_get_cursor_type();
    switch (state) {
      case CURSOR_HIDDEN:
        info.attr = -1;
        break;
      case CURSOR_LINE:
        info.start_line = info.end_line - 1;
        info.attr = 0;
        break;
      case CURSOR_BLOCK:
        info.start_line = 0;
        info.attr = 0;
        break;
      default:
        info.start_line = restore_start_line;
        info.end_line = restore_end_line;
        info.attr = 0;
        break;
    }
    console_set_cursor_type(info);
  }
  // Stored before the sync, which looks at it: a cursor just shown again then moves to the tracked
  // position, which may have changed while it was hidden.
  text_screen.cursor_state = state;
  sync_cursor();
}

std::int32_t screen_rows() { return text_screen.rows_in_use; }
std::int32_t screen_cols() { return text_screen.cols_in_use; }

}  // namespace vornakel
