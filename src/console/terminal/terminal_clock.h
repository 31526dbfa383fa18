#pragma once
// The machine's clocks as the terminal wing reads them, in nanoseconds: the
// steady one that waits and key deadlines are measured on, the wall clock, and
// the local time of day.

namespace vornakel {

// The steady clock (CLOCK_MONOTONIC): never steps back.
long long monotonic_ns();
// The wall clock: since the epoch.
long long realtime_ns();
// The local time of day since midnight; a leap second counts as the 59th.
long long local_day_ns();

}  // namespace vornakel
