#include "console/terminal/terminal_clock.h"

#include <algorithm>
#include <ctime>

namespace vornakel {

namespace {

long long clock_ns(clockid_t clock) {
  timespec ts{};
  ::clock_gettime(clock, &ts);
  return static_cast<long long>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

long long monotonic_ns() { return clock_ns(CLOCK_MONOTONIC); }

long long realtime_ns() { return clock_ns(CLOCK_REALTIME); }

long long local_day_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  const int seconds = std::min(local.tm_sec, 59);
  return (local.tm_hour * 3600LL + local.tm_min * 60 + seconds) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace vornakel
