// A whole game on the memory console: the player of the scenario suite plays
// 250 pieces as fast as the game takes its keys, and the benchmark reports the
// time per accepted move (placements, steps down, turns, side steps and rows
// dropped), the characters the game wrote per move, everything included
// (frames, status panel, clock and prompts), and the characters written for a
// turn or a side step alone.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "console/console.h"
#include "game/game_loop.h"
#include "support/game_player.h"

namespace {

using vornakel::GamePlayer;
using vornakel::KeyStroke;

constexpr int pieces_per_game = 250;

// The player, also counting what the game wrote for each turn and side step:
// the characters between reading such a key and reading the next one.
class BenchPlayer : public GamePlayer {
 public:
  BenchPlayer() : GamePlayer(25, 80, true) {}
  bool key_read(KeyStroke& key) override {
    if (counting_) {
      step_chars += chars_written() - chars_before_;
      ++steps;
    }
    const bool read = GamePlayer::key_read(key);
    counting_ = read && (key.ch == 13 || (key.ch == 0 && (key.scan == 0x4B || key.scan == 0x4D)));
    chars_before_ = chars_written();
    return read;
  }
  long step_chars = 0;  // characters written for turns and side steps
  long steps = 0;       // turns and side steps

 private:
  bool counting_ = false;
  long chars_before_ = 0;
};

void BM_ScriptedGame(benchmark::State& state) {
  // The game never writes its score file here (it ends with Escape), but a
  // fresh directory keeps any file away from the working tree all the same.
  char dir[] = "/tmp/vornakel-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) {
    state.SkipWithError("no scratch directory");
    return;
  }
  double moves = 0, chars = 0, calls = 0, pieces = 0, steps = 0, step_chars = 0;
  for (auto _ : state) {
    state.PauseTiming();
    BenchPlayer con;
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
    steps += static_cast<double>(con.steps);
    step_chars += static_cast<double>(con.step_chars);
    vornakel::set_console_backend(nullptr);
    state.ResumeTiming();
  }
  using benchmark::Counter;
  state.counters["pieces"] = Counter(pieces, Counter::kAvgIterations);
  state.counters["moves"] = Counter(moves, Counter::kAvgIterations);
  state.counters["time_per_move"] = Counter(moves, Counter::kIsRate | Counter::kInvert);
  state.counters["chars_per_move"] = moves > 0 ? chars / moves : 0;
  state.counters["writes_per_move"] = moves > 0 ? calls / moves : 0;
  state.counters["chars_per_step"] = steps > 0 ? step_chars / steps : 0;
  if (chdir("/") == 0) rmdir(dir);
}
BENCHMARK(BM_ScriptedGame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
