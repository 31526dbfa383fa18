#pragma once
// The machine's clocks as the terminal wing reads them, in nanoseconds: the
// steady one that waits and key deadlines are measured on, the wall clock, and
// the local time of day, which follows the steady clock from a base that the
// wall clock and the time zone give once a second.

namespace vornakel {

// The steady clock (CLOCK_MONOTONIC): never steps back.
long long monotonic_ns();
// The wall clock: since the epoch.
long long realtime_ns();
// The local time of day since midnight now, from the wall clock and the time
// zone; a leap second counts as the 59th.
long long local_day_ns();

// The local time of day read off the steady clock: the wall clock and the time
// zone are asked only for a new base, at each second of the wall clock (where
// the zone can change its offset, and midnight falls) and after forget(), so a
// step of the wall clock shows within a second.
class DayClock {
 public:
  // The local time of day since midnight at steady time `steady_ns` (now or
  // just past).
  long long day_ns(long long steady_ns);
  // The next reading takes a new base (after the program was stopped and continued).
  void forget() { next_base_ns_ = -1; }

 private:
  long long base_steady_ns_ = 0;  // the steady time of the base
  long long base_day_ns_ = 0;     // the local time of day then
  long long next_base_ns_ = -1;   // the steady time of the wall clock's next second; -1 none
};

}  // namespace vornakel
