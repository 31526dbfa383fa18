#pragma once
// A console's contents as a grid of cells, with the write rules that every
// backend shares: writes wrap at a row's end, stop at the screen's end, and a
// start outside the grid writes nothing. Plain data, no I/O.

#include <cstdint>
#include <vector>

namespace vornakel {

// One character cell: a code page 437 character and its attribute byte.
struct Cell {
  std::uint8_t ch = ' ';     // character code
  std::uint8_t attr = 0x07;  // background in the high nibble, foreground in the low
  bool operator==(const Cell&) const = default;
};

class CellGrid {
 public:
  CellGrid(int rows, int cols);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  const Cell& at(int row, int col) const { return cells_[index(row, col)]; }
  Cell& at(int row, int col) { return cells_[index(row, col)]; }

  // Each write answers the index of the first cell written and the number of
  // cells written (0 when the start lies outside the grid).
  struct Span {
    int first = 0;
    int count = 0;
  };
  Span write_chars_attr(const std::uint8_t* chars, int count, int row, int col, std::uint8_t attr);
  Span write_chars(const std::uint8_t* chars, int count, int row, int col);
  int read_cells(std::uint8_t* bytes, int byte_count, int row, int col) const;
  Span write_cells(const std::uint8_t* bytes, int byte_count, int row, int col);

  // The same grid at another size: the cells that fit kept where they are, the
  // rest blank in light grey.
  CellGrid resized(int rows, int cols) const;

  // Cell by index in reading order.
  const Cell& cell(int index) const { return cells_[static_cast<std::size_t>(index)]; }

 private:
  std::size_t index(int row, int col) const {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_) +
           static_cast<std::size_t>(col);
  }
  // Cells from (row, col) to the screen's end, or -1 when the start is outside.
  long room_from(int row, int col) const;

  int rows_;
  int cols_;
  std::vector<Cell> cells_;
};

}  // namespace vornakel
