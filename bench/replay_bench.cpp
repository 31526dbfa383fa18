// Replays: how large a game's replay is, how long checking one takes, and
// what recording costs. The games are played by the test player at a human
// pace on a console that waits as a real terminal does (support/paced_player.h):
//   size       five-minute games: at level 0 with two keys a second, and at
//              level 9 at the pace that lasts five minutes there (a key every
//              60 ms, the pieces let fall rather than dropped): bytes, bytes a
//              key, and the length of the page's link
//   check      checking (--controleer's work: a fresh program, the game played
//              unseen) a game of about an hour: from level 0 as long as the
//              paced player lasts (the pieces let fall, a key every 60 ms), with
//              a pause of 9 s before every piece; and the five-minute level-9
//              game, for the time a wake-up takes where the game waits most
//              often, and what an hour of that would take
//   recording  the scripted game of game_bench (250 pieces as fast as the game
//              takes its keys) with and without a recording console in front:
//              time per accepted move

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/modules.h"
#include "app/recording.h"
#include "app/replay_play.h"
#include "console/replay/base64url.h"
#include "console/replay/recording_console.h"
#include "game/game_loop.h"
#include "support/game_player.h"
#include "support/paced_player.h"

namespace {

using namespace vornakel;

// Keeps the replay of the last game.
class Keeper : public GameRecording {
 public:
  using GameRecording::GameRecording;
  std::vector<std::uint8_t> file;

 protected:
  void keep(const std::vector<std::uint8_t>& f, bool, std::int32_t) override { file = f; }
};

// Types the answers to the prompts and the start pause.
void answer_prompts(MemoryConsole& con, int level) {
  for (const char c : std::string("bench\r") + static_cast<char>('0' + level) + "\r")
    con.add_char(static_cast<std::uint8_t>(c), 10);
  con.add_char(' ', 50);
}

// Plays the game on `player` from a fresh program behind a recording console.
std::vector<std::uint8_t> recorded(GamePlayer& player) {
  RecordingConsole recorder(player, ClockRule::drawn);
  Keeper keeper(recorder);
  set_console_backend(&recorder);
  set_game_observer(&keeper);
  game_main();
  set_game_observer(nullptr);
  set_console_backend(nullptr);
  return keeper.file;
}

struct PacedGame {
  std::vector<std::uint8_t> file;
  long keys = 0;
  double seconds = 0;
};

// A game by the paced player at `level`, ended with Escape after `seconds`
// unless the well fills up first.
PacedGame paced_game(int level, long seconds, long key_gap_ms, bool let_fall, int pause_every,
                     long pause_ms) {
  reset_all_modules();
  PacedPlayer player(25, 80, key_gap_ms);
  player.set_time(14, 0, 0, 0);
  player.start_level = level;
  player.stop_after_ms = seconds * 1000;
  player.let_fall = let_fall;
  player.pause_ms = pause_ms;
  for (int piece = pause_every; pause_every > 0 && piece < 10000; piece += pause_every)
    player.keys_before_piece[piece] = {KeyStroke{'p', 0x19}};
  answer_prompts(player, level);
  PacedGame game;
  game.file = recorded(player);
  game.keys = player.keys_read;
  game.seconds = static_cast<double>(player.now_ms()) / 1000.0;
  return game;
}

void BM_ReplaySize(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  PacedGame game;
  for (auto _ : state)
    game = level == 0 ? paced_game(0, 300, 500, false, 0, 0) : paced_game(9, 300, 60, true, 0, 0);
  const std::string link = "?replay=" + base64url_encode(game.file);
  state.counters["bytes"] = static_cast<double>(game.file.size());
  state.counters["keys"] = static_cast<double>(game.keys);
  state.counters["seconds"] = game.seconds;
  state.counters["bytes_per_key"] =
      game.keys > 0 ? static_cast<double>(game.file.size()) / static_cast<double>(game.keys) : 0;
  state.counters["link_bytes"] = static_cast<double>(link.size());
}
BENCHMARK(BM_ReplaySize)->Arg(0)->Arg(9)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CheckAnHourLongGame(benchmark::State& state) {
  const PacedGame game = paced_game(0, 3600, 60, true, 1, 9'000);
  LoadedReplay replay;
  std::string why;
  if (!load_replay_bytes(game.file, replay, why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  bool exact = true;
  for (auto _ : state) {
    reset_all_modules();
    exact = outcome_matches(replay, check_replay(replay)) && exact;
  }
  if (!exact) state.SkipWithError("the replay did not check out");
  state.counters["seconds"] = game.seconds;
  state.counters["keys"] = static_cast<double>(game.keys);
  state.counters["wakes"] = replay.header.wakes;
  state.counters["bytes"] = static_cast<double>(game.file.size());
}
BENCHMARK(BM_CheckAnHourLongGame)->Unit(benchmark::kMillisecond);

void BM_CheckLevel9(benchmark::State& state) {
  const PacedGame game = paced_game(9, 300, 60, true, 0, 0);
  LoadedReplay replay;
  std::string why;
  if (!load_replay_bytes(game.file, replay, why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  for (auto _ : state) {
    reset_all_modules();
    benchmark::DoNotOptimize(check_replay(replay));
  }
  const double wakes = replay.header.wakes;
  state.counters["wakes"] = wakes;
  state.counters["wakes_per_second"] = wakes / game.seconds;
  state.counters["time_per_wake"] = benchmark::Counter(
      wakes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  // An hour at this pace, at the check's own rate: the time of one check
  // times 3600 s over the game's seconds.
  state.counters["an_hour"] =
      benchmark::Counter(game.seconds / 3600.0, benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
}
BENCHMARK(BM_CheckLevel9)->Unit(benchmark::kMillisecond);

// The scripted game of game_bench, recorded or not: time per accepted move.
void BM_ScriptedGame(benchmark::State& state) {
  const bool recording = state.range(0) != 0;
  char dir[] = "/tmp/vornakel-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) {
    state.SkipWithError("no scratch directory");
    return;
  }
  double moves = 0;
  for (auto _ : state) {
    state.PauseTiming();
    reset_all_modules();
    GamePlayer con(25, 80, true);
    con.set_time(10, 5, 0, 12);
    answer_prompts(con, 0);
    con.pieces_to_play = 250;
    state.ResumeTiming();
    if (recording) {
      benchmark::DoNotOptimize(recorded(con));
    } else {
      set_console_backend(&con);
      game_main();
      set_console_backend(nullptr);
    }
    moves += static_cast<double>(con.accepted_moves);
  }
  state.counters["time_per_move"] =
      benchmark::Counter(moves, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  if (chdir("/") == 0) rmdir(dir);
}
BENCHMARK(BM_ScriptedGame)
    ->ArgName("recording")
    ->Arg(0)
    ->Arg(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
