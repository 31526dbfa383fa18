// vornakel-check: plays one replay, read on standard input, and writes how it
// went on standard output ("uitslag BY_ITSELF SCORE AS_RECORDED"). The server
// starts it for every replay it is sent; it shuts itself in first.
//
//   vornakel-check [--cpu SECONDS] [--geheugen BYTES]

#include <cstdlib>
#include <cstring>

#include "server/replay_check.h"

int main(int argc, char* argv[]) {
  vornakel::CheckLimits limits;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--cpu") == 0)
      limits.cpu_seconds = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--geheugen") == 0)
      limits.memory_bytes = std::strtoull(argv[i + 1], nullptr, 10);
    else
      return 2;
  }
  if (limits.cpu_seconds < 1 || limits.memory_bytes < (16u << 20)) return 2;
  return vornakel::run_checker(limits);
}
