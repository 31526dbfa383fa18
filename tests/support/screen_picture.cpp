/*
 * Walks a cell grid row by row and turns its characters or its attributes into one line of text
 * per row.
 */
#include "support/screen_picture.h"

#include "console/code_page.h"

namespace vornakel {

std::string text_picture(const CellGrid& grid) {
  std::string out;
  for (int row = 0; row < grid.rows(); ++row) {
    std::string line;
    for (int col = 0; col < grid.cols(); ++col) line += cp437_to_utf8(grid.at(row, col).ch);
    // On an all-blank row the search gives npos, and npos + 1 wraps to 0, so the whole line goes.
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + '\n';
  }
  return out;
}

std::string attr_picture(const CellGrid& grid, const std::map<std::uint8_t, char>& legend) {
  std::string out;
  for (int row = 0; row < grid.rows(); ++row) {
    for (int col = 0; col < grid.cols(); ++col) {
      const auto found = legend.find(grid.at(row, col).attr);
      out += found != legend.end() ? found->second : '?';
    }
    out += '\n';
  }
  return out;
}

}  // namespace vornakel
