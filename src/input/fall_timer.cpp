#include "input/fall_timer.h"

#include <algorithm>

#include "console/console.h"
#include "input/idle_tasks.h"

namespace vornakel {

namespace {

FallTimer timer;

constexpr TickCount ticks_per_second = 18;
constexpr TickCount hundredths_per_tick = 5;
constexpr int ms_per_tick_step = hundredths_per_tick * 10;

TickCount ticks_of(const TimeOfDay& t) {
  return (t.hours * 3600 + t.minutes * 60 + t.seconds) * ticks_per_second +
         t.hundredths / hundredths_per_tick;
}

// The first time of day, in hundredths since midnight, at which the count
// reaches `tick`. The last two ticks of a second (hundredths 90 to 99) count
// as the first two of the next, so they come before that second begins.
std::int32_t first_time_of_tick(TickCount tick) {
  const std::int32_t second = tick / ticks_per_second;
  const std::int32_t step = tick % ticks_per_second;
  if (step <= 1 && second > 0) return (second - 1) * 100 + 90 + step * hundredths_per_tick;
  return second * 100 + step * hundredths_per_tick;
}

// The caller that found the timer not due waits for it (or a key): it comes
// due at the latest when the interval runs out, or at the next second, where
// the count may step back.
void wait_for_next_due(const TimeOfDay& now) {
  const std::int32_t next_second = (hundredths_of_day(now) / 100 + 1) * 100;
  const std::int32_t due = first_time_of_tick(timer.last_fall_tick + timer.fall_interval);
  wait_for_key_until(time_of_day_at(due < next_second ? due : next_second));
}

}  // namespace

const FallTimer& fall_timer() { return timer; }

void reset_fall_timer() { timer = FallTimer{}; }

void fall_timer_set_interval(std::int32_t ticks) { timer.fall_interval = ticks; }

void put_fall_timer(const FallTimer& kept) { timer = kept; }

void start_tick_clock() { console_set_tick_step_ms(ms_per_tick_step); }

TickCount tick_now() { return ticks_of(console_time_of_day()); }

void sleep_ms(std::int32_t ms) { idle_sleep_ms(ms); }

void hold_fall_timer() {
  if (timer.held_ticks >= 0) return;
  const TickCount run = tick_now() - timer.last_fall_tick;
  // A count that stepped back (midnight) has run nothing that can be told.
  timer.held_ticks = std::clamp(run, TickCount{0}, timer.fall_interval);
}

void resume_fall_timer() {
  if (timer.held_ticks < 0) return;
  timer.last_fall_tick = tick_now() - timer.held_ticks;
  timer.held_ticks = -1;
}

void hold_fall_timer_in_background() {
  timer.held_in_background = timer.held_ticks < 0;
  hold_fall_timer();
}

void resume_fall_timer_from_background() {
  if (timer.held_in_background) resume_fall_timer();
  timer.held_in_background = false;
}

std::int32_t fall_due() {
  const TimeOfDay time = console_time_of_day();
  const TickCount now = ticks_of(time);
  // A count below the last one means midnight or the one-tick step back at a
  // second's boundary: due at once rather than waiting almost a day.
  if (now - timer.last_fall_tick >= timer.fall_interval || now < timer.last_fall_tick) {
    timer.last_fall_tick = now;
    return 1;
  }
  wait_for_next_due(time);
  return 0;
}

}  // namespace vornakel
