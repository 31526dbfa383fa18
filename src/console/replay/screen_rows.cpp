/*
 * Writes screens as JSON messages, whole or as changed rows only, and applies such messages to a
 * screen held in memory. The message functions share head for the opening fields and add the cells
 * as base64url. changed_rows_message lists rows from top to bottom, the order apply_screen_message
 * insists on.
 */
#include "console/replay/screen_rows.h"

#include <algorithm>

namespace vornakel {

namespace {

// Leaves the JSON object open: the caller adds the remaining fields and the closing brace. A
// number of 0 is still written; only one below 0 is left out.
std::string head(const char* kind, std::int64_t nr, int rows, int cols) {
  std::string text = "{\"soort\":\"";
  text += kind;
  text += '"';
  if (nr >= 0) text += ",\"nr\":" + std::to_string(nr);
  text += ",\"rijen\":" + std::to_string(rows) + ",\"kolommen\":" + std::to_string(cols);
  return text;
}

std::string rows_list(const std::vector<int>& changed) {
  std::string text = ",\"rij\":[";
  for (std::size_t i = 0; i < changed.size(); ++i) {
    if (i > 0) text += ',';
    text += std::to_string(changed[i]);
  }
  return text + "]";
}

}  // namespace

std::string whole_screen_message(const ScreenCells& screen, std::int64_t nr) {
  return head("scherm", nr, screen.rows, screen.cols) + ",\"cellen\":\"" +
         base64url_encode(screen.cells) + "\"}";
}

std::string screen_message_text(const ScreenMessage& m, std::int64_t nr) {
  std::string text = head(m.whole ? "scherm" : "rijen", nr, m.rows, m.cols);
  if (!m.whole) text += rows_list(m.changed);
  return text + ",\"cellen\":\"" + m.cells + "\"}";
}

std::string changed_rows_message(const ScreenCells& before, const ScreenCells& now) {
  // Screens of different sizes also give an empty text, just as equal ones do, so a caller that
  // must tell them apart has to compare the sizes itself.
  if (before.rows != now.rows || before.cols != now.cols || before.cells.size() != now.cells.size())
    return {};
  // Two bytes a cell: with 80 columns a row takes 160 bytes and row 3 starts at byte 480.
  const std::size_t width = static_cast<std::size_t>(now.cols) * 2;
  std::vector<int> changed;
  std::vector<std::uint8_t> cells;
  for (int r = 0; r < now.rows; ++r) {
    const auto from = static_cast<std::ptrdiff_t>(static_cast<std::size_t>(r) * width);
    const auto to = from + static_cast<std::ptrdiff_t>(width);
    if (std::equal(now.cells.begin() + from, now.cells.begin() + to, before.cells.begin() + from))
      continue;
    changed.push_back(r);
    cells.insert(cells.end(), now.cells.begin() + from, now.cells.begin() + to);
  }
  if (changed.empty()) return {};
  return head("rijen", -1, now.rows, now.cols) + rows_list(changed) + ",\"cellen\":\"" +
         base64url_encode(cells) + "\"}";
}

bool apply_screen_message(const ScreenMessage& m, ScreenCells& screen) {
  // With both sides at most 1000, the cells come to 2,000,000 bytes at most.
  if (m.rows <= 0 || m.cols <= 0 || m.rows > screen_side_limit || m.cols > screen_side_limit)
    return false;
  const std::size_t width = static_cast<std::size_t>(m.cols) * 2;
  if (m.whole) {
    std::vector<std::uint8_t> cells;
    const std::size_t size = static_cast<std::size_t>(m.rows) * width;
    // Decodes into a local vector, so a failure leaves the screen untouched.
    if (!base64url_decode(m.cells, size, cells) || cells.size() != size) return false;
    screen.rows = m.rows;
    screen.cols = m.cols;
    screen.cells = std::move(cells);
    return true;
  }
  if (m.rows != screen.rows || m.cols != screen.cols || m.changed.empty()) return false;
  // Rows must strictly rise, so a repeated row such as 2, 2 is refused as well as a backward step.
  for (std::size_t i = 0; i < m.changed.size(); ++i)
    if (m.changed[i] < 0 || m.changed[i] >= m.rows || (i > 0 && m.changed[i] <= m.changed[i - 1]))
      return false;
  std::vector<std::uint8_t> cells;
  const std::size_t size = m.changed.size() * width;
  if (!base64url_decode(m.cells, size, cells) || cells.size() != size) return false;
  // The screen is written only now, after every check. The cells are packed without gaps: for
  // changed rows 4 and 9, the second group of width bytes goes to row 9.
  for (std::size_t i = 0; i < m.changed.size(); ++i)
    std::copy(cells.begin() + static_cast<std::ptrdiff_t>(i * width),
              cells.begin() + static_cast<std::ptrdiff_t>((i + 1) * width),
              screen.cells.begin() +
                  static_cast<std::ptrdiff_t>(static_cast<std::size_t>(m.changed[i]) * width));
  return true;
}

}  // namespace vornakel
