// Replays: how large a game's replay is, how long checking one takes, and
// what recording costs. The games are played by the test player at a human
// pace on a console that waits as a real terminal does (support/paced_player.h):
//   size       a five-minute game at level 0 and at level 9, two keys a second:
//              bytes, bytes a key, and the length of its link for the web page
//   check      checking a one-hour game (as --controleer does): time per check
//   recording  the scripted game of game_bench, 250 pieces as fast as the game
//              takes its keys, with and without a recording console in front:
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
  bool by_itself = false;

 protected:
  void keep(const std::vector<std::uint8_t>& f, bool itself, std::int32_t) override {
    file = f;
    by_itself = itself;
  }
};

// A game by the paced player at `level`, ended with Escape after `seconds`
// (sooner when the well fills up), on a fresh program.
struct PacedGame {
  std::vector<std::uint8_t> file;
  long keys = 0;
  double seconds = 0;
  bool by_itself = false;
};

PacedGame paced_game(int level, long seconds, long key_gap_ms) {
  reset_all_modules();
  PacedPlayer player(25, 80, key_gap_ms);
  player.set_time(14, 0, 0, 0);
  player.start_level = level;
  player.stop_after_ms = seconds * 1000;
  const std::string answers = std::string("bench\r") + static_cast<char>('0' + level) + "\r";
  for (const char c : answers) player.add_char(static_cast<std::uint8_t>(c), 10);
  player.add_char(' ', 50);
  RecordingConsole recorder(player, ClockRule::drawn);
  Keeper keeper(recorder);
  set_console_backend(&recorder);
  set_game_observer(&keeper);
  game_main();
  set_game_observer(nullptr);
  set_console_backend(nullptr);
  return PacedGame{keeper.file, player.keys_read, player.now_ms() / 1000.0, keeper.by_itself};
}

void BM_ReplaySize(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  PacedGame game;
  for (auto _ : state) game = paced_game(level, 300, 500);
  const std::string link = "?replay=" + base64url_encode(game.file);
  state.counters["bytes"] = static_cast<double>(game.file.size());
  state.counters["keys"] = static_cast<double>(game.keys);
  state.counters["seconds"] = game.seconds;
  state.counters["bytes_per_key"] =
      game.keys > 0 ? static_cast<double>(game.file.size()) / static_cast<double>(game.keys) : 0;
  state.counters["link_bytes"] = static_cast<double>(link.size());
  state.counters["ended_by_itself"] = game.by_itself ? 1 : 0;
}
BENCHMARK(BM_ReplaySize)->Arg(0)->Arg(9)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
