#pragma once
// The time of day on screen: an idle task that writes "hh:mm:ss" at its place
// whenever the text changes, keeping the colours already there.

#include <cstdint>

#include "input/idle_tasks.h"

namespace vornakel {

// Where the clock stands and what it last showed.
struct ClockDisplay {
  std::int32_t clock_row = 0;            // screen row of the clock text
  std::int32_t clock_col = 0;            // screen column of the clock text
  char clock_text[12] = {};              // the time of day just formatted
  char clock_shown[12] = {};             // the text last written; empty at start
  IdleTask clock_task_handle = nullptr;  // the clock's registration; null until registered
  bool operator==(const ClockDisplay&) const = default;
};

// The clock's state, for looking only.
const ClockDisplay& clock_display();
// The clock as at program start: unplaced, nothing shown, not registered.
void reset_clock_display();
// Takes `text` (at most 11 characters) as what the clock last wrote, as a game
// that is played again found it.
void set_clock_shown(const char* text);

// Places the clock at (row, col) and registers its task once.
void start_clock_display(std::int32_t row, std::int32_t col);
// The idle task: formats the time and writes it when it differs from what was shown.
void clock_task();

}  // namespace vornakel
