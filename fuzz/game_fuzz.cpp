// Fuzz target: the whole game_main on a watched memory console from arbitrary
// keystrokes, pauses between them, console sizes and start times (just before
// midnight among them), from the program's start state and an absent score
// file every time. The harness checks that nothing is written or placed outside
// the grid, that the well on screen equals well_cells at every key poll of the
// play, that every saved table keeps the rules, and that the console is given
// back as it was found.
//
// Input: console size, a midnight flag, hours, minutes, seconds, hundredths,
// then keystrokes of three bytes each: character, scan code, pause (below 200
// that many ms, above it steps of half a second up to 28 s).

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "fuzz_input.h"
#include "game_harness.h"
#include "scratch_place.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vornakel::scratch_enter("game-fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vornakel;
  FuzzInput in(data, size);
  GameRun run;
  const int pick = in.byte() % harness_console_sizes;
  run.rows = harness_console_size[pick][0];
  run.cols = harness_console_size[pick][1];
  const bool midnight = (in.byte() & 1) != 0;
  run.start.hours = midnight ? 23 : in.byte() % 24;
  run.start.minutes = midnight ? 59 : in.byte() % 60;
  run.start.seconds = midnight ? 40 + in.byte() % 20 : in.byte() % 60;
  run.start.hundredths = in.byte() % 100;
  while (in.left() > 0) {
    ScriptedKeystroke key;
    key.ch = in.byte();
    key.scan = in.byte();
    const int pause = in.byte();
    key.delay_ms = pause < 200 ? pause : (pause - 199) * 500L;
    run.keys.push_back(key);
  }

  unlink("vornakel.top");
  const GameReport report = play_checked_game(run);
  if (!report.fault.empty()) {
    std::fprintf(stderr, "game_fuzz: %s\n", report.fault.c_str());
    std::abort();
  }
  return 0;
}
