/*
 * Carries out writes and cursor calls on the stored state first and only then calls the hook, so
 * an override of cells_written or cursor_changed already finds the new values. Reads and resizing
 * call no hook.
 */
#include "console/grid_console.h"

#include <algorithm>

namespace vornakel {

void GridConsole::get_cursor_pos(int& row, int& col) {
  row = cursor_row_;
  col = cursor_col_;
}

void GridConsole::set_cursor_pos(int row, int col) {
  // Places count from 0 and are not clamped: with 25 rows, row 25 is dropped.
  if (row < 0 || row >= grid_.rows() || col < 0 || col >= grid_.cols()) return;
  if (row == cursor_row_ && col == cursor_col_) return;
  cursor_row_ = row;
  cursor_col_ = col;
  cursor_changed();
}

void GridConsole::set_cursor_type(const CursorInfo& info) {
  // All four fields are compared, so a change in just one still reaches cursor_changed.
  if (info.start_line == cursor_.start_line && info.end_line == cursor_.end_line &&
      info.width == cursor_.width && info.attr == cursor_.attr)
    return;
  cursor_ = info;
  cursor_changed();
}

void GridConsole::write_chars_attr(const std::uint8_t* chars, int count, int row, int col,
                                   std::uint8_t attr) {
  cells_written(grid_.write_chars_attr(chars, count, row, col, attr));
}

void GridConsole::write_chars(const std::uint8_t* chars, int count, int row, int col) {
  cells_written(grid_.write_chars(chars, count, row, col));
}

int GridConsole::read_cells(std::uint8_t* cells, int byte_count, int row, int col) {
  return grid_.read_cells(cells, byte_count, row, col);
}

void GridConsole::write_cells(const std::uint8_t* cells, int byte_count, int row, int col) {
  cells_written(grid_.write_cells(cells, byte_count, row, col));
}

bool GridConsole::get_keyboard_mode(std::uint16_t& mask) {
  mask = keyboard_mode_;
  return true;
}

void GridConsole::resize_grid(int rows, int cols) {
  grid_ = grid_.resized(rows, cols);
  // The cursor is only ever pulled inwards: going from 50 rows to 25, row 40 becomes 24 and row 10
  // stays. A size of 0 would leave it at -1.
  cursor_row_ = std::min(cursor_row_, rows - 1);
  cursor_col_ = std::min(cursor_col_, cols - 1);
}

}  // namespace vornakel
