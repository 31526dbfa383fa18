#pragma once
// Console set-up at start and restore at the end, and the stack of saved
// screens that temporary overlays are removed with. The console's size and
// cursor are read at start, and SCHERM may override the size that is laid out.
// The player's window may show less of the console, or more, than its size.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "screen/text_screen.h"

namespace vornakel {

// One saved screen: the console's cells and the text screen's state.
struct SavedScreen {
  SavedScreen* next = nullptr;             // the node saved before this one
  std::int32_t cursor_pos = 0;             // the tracked position when saved
  std::uint32_t current_attr = 0;          // the current attribute when saved
  CursorState cursor_state = CURSOR_LINE;  // the cursor state when saved
  std::uint32_t cells_length = 0;          // bytes of `cells` in use
  std::uint8_t* cells = nullptr;           // character, attribute, ... in reading order
};

// Where saved screens get their memory: std::malloc unless replaced (tests
// replace it to see a push that finds no memory); nullptr goes back to malloc.
using ScreenAllocator = void* (*)(std::size_t bytes);
void set_screen_allocator(ScreenAllocator allocate);

// The stack of saved screens and where its nodes get their memory.
struct ScreenStack {
  SavedScreen* saved_screens = nullptr;           // the newest saved screen; null when none
  ScreenAllocator allocate_screen = std::malloc;  // std::malloc unless a test replaced it
  bool operator==(const ScreenStack&) const = default;
};

// The stack, for looking only.
const ScreenStack& screen_stack();
// The newest saved screen, or null when none is saved; for looking only.
const SavedScreen* saved_screen_top();
// Frees every saved screen and goes back to malloc: the stack as at program start.
void reset_screen_stack();

// Reads the console's size and cursor into the text screen and applies SCHERM.
void screen_detect();
// Sets the text screen up from the console, saves the console's screen, hides the cursor.
void screen_open();
// Restores every saved screen, newest first, then shows the cursor.
void screen_close();
// Saves the whole console with the position, attribute and cursor state; saves
// nothing when memory cannot be had.
void screen_push();
// Restores the newest saved screen and drops it; nothing when none is saved.
void screen_pop();

// The console's own rows and columns now, as screen_detect reads them (the
// console may have been fitted to its window since).
void screen_grid_size(std::int32_t& rows, std::int32_t& cols);
// How many rows and columns of the console the player's window shows now.
void screen_window_size(std::int32_t& rows, std::int32_t& cols);
// Makes the console as large as its window now, the cells that fit kept.
void screen_fit_to_window();

}  // namespace vornakel
