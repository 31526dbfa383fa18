#include "input/clock_display.h"

#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "screen/text_screen.h"

namespace vornakel {

std::int32_t clock_row = 0;
std::int32_t clock_col = 0;
char clock_text[12] = {};
char clock_shown[12] = {};
IdleTask clock_task_handle = nullptr;

void start_clock_display(std::int32_t row, std::int32_t col) {
  clock_row = row;
  clock_col = col;
  add_idle_task(&clock_task_handle, clock_task);
}

void clock_task() {
  const TimeOfDay t = console_time_of_day();
  // The text changes next at the next whole second: the console may sleep until then.
  console_quiet_until(time_of_day_at((hundredths_of_day(t) / 100 + 1) * 100));
  std::snprintf(clock_text, sizeof clock_text, "%02d:%02d:%02d", t.hours, t.minutes, t.seconds);
  // The screen is touched only when the second changes, since this runs on
  // every empty keyboard poll.
  if (std::strcmp(clock_text, clock_shown) == 0) return;
  put_plain_at(clock_row, clock_col, clock_text);
  std::memcpy(clock_shown, clock_text, sizeof clock_shown);
}

}  // namespace vornakel
