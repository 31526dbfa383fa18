#pragma once
// How often one address may ask: a bucket of requests per address that fills
// at a steady rate up to its size; a request finds a request in it or is
// refused. Plain code: the time is handed in.

#include <cstdint>
#include <string>
#include <unordered_map>

namespace vornakel {

struct RateRule {
  double burst = 60;       // requests one address may send at once
  double per_second = 20;  // and on and on
};

class RateLimit {
 public:
  explicit RateLimit(RateRule rule) : rule_(rule) {}
  // Whether `address` may ask now (`now_ms` on a steady clock); takes one request when it may.
  bool allow(const std::string& address, std::int64_t now_ms);
  // Addresses followed (a full bucket is forgotten when the list grows long).
  std::size_t addresses() const { return buckets_.size(); }

 private:
  struct Bucket {
    double left = 0;
    std::int64_t at_ms = 0;
  };
  RateRule rule_;
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace vornakel
