#pragma once
// Whole screens as pictures, so a test can compare every cell with a literal
// drawing and a stray write anywhere fails: the characters as text lines, and
// the attributes as one letter per cell.

#include <cstdint>
#include <map>
#include <string>

#include "console/cell_grid.h"

namespace vornakel {

// One line per row, each ended by a newline: the code page 437 glyphs as UTF-8,
// the blanks at the end of a row cut.
std::string text_picture(const CellGrid& grid);

// One line per row, each ended by a newline: every cell's attribute as its letter
// in `legend`, '?' for an attribute the legend lacks.
std::string attr_picture(const CellGrid& grid, const std::map<std::uint8_t, char>& legend);

}  // namespace vornakel
