// vornakel-check: plays one replay, read on standard input, and writes how it
// went on standard output ("uitslag BY_ITSELF SCORE AS_RECORDED"); it shuts
// itself in first. With --wachtend it waits on its standard input, a socket
// from the server, for replay after replay, each played in a child of its own
// that shuts itself in the same way.
//
//   vornakel-check [--cpu SECONDS] [--geheugen BYTES] [--wachtend]

#include <cstdlib>
#include <cstring>

#include "server/replay_check.h"

int main(int argc, char* argv[]) {
  vornakel::CheckLimits limits;
  bool waiting = false;
  for (int i = 1; i < argc; ++i) {
    const bool has_value = i + 1 < argc;
    if (std::strcmp(argv[i], "--wachtend") == 0)
      waiting = true;
    else if (std::strcmp(argv[i], "--cpu") == 0 && has_value)
      limits.cpu_seconds = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--geheugen") == 0 && has_value)
      limits.memory_bytes = std::strtoull(argv[++i], nullptr, 10);
    else
      return 2;
  }
  if (limits.cpu_seconds < 1 || limits.memory_bytes < (16u << 20)) return 2;
  return waiting ? vornakel::serve_checks(limits) : vornakel::run_checker(limits);
}
