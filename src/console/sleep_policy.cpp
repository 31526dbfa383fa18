#include "console/sleep_policy.h"

#include <algorithm>

namespace vornakel {

long long ns_until_tick_step(long long wall_ns) {
  const long long into = ((wall_ns % tick_step_ns) + tick_step_ns) % tick_step_ns;
  return tick_step_ns - into;
}

long long sleep_length_ns(int asked_ms, bool drew_since_last_sleep, long long wall_ns) {
  const long long asked = static_cast<long long>(std::max(asked_ms, 0)) * 1'000'000;
  if (drew_since_last_sleep) return asked;
  return std::max(asked, ns_until_tick_step(wall_ns) + tick_wake_margin_ns);
}

}  // namespace vornakel
