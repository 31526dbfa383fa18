/*
 * Keeps the cells in one flat row-major array, so a run that passes a row's end carries on in the
 * next row by plain index arithmetic. Each bulk read or write first asks room_from() how many
 * cells are left and clamps its count to that before it touches the array. The writes return the
 * span they covered, from which a caller can work out what to redraw.
 */
#include "console/cell_grid.h"

#include <algorithm>

namespace vornakel {

// Only the overlap is copied; other cells keep the default from construction. A size of 0 copies
// nothing and gives a single blank row or column.
CellGrid CellGrid::resized(int rows, int cols) const {
  CellGrid grid(rows, cols);
  for (int r = 0; r < std::min(rows, rows_); ++r)
    for (int c = 0; c < std::min(cols, cols_); ++c) grid.at(r, c) = at(r, c);
  return grid;
}

// Sizes below 1 become 1, so the grid is never empty. cells_ is sized from the clamped members,
// which are declared, and so initialised, before it.
CellGrid::CellGrid(int rows, int cols)
    : rows_(std::max(rows, 1)),
      cols_(std::max(cols, 1)),
      cells_(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(cols_)) {}

// For example, (24, 78) in a 25 by 80 grid leaves 2000 - 1998 = 2 cells.
long CellGrid::room_from(int row, int col) const {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return -1;
  return static_cast<long>(rows_) * cols_ - (static_cast<long>(row) * cols_ + col);
}

CellGrid::Span CellGrid::write_chars_attr(const std::uint8_t* chars, int count, int row, int col,
                                          std::uint8_t attr) {
  const long room = room_from(row, col);
  if (room < 0 || count <= 0) return {};
  const int n = static_cast<int>(std::min<long>(count, room));
  const int first = row * cols_ + col;
  for (int i = 0; i < n; ++i) cells_[static_cast<std::size_t>(first + i)] = Cell{chars[i], attr};
  return {first, n};
}

// Sets only the characters; each cell keeps its attribute.
CellGrid::Span CellGrid::write_chars(const std::uint8_t* chars, int count, int row, int col) {
  const long room = room_from(row, col);
  if (room < 0 || count <= 0) return {};
  const int n = static_cast<int>(std::min<long>(count, room));
  const int first = row * cols_ + col;
  for (int i = 0; i < n; ++i) cells_[static_cast<std::size_t>(first + i)].ch = chars[i];
  return {first, n};
}

int CellGrid::read_cells(std::uint8_t* bytes, int byte_count, int row, int col) const {
  const long room = room_from(row, col);
  if (room < 0 || byte_count <= 0) return 0;
  // Two bytes per cell, so the limit is twice the room; an odd count ends on a character without
  // its attribute.
  const long n = std::min<long>(byte_count, room * 2);
  const long first = static_cast<long>(row) * cols_ + col;
  for (long i = 0; i < n; ++i) {
    const Cell& c = cells_[static_cast<std::size_t>(first + i / 2)];
    bytes[i] = (i % 2 == 0) ? c.ch : c.attr;
  }
  return static_cast<int>(n);
}

CellGrid::Span CellGrid::write_cells(const std::uint8_t* bytes, int byte_count, int row, int col) {
  const long room = room_from(row, col);
  if (room < 0 || byte_count <= 0) return {};
  const long n = std::min<long>(byte_count, room * 2);
  const int first = row * cols_ + col;
  for (long i = 0; i < n; ++i) {
    Cell& c = cells_[static_cast<std::size_t>(first + i / 2)];
    if (i % 2 == 0)
      c.ch = bytes[i];
    else
      c.attr = bytes[i];
  }
  // Rounds up, because a trailing half cell has changed too: 5 bytes touch 3 cells, and the third
  // keeps its old attribute.
  return {first, static_cast<int>((n + 1) / 2)};
}

}  // namespace vornakel
