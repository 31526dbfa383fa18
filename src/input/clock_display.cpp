#include "input/clock_display.h"

#include <cstring>

#include "console/console.h"
#include "screen/text_screen.h"

namespace vornakel {

namespace {

ClockDisplay clock;

// "hh:mm:ss" of `t` into `text` (9 bytes), as "%02d:%02d:%02d" gives it; by hand,
// since it runs on every empty keyboard poll.
void format_clock_text(const TimeOfDay& t, char* text) {
  const int parts[3] = {t.hours, t.minutes, t.seconds};
  for (int i = 0; i < 3; ++i) {
    text[3 * i] = static_cast<char>('0' + parts[i] / 10 % 10);
    text[3 * i + 1] = static_cast<char>('0' + parts[i] % 10);
    text[3 * i + 2] = i < 2 ? ':' : '\0';
  }
}

}  // namespace

const ClockDisplay& clock_display() { return clock; }

void reset_clock_display() { clock = ClockDisplay{}; }

void set_clock_shown(const char* text) {
  std::memset(clock.clock_shown, 0, sizeof clock.clock_shown);
  std::strncpy(clock.clock_shown, text, sizeof clock.clock_shown - 1);
}

void start_clock_display(std::int32_t row, std::int32_t col) {
  clock.clock_row = row;
  clock.clock_col = col;
  add_idle_task(&clock.clock_task_handle, clock_task);
}

void clock_task() {
  const TimeOfDay t = console_time_of_day();
  // The text changes next at the next whole second: the console may sleep until then.
  console_quiet_until(time_of_day_at((hundredths_of_day(t) / 100 + 1) * 100));
  format_clock_text(t, clock.clock_text);
  // The screen is touched only when the second changes, since this runs on
  // every empty keyboard poll.
  if (std::strcmp(clock.clock_text, clock.clock_shown) == 0) return;
  put_plain_at(clock.clock_row, clock.clock_col, clock.clock_text);
  std::memcpy(clock.clock_shown, clock.clock_text, sizeof clock.clock_shown);
}

}  // namespace vornakel
