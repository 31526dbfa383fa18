#pragma once
// What the two drawn consoles (the real terminal and the web page) share: the
// console's cells kept as a grid of their own, and the cursor the program asked
// for. The video services work on these; each change of the grid is handed to
// the backend's mark_dirty, so the backend draws it with its next frame.

#include <cstdint>

#include "console/cell_grid.h"
#include "console/console.h"

namespace vornakel {

class GridConsole : public ConsoleBackend {
 public:
  int rows() const override { return grid_.rows(); }
  int cols() const override { return grid_.cols(); }
  void get_cursor_pos(int& row, int& col) override;
  // A place outside the grid, or the place the cursor has, changes nothing.
  void set_cursor_pos(int row, int col) override;
  CursorInfo get_cursor_type() override { return cursor_; }
  // The record the cursor has already changes nothing.
  void set_cursor_type(const CursorInfo& info) override;
  void write_chars_attr(const std::uint8_t* chars, int count, int row, int col,
                        std::uint8_t attr) override;
  void write_chars(const std::uint8_t* chars, int count, int row, int col) override;
  int read_cells(std::uint8_t* cells, int byte_count, int row, int col) override;
  void write_cells(const std::uint8_t* cells, int byte_count, int row, int col) override;

 protected:
  GridConsole(int rows, int cols) : grid_(rows, cols) {}

  // Takes the cells of `span`, just changed in the grid, into the next frame.
  virtual void mark_dirty(CellGrid::Span span) = 0;

  CellGrid grid_;
  int cursor_row_ = 0;
  int cursor_col_ = 0;
  CursorInfo cursor_{};
  bool cursor_dirty_ = true;      // the cursor changed since the last frame
  bool drew_since_sleep_ = true;  // something changed since the last sleep began
};

}  // namespace vornakel
