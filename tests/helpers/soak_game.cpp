// Plays one random soak game from the state the program starts in, in a given
// directory, and prints the run's digest and its first fault; the soak suite
// compares it with the same game played after reset_all_modules.
//
//   soak_game DIR SEED

#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/modules.h"
#include "fuzz/game_harness.h"
#include "support/watchdog.h"

int main(int argc, char** argv) {
  using namespace vornakel;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DIR SEED\n", argv[0]);
    return 2;
  }
  if (chdir(argv[1]) != 0) return 3;
  const GameRun run = random_game(std::strtoull(argv[2], nullptr, 10));
  // As long as a game of the soak suite may take (soak_test.cpp).
  Watchdog watchdog(std::chrono::seconds(20));
  watchdog.arm(std::string("the soak game of seed ") + argv[2] + " in a fresh process");
  const GameReport report = play_checked_game_as_is(run);
  watchdog.disarm();
  std::printf("%016" PRIx64 " %ld %s\n", report.digest, report.tables_shown,
              report.fault.empty() ? "-" : report.fault.c_str());
  return 0;
}
