#pragma once
// How long the terminal's sleep lasts. Nothing the program shows can change
// between two changes of the time of day's tick count (every 1/20 s, on the
// wall clock's twentieths of a second) unless a key arrives, so an idle sleep
// may last until the next change; right after drawing it stays as short as asked.

namespace vornakel {

// The tick count steps every 50 ms of the wall clock, aligned to whole seconds.
constexpr long long tick_step_ns = 50'000'000;
// How long after a step a long sleep ends, so the step has surely been taken
// by the time the program reads the clock.
constexpr long long tick_wake_margin_ns = 200'000;

// Nanoseconds from `wall_ns` (wall-clock time since the epoch) to the next step
// of the tick count; never 0.
long long ns_until_tick_step(long long wall_ns);

// How long a sleep asked for `asked_ms` lasts when no key comes: just as asked
// when the program has drawn since its last sleep; otherwise until the next
// step of the tick count (and its margin), or as asked if that is longer.
long long sleep_length_ns(int asked_ms, bool drew_since_last_sleep, long long wall_ns);

}  // namespace vornakel
