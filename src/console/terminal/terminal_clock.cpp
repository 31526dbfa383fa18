/*
 * Reads the system clocks as nanosecond counts, and derives the local time of day by adding
 * elapsed steady time to a base that pairs a wall-clock reading with a steady one.
 */
#include "console/terminal/terminal_clock.h"

#include <algorithm>
#include <ctime>

namespace vornakel {

namespace {

constexpr long long ns_per_second = 1'000'000'000;

long long clock_ns(clockid_t clock) {
  timespec ts{};
  ::clock_gettime(clock, &ts);
  return static_cast<long long>(ts.tv_sec) * ns_per_second + ts.tv_nsec;
}

// The local time of day at wall-clock time `now`.
long long local_day_ns_at(const timespec& now) {
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  const int seconds = std::min(local.tm_sec, 59);
  return (local.tm_hour * 3600LL + local.tm_min * 60 + seconds) * ns_per_second + now.tv_nsec;
}

}  // namespace

long long monotonic_ns() { return clock_ns(CLOCK_MONOTONIC); }

long long realtime_ns() { return clock_ns(CLOCK_REALTIME); }

long long local_day_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return local_day_ns_at(now);
}

long long DayClock::day_ns(long long steady_ns) {
  if (next_base_ns_ < 0 || steady_ns >= next_base_ns_ || steady_ns < base_steady_ns_) {
    timespec wall{};
    ::clock_gettime(CLOCK_REALTIME, &wall);
    base_steady_ns_ = monotonic_ns();
    base_day_ns_ = local_day_ns_at(wall);
    // The base lasts until the wall clock's next whole second: with tv_nsec at 250,000,000 it
    // expires 750,000,000 ns later.
    next_base_ns_ = base_steady_ns_ + (ns_per_second - wall.tv_nsec);
    // A caller's steady time read before this base would give a time of day before it, negative
    // just after midnight.
    if (steady_ns < base_steady_ns_) steady_ns = base_steady_ns_;
  }
  return base_day_ns_ + (steady_ns - base_steady_ns_);
}

}  // namespace vornakel
