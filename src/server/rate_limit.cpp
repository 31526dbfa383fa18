/*
 * Refills an address's bucket by the time passed since it last asked, then takes one request or
 * refuses.
 */
#include "server/rate_limit.h"

#include <algorithm>

namespace vornakel {

namespace {

constexpr std::size_t addresses_kept = 10000;  // then the full buckets are forgotten

}  // namespace

bool RateLimit::allow(const std::string& address, std::int64_t now_ms) {
  if (buckets_.size() >= addresses_kept) {
    for (auto it = buckets_.begin(); it != buckets_.end();) {
      const double filled = it->second.left + (now_ms - it->second.at_ms) * rule_.per_second / 1000;
      // Forgetting a full bucket loses nothing, since a new one starts full.
      it = filled >= rule_.burst ? buckets_.erase(it) : std::next(it);
    }
  }
  auto [it, added] = buckets_.try_emplace(address, Bucket{rule_.burst, now_ms});
  Bucket& b = it->second;
  // At 20 per second, 500 ms adds 10; an earlier `now_ms` adds nothing.
  b.left = std::min(rule_.burst,
                    b.left + std::max<std::int64_t>(now_ms - b.at_ms, 0) * rule_.per_second / 1000);
  b.at_ms = now_ms;
  if (b.left < 1) return false;
  b.left -= 1;
  return true;
}

}  // namespace vornakel
