#include "console/grid_console.h"

namespace vornakel {

void GridConsole::get_cursor_pos(int& row, int& col) {
  row = cursor_row_;
  col = cursor_col_;
}

void GridConsole::set_cursor_pos(int row, int col) {
  if (row < 0 || row >= grid_.rows() || col < 0 || col >= grid_.cols()) return;
  if (row == cursor_row_ && col == cursor_col_) return;
  cursor_row_ = row;
  cursor_col_ = col;
  cursor_dirty_ = true;
  drew_since_sleep_ = true;
}

void GridConsole::set_cursor_type(const CursorInfo& info) {
  if (info.start_line == cursor_.start_line && info.end_line == cursor_.end_line &&
      info.width == cursor_.width && info.attr == cursor_.attr)
    return;
  cursor_ = info;
  cursor_dirty_ = true;
  drew_since_sleep_ = true;
}

void GridConsole::write_chars_attr(const std::uint8_t* chars, int count, int row, int col,
                                   std::uint8_t attr) {
  mark_dirty(grid_.write_chars_attr(chars, count, row, col, attr));
}

void GridConsole::write_chars(const std::uint8_t* chars, int count, int row, int col) {
  mark_dirty(grid_.write_chars(chars, count, row, col));
}

int GridConsole::read_cells(std::uint8_t* cells, int byte_count, int row, int col) {
  return grid_.read_cells(cells, byte_count, row, col);
}

void GridConsole::write_cells(const std::uint8_t* cells, int byte_count, int row, int col) {
  mark_dirty(grid_.write_cells(cells, byte_count, row, col));
}

}  // namespace vornakel
