#include "game/window_room.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "input/fall_timer.h"
#include "input/idle_tasks.h"
#include "input/keyboard.h"
#include "screen/screen_layout.h"
#include "screen/screen_stack.h"
#include "screen/text_screen.h"

namespace vornakel {

namespace {

constexpr std::uint32_t line_attr = 0x0F;   // white on black, as "Druk toets"
constexpr std::uint32_t blank_attr = 0x07;  // the cleared screen's
constexpr int wait_ms = 1;                  // between two looks at the keyboard and the window

struct Size {
  std::int32_t rows = 0;
  std::int32_t cols = 0;
  bool operator==(const Size&) const = default;
};

Size window_now() {
  Size size;
  screen_window_size(size.rows, size.cols);
  return size;
}

Size grid_now() {
  Size size;
  screen_grid_size(size.rows, size.cols);
  return size;
}

// A text of `count` blanks.
std::string blanks(std::int32_t count) { return std::string(static_cast<std::size_t>(count), ' '); }

// The console's cells row by row, to be put back where they were even when the
// console has changed its size meanwhile.
struct SavedCells {
  Size size;                        // the console's size when saved
  std::vector<std::uint8_t> cells;  // character and attribute, in reading order
};

SavedCells save_console() {
  SavedCells saved{grid_now(), {}};
  saved.cells.resize(static_cast<std::size_t>(saved.size.rows) *
                     static_cast<std::size_t>(saved.size.cols) * 2);
  read_cells_at(0, 0, saved.cells.data(), static_cast<std::int32_t>(saved.cells.size()));
  return saved;
}

// Blanks the console, then writes each saved row back at its row, as far as it fits.
void put_back(const SavedCells& saved) {
  const Size grid = grid_now();
  const std::string blank_row = blanks(grid.cols);
  for (std::int32_t row = 0; row < grid.rows; ++row)
    put_overlay_at(row, 0, blank_attr, blank_row.c_str());
  const std::int32_t width = std::min(saved.size.cols, grid.cols);
  for (std::int32_t row = 0; row < std::min(saved.size.rows, grid.rows); ++row)
    write_cells_at(row, 0, saved.cells.data() + static_cast<std::size_t>(row) * saved.size.cols * 2,
                   width * 2);
}

// Blanks what the window shows of the console and writes the line in its
// middle: the whole sentence where it fits, else its short form, else as much
// of that as fits.
void show_line(const Size& window) {
  char full[64];
  std::snprintf(full, sizeof full, "Venster te klein: minstens %d x %d", min_window_cols,
                min_window_rows);
  char short_form[32];
  std::snprintf(short_form, sizeof short_form, "min. %d x %d", min_window_cols, min_window_rows);
  const Size grid = grid_now();
  const std::int32_t rows = std::min(window.rows, grid.rows);
  const std::int32_t cols = std::min(window.cols, grid.cols);
  if (rows <= 0 || cols <= 0) return;
  const std::string blank_row = blanks(cols);
  for (std::int32_t row = 0; row < rows; ++row)
    put_overlay_at(row, 0, blank_attr, blank_row.c_str());
  const std::string text(static_cast<std::int32_t>(std::strlen(full)) <= cols ? full : short_form);
  const std::string shown = text.substr(0, static_cast<std::size_t>(cols));
  const std::int32_t length = static_cast<std::int32_t>(shown.size());
  put_overlay_at(rows / 2, (cols - length) / 2, line_attr, shown.c_str());
}

// Shows the line until the window has room (true) or the player presses Escape
// (false). Other keys are taken and do nothing. The keyboard is read without
// the idle tasks, so the clock does not write over the line. With `fit`, the
// console is made the window's size before each drawing of the line.
bool show_line_until_room(bool fit) {
  Size shown = window_now();
  if (fit) screen_fit_to_window();
  show_line(shown);
  for (;;) {
    const KeyCode key = poll_key_quiet();
    if (key == key_escape) return false;
    if (key != key_none) continue;
    if (window_has_room()) return true;
    const Size now = window_now();
    if (!(now == shown)) {
      shown = now;
      if (fit) screen_fit_to_window();
      show_line(shown);
    }
    // A wait for a key: a changed window is seen at the tick count's next step.
    wait_for_key();
    sleep_ms(wait_ms);
  }
}

}  // namespace

bool window_has_room() {
  const Size window = window_now();
  return window.rows >= min_window_rows && window.cols >= min_window_cols;
}

bool wait_for_room_at_start() {
  if (!window_has_room()) {
    const SavedCells saved = save_console();
    const bool room = show_line_until_room(true);
    screen_fit_to_window();
    put_back(saved);
    if (!room) return false;
  }
  screen_fit_to_window();
  return true;
}

bool wait_for_room_in_play() {
  if (window_has_room()) return true;
  hold_fall_timer();
  screen_push();
  const bool room = show_line_until_room(false);
  screen_pop();
  if (room) resume_fall_timer();
  return room;
}

}  // namespace vornakel
