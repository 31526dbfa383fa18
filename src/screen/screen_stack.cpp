#include "screen/screen_stack.h"

#include <cstdlib>
#include <new>

#include "console/console.h"

namespace vornakel {

namespace {

ScreenStack stack;

// Unlinks and frees the newest node; the caller has made sure there is one.
void drop_newest() {
  SavedScreen* node = stack.saved_screens;
  stack.saved_screens = node->next;
  node->~SavedScreen();
  std::free(node);
}

// A number in SCHERM: two characters alone, leading white space skipped, an
// optional sign, then decimal digits up to the first other character.
int scherm_number(const char* two) {
  int i = 0;
  while (i < 2 && (two[i] == ' ' || (two[i] >= '\t' && two[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < 2 && (two[i] == '+' || two[i] == '-')) negative = two[i++] == '-';
  int value = 0;
  for (; i < 2 && two[i] >= '0' && two[i] <= '9'; ++i) value = value * 10 + (two[i] - '0');
  return negative ? -value : value;
}

}  // namespace

void set_screen_allocator(ScreenAllocator allocate) {
  stack.allocate_screen = allocate != nullptr ? allocate : std::malloc;
}

const ScreenStack& screen_stack() { return stack; }

const SavedScreen* saved_screen_top() { return stack.saved_screens; }

void reset_screen_stack() {
  while (stack.saved_screens != nullptr) drop_newest();
  stack = ScreenStack{};
}

void screen_detect() {
  set_console_size(console_rows(), console_cols());
  int row = 0;
  int col = 0;
  console_get_cursor_pos(row, col);
  set_tracked_cursor_pos(row * text_screen_state().console_cols + col);
  set_size_in_use(text_screen_state().console_rows, text_screen_state().console_cols);

  const char* scherm = std::getenv("SCHERM");
  if (scherm == nullptr) return;
  std::size_t length = 0;
  while (length < 7 && scherm[length] != '\0') ++length;
  // A number of 0 or below means nothing as a size: that dimension stays the console's.
  if (length >= 4) {
    const int rows = scherm_number(scherm + 2);
    if (rows > 0) set_size_in_use(rows, text_screen_state().cols_in_use);
  }
  if (length >= 7) {
    const int cols = scherm_number(scherm + 5);
    if (cols > 0) set_size_in_use(text_screen_state().rows_in_use, cols);
  }
}

void screen_open() {
  screen_detect();
  screen_push();
  set_cursor_shape(CURSOR_HIDDEN);
}

void screen_close() {
  while (stack.saved_screens != nullptr) screen_pop();
  set_cursor_shape(CURSOR_RESTORE);
}

void screen_push() {
  // The whole console is saved, whatever its size, in one block with its node.
  const std::uint64_t wanted = static_cast<std::uint64_t>(text_screen_state().console_rows) *
                               static_cast<std::uint64_t>(text_screen_state().console_cols) * 2;
  if (wanted > 0x7FFFFFFF) return;
  void* block = stack.allocate_screen(sizeof(SavedScreen) + wanted);
  if (block == nullptr) return;
  SavedScreen* node = new (block) SavedScreen;
  node->cells = reinterpret_cast<std::uint8_t*>(node + 1);
  node->next = stack.saved_screens;
  stack.saved_screens = node;
  node->cells_length =
      static_cast<std::uint32_t>(console_read_cells(node->cells, static_cast<int>(wanted), 0, 0));
  node->cursor_pos = text_screen_state().cursor_pos;
  node->cursor_state = text_screen_state().cursor_state;
  node->current_attr = text_screen_state().current_attr;
}

void screen_pop() {
  const SavedScreen* node = stack.saved_screens;
  if (node == nullptr) return;
  console_write_cells(node->cells, static_cast<int>(node->cells_length), 0, 0);
  set_tracked_cursor_pos(node->cursor_pos);
  set_cursor_shape(node->cursor_state);
  set_attr(node->current_attr);
  sync_cursor();
  drop_newest();
}

void screen_grid_size(std::int32_t& rows, std::int32_t& cols) {
  rows = console_rows();
  cols = console_cols();
}

void screen_window_size(std::int32_t& rows, std::int32_t& cols) {
  int r = 0;
  int c = 0;
  console_window_size(r, c);
  rows = r;
  cols = c;
}

void screen_fit_to_window() { console_fit_to_window(); }

}  // namespace vornakel
