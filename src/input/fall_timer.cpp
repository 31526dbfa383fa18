#include "input/fall_timer.h"

#include "console/console.h"

namespace vornakel {

TickCount last_fall_tick = 0;
// The slowest pace, level 0's; every piece dealt sets it anew.
std::int32_t fall_interval = 10;

namespace {

constexpr TickCount ticks_per_second = 18;
constexpr TickCount hundredths_per_tick = 5;

}  // namespace

TickCount tick_now() {
  const TimeOfDay t = console_time_of_day();
  return (t.hours * 3600 + t.minutes * 60 + t.seconds) * ticks_per_second +
         t.hundredths / hundredths_per_tick;
}

std::int32_t fall_due() {
  const TickCount now = tick_now();
  // A count below the last one means midnight or the one-tick step back at a
  // second's boundary: due at once rather than waiting almost a day.
  if (now - last_fall_tick >= fall_interval || now < last_fall_tick) {
    last_fall_tick = now;
    return 1;
  }
  return 0;
}

}  // namespace vornakel
