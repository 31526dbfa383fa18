#pragma once
// What every console keeps of its own: the console's cells as a grid, the
// cursor the program asked for (its place and its record) and the keyboard mode
// mask. The video services work on these; each write and each change of the
// cursor is told to the backend (cells_written, cursor_changed), so that a drawn
// console draws it with its next frame and the memory console counts it.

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
  // The mask is kept as set; it changes nothing else.
  bool get_keyboard_mode(std::uint16_t& mask) override;
  void set_keyboard_mode(std::uint16_t mask) override { keyboard_mode_ = mask; }

 protected:
  GridConsole(int rows, int cols) : grid_(rows, cols) {}

  // Called once for every write call with the cells it wrote (a count of 0 when
  // its start lay outside the grid).
  virtual void cells_written(CellGrid::Span span) { (void)span; }
  // Called when the cursor's place or record has changed.
  virtual void cursor_changed() {}
  // The grid made `rows` x `cols`, the cells that fit kept, the cursor moved
  // inside. Nothing is told to the backend.
  void resize_grid(int rows, int cols);

  CellGrid grid_;
  int cursor_row_ = 0;
  int cursor_col_ = 0;
  CursorInfo cursor_{};
  std::uint16_t keyboard_mode_ = 0;
};

}  // namespace vornakel
