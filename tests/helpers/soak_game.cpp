// Plays one random soak game from the state the program starts in, in a given
// directory, and prints the run's digest and its first fault; the soak suite
// compares it with the same game played after reset_all_modules.
//
//   soak_game DIR SEED

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "app/modules.h"
#include "fuzz/game_harness.h"

int main(int argc, char** argv) {
  using namespace vornakel;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DIR SEED\n", argv[0]);
    return 2;
  }
  if (chdir(argv[1]) != 0) return 3;
  const GameRun run = random_game(std::strtoull(argv[2], nullptr, 10));
  const GameReport report = play_checked_game_as_is(run);
  std::printf("%016" PRIx64 " %ld %s\n", report.digest, report.tables_shown,
              report.fault.empty() ? "-" : report.fault.c_str());
  return 0;
}
