#pragma once
// The time of day on screen: an idle task that writes "hh:mm:ss" at its place
// whenever the text changes, keeping the colours already there.

#include <cstdint>

#include "input/idle_tasks.h"

namespace vornakel {

extern std::int32_t clock_row;       // screen row of the clock text
extern std::int32_t clock_col;       // screen column of the clock text
extern char clock_text[12];          // the time of day just formatted
extern char clock_shown[12];         // the text last written; empty at start
extern IdleTask clock_task_handle;   // the clock's registration; null until registered

// Places the clock at (row, col) and registers its task once.
void start_clock_display(std::int32_t row, std::int32_t col);
// The idle task: formats the time and writes it when it differs from what was shown.
void clock_task();

}  // namespace vornakel
