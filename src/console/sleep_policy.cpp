#include "console/sleep_policy.h"

#include <algorithm>

namespace vornakel {

long long ns_until_tick_step(long long wall_ns, long long tick_step_ns) {
  // The second modulo keeps a negative time in range: -3 with a step of 10 gives 7, so 3 remain.
  const long long into = ((wall_ns % tick_step_ns) + tick_step_ns) % tick_step_ns;
  return tick_step_ns - into;
}

long long ns_until_time_of_day(long long day_ns, int hint_hundredths) {
  constexpr long long day = 24LL * 3600 * 1'000'000'000;
  const long long hint = static_cast<long long>(hint_hundredths) * 10'000'000;
  // Wraps over midnight: at 23:59:59 a hint of 0 lies 1 s ahead.
  const long long ahead = ((hint - day_ns) % day + day) % day;
  return ahead > day / 2 ? 0 : ahead;
}

long long sleep_length_ns(int asked_ms, bool drew_since_last_sleep, bool waits, long long wall_ns,
                          long long quiet_ns, long long tick_step_ns) {
  const long long asked = static_cast<long long>(std::max(asked_ms, 0)) * 1'000'000;
  if (drew_since_last_sleep) return 0;
  if (!waits) return asked;
  if (quiet_ns >= 0)
    return std::max(asked, std::min(quiet_ns + tick_wake_margin_ns, longest_quiet_sleep_ns));
  if (tick_step_ns <= 0) return asked;
  return std::max(asked, ns_until_tick_step(wall_ns, tick_step_ns) + tick_wake_margin_ns);
}

void SleepRule::quiet_until(long long deadline_ns) {
  if (quiet_deadline_ns_ < 0 || deadline_ns < quiet_deadline_ns_) quiet_deadline_ns_ = deadline_ns;
}

void SleepRule::waits_until(long long deadline_ns) {
  if (wait_deadline_ns_ < 0 || deadline_ns < wait_deadline_ns_) wait_deadline_ns_ = deadline_ns;
}

long long SleepRule::next_sleep_ns(int asked_ms, long long now_ns, long long wall_ns,
                                   long long tick_step_ns) {
  // An ending program answers at once: its last frame and the terminal given
  // back go out at the Escape's deadline, not a sleep later. It skips the
  // sleeps left, as a drawing does, never two in a row.
  const bool drew = (drew_since_sleep_ || ending_) && !skipped_last_sleep_;
  drew_since_sleep_ = false;
  skipped_last_sleep_ = drew;
  // The wait's own end counts as a hint; a wait for a key alone gives none.
  const bool waits = wait_deadline_ns_ >= 0 && !ending_;
  long long until = quiet_deadline_ns_;
  if (wait_deadline_ns_ >= 0 && wait_deadline_ns_ != no_deadline &&
      (until < 0 || wait_deadline_ns_ < until))
    until = wait_deadline_ns_;
  quiet_deadline_ns_ = -1;
  wait_deadline_ns_ = -1;
  const long long quiet = until < 0 ? -1 : std::max(until - now_ns, 0LL);
  // An ending program's other sleeps are as asked: no wait stretches them.
  return sleep_length_ns(asked_ms, drew, waits, wall_ns, quiet, tick_step_ns);
}

}  // namespace vornakel
