#include "input/clock_display.h"

#include <cstring>

#include "console/console.h"
#include "screen/text_screen.h"

namespace vornakel {

namespace {

ClockDisplay clock;

}  // namespace

const ClockDisplay& clock_display() { return clock; }

void reset_clock_display() { clock = ClockDisplay{}; }

void start_clock_display(std::int32_t row, std::int32_t col) {
  clock.clock_row = row;
  clock.clock_col = col;
  add_idle_task(&clock.clock_task_handle, clock_task);
}

void clock_task() {
  const TimeOfDay t = console_time_of_day();
  // The text changes next at the next whole second: the console may sleep until then.
  console_quiet_until(time_of_day_at((hundredths_of_day(t) / 100 + 1) * 100));
  // "hh:mm:ss", written digit by digit: this runs on every empty keyboard poll.
  const int parts[3] = {t.hours, t.minutes, t.seconds};
  char* text = clock.clock_text;
  for (int i = 0; i < 3; ++i) {
    *text++ = static_cast<char>('0' + parts[i] / 10 % 10);
    *text++ = static_cast<char>('0' + parts[i] % 10);
    *text++ = i < 2 ? ':' : '\0';
  }
  // The screen is touched only when the second changes, since this runs on
  // every empty keyboard poll.
  if (std::strcmp(clock.clock_text, clock.clock_shown) == 0) return;
  put_plain_at(clock.clock_row, clock.clock_col, clock.clock_text);
  std::memcpy(clock.clock_shown, clock.clock_text, sizeof clock.clock_shown);
}

}  // namespace vornakel
