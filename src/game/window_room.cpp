#include "game/window_room.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "console/console.h"
#include "input/fall_timer.h"
#include "input/keyboard.h"
#include "screen/screen_layout.h"
#include "screen/screen_stack.h"

namespace vornakel {

namespace {

constexpr std::uint8_t line_attr = 0x0F;   // white on black, as "Druk toets"
constexpr std::uint8_t blank_attr = 0x07;  // the cleared screen's
constexpr int wait_ms = 1;                 // between two looks at the keyboard and the window

struct WindowSize {
  int rows = 0;
  int cols = 0;
  bool operator==(const WindowSize&) const = default;
};

WindowSize window_now() {
  WindowSize size;
  console_window_size(size.rows, size.cols);
  return size;
}

// The console's cells row by row, to be put back where they were even when the
// console has changed its size meanwhile.
struct SavedCells {
  int rows = 0;
  int cols = 0;
  std::vector<std::uint8_t> cells;  // character and attribute, in reading order
};

SavedCells save_console() {
  SavedCells saved{console_rows(), console_cols(), {}};
  saved.cells.resize(static_cast<std::size_t>(saved.rows) * static_cast<std::size_t>(saved.cols) *
                     2);
  console_read_cells(saved.cells.data(), static_cast<int>(saved.cells.size()), 0, 0);
  return saved;
}

// Blanks the console, then writes each saved row back at its row, as far as it fits.
void put_back(const SavedCells& saved) {
  const int cols = console_cols();
  const std::vector<std::uint8_t> blanks(static_cast<std::size_t>(cols), ' ');
  for (int row = 0; row < console_rows(); ++row)
    console_write_chars_attr(blanks.data(), cols, row, 0, blank_attr);
  const int width = std::min(saved.cols, cols);
  for (int row = 0; row < std::min(saved.rows, console_rows()); ++row)
    console_write_cells(saved.cells.data() + static_cast<std::size_t>(row) * saved.cols * 2,
                        width * 2, row, 0);
}

// Blanks what the window shows of the console and writes the line in its
// middle: the whole sentence where it fits, else its short form, else as much
// of that as fits.
void show_line(const WindowSize& window) {
  char full[64];
  std::snprintf(full, sizeof full, "Venster te klein: minstens %d x %d", min_window_cols,
                min_window_rows);
  char short_form[32];
  std::snprintf(short_form, sizeof short_form, "min. %d x %d", min_window_cols, min_window_rows);
  const int rows = std::min(window.rows, console_rows());
  const int cols = std::min(window.cols, console_cols());
  if (rows <= 0 || cols <= 0) return;
  const std::vector<std::uint8_t> blanks(static_cast<std::size_t>(cols), ' ');
  for (int row = 0; row < rows; ++row)
    console_write_chars_attr(blanks.data(), cols, row, 0, blank_attr);
  const char* text = static_cast<int>(std::strlen(full)) <= cols ? full : short_form;
  const int length = std::min(static_cast<int>(std::strlen(text)), cols);
  console_write_chars_attr(reinterpret_cast<const std::uint8_t*>(text), length, rows / 2,
                           (cols - length) / 2, line_attr);
}

// Shows the line until the window has room (true) or the player presses Escape
// (false). Other keys are taken and do nothing. The keyboard is read without
// the idle tasks, so the clock does not write over the line. With `fit`, the
// console is made the window's size before each drawing of the line.
bool show_line_until_room(bool fit) {
  WindowSize shown = window_now();
  if (fit) console_fit_to_window();
  show_line(shown);
  for (;;) {
    if (console_key_peek()) {
      KeyStroke key;
      if (console_key_read(key) && key.ch == key_escape) return false;
      continue;
    }
    if (window_has_room()) return true;
    const WindowSize now = window_now();
    if (!(now == shown)) {
      shown = now;
      if (fit) console_fit_to_window();
      show_line(shown);
    }
    console_sleep_ms(wait_ms);
  }
}

}  // namespace

bool window_has_room() {
  const WindowSize window = window_now();
  return window.rows >= min_window_rows && window.cols >= min_window_cols;
}

bool wait_for_room_at_start() {
  if (!window_has_room()) {
    const SavedCells saved = save_console();
    const bool room = show_line_until_room(true);
    console_fit_to_window();
    put_back(saved);
    if (!room) return false;
  }
  console_fit_to_window();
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
