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
// that many ms, above it steps of a tenth of a second up to 5.6 s), up to three
// minutes of them.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "fuzz_input.h"
#include "game_harness.h"
#include "scratch_place.h"

namespace {
constexpr long longest_script_ms = 3L * 60 * 1000;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vornakel::scratch_make("game-fuzz", argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vornakel;
  const ScratchVisit inside;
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
  // Every waiting millisecond is a key poll, so the script's length is held to
  // a few minutes of play: runs stay fast enough for the fuzzer to try many.
  long script_ms = 0;
  while (in.left() > 0 && script_ms <= longest_script_ms) {
    ScriptedKeystroke key;
    key.ch = in.byte();
    key.scan = in.byte();
    const int pause = in.byte();
    key.delay_ms = pause < 200 ? pause : (pause - 199) * 100L;
    script_ms += key.delay_ms;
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
