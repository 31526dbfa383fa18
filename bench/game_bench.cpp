// A whole game on the memory console: the player of the scenario suite plays
// 250 pieces as fast as the game takes its keys, and the benchmark reports the
// time per accepted move (placements, steps down, turns, side steps and rows
// dropped) and the characters the game wrote per move, everything included:
// frames, status panel, clock and prompts.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "../tests/support/game_player.h"
#include "console/console.h"
#include "game/game_loop.h"

namespace {

using vornakel::GamePlayer;

constexpr int pieces_per_game = 250;

void BM_ScriptedGame(benchmark::State& state) {
  // The game never writes its score file here (it ends with Escape), but a
  // fresh directory keeps any file away from the working tree all the same.
  char dir[] = "/tmp/vornakel-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) {
    state.SkipWithError("no scratch directory");
    return;
  }
  double moves = 0, chars = 0, calls = 0, pieces = 0;
  for (auto _ : state) {
    state.PauseTiming();
    GamePlayer con(25, 80, true);
    vornakel::set_console_backend(&con);
    con.set_time(10, 5, 0, 12);
    for (const char c : std::string("bench\r0\r")) con.add_char(static_cast<std::uint8_t>(c), 10);
    con.add_char(' ', 50);
    con.pieces_to_play = pieces_per_game;
    state.ResumeTiming();

    vornakel::game_main();

    state.PauseTiming();
    if (static_cast<int>(con.pieces.size()) <= pieces_per_game || con.well_mismatches != 0) {
      state.SkipWithError("the game ended before its pieces were played");
      vornakel::set_console_backend(nullptr);
      break;
    }
    moves += static_cast<double>(con.accepted_moves);
    chars += static_cast<double>(con.chars_written());
    calls += static_cast<double>(con.write_calls());
    pieces += static_cast<double>(con.pieces.size());
    vornakel::set_console_backend(nullptr);
    state.ResumeTiming();
  }
  using benchmark::Counter;
  state.counters["pieces"] = Counter(pieces, Counter::kAvgIterations);
  state.counters["moves"] = Counter(moves, Counter::kAvgIterations);
  state.counters["time_per_move"] = Counter(moves, Counter::kIsRate | Counter::kInvert);
  state.counters["chars_per_move"] = moves > 0 ? chars / moves : 0;
  state.counters["writes_per_move"] = moves > 0 ? calls / moves : 0;
  if (chdir("/") == 0) rmdir(dir);
}
BENCHMARK(BM_ScriptedGame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
