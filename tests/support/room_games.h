#pragma once
// Games of a room for the suites: the test player on the memory console, the
// game told by its room (a GameRoom that starts at once with a given level and
// seed, as the server's start would), recorded as the game records every game,
// its score table in a folder of its own. Header only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/modules.h"
#include "app/recording.h"
#include "console/replay/recording_console.h"
#include "game/game_loop.h"
#include "support/game_player.h"
#include "support/scratch_dir.h"

namespace vornakel {

// A room whose start comes at once: its level and its seed.
class StartingRoom : public GameRoom {
 public:
  StartingRoom(int level, std::uint32_t seed) : level_(level), seed_(seed) {}
  void enter(char level_text) override { asked = level_text; }
  bool gather(char& level_text, std::uint32_t& seed) override {
    level_text = static_cast<char>('0' + level_);
    seed = seed_;
    ++starts;
    return true;
  }
  char asked = 0;  // the level the player typed
  int starts = 0;

 private:
  int level_;
  std::uint32_t seed_;
};

// One room game as the test player played it.
struct RoomGame {
  std::vector<std::uint8_t> file;  // its replay
  bool by_itself = false;
  std::int32_t score = 0;
  std::vector<int> colours;  // the colour of every piece dealt, in turn
};

namespace room_games_detail {

class FirstGame : public GameRecording {
 public:
  using GameRecording::GameRecording;
  RoomGame game;
  bool kept = false;

 protected:
  void keep(const std::vector<std::uint8_t>& file, bool by_itself, std::int32_t score) override {
    if (kept) return;
    kept = true;
    game.file = file;
    game.by_itself = by_itself;
    game.score = score;
  }
};

}  // namespace room_games_detail

// Plays one game dropped to the table (at most `pieces` pieces, then Escape) in
// a room of `level` and `seed`, the player typing `typed_level`, the console's
// clock starting at `hours`:`minutes`; `random_mode` switches it on before the
// first piece.
inline RoomGame play_room_game(std::uint32_t seed, int level, int typed_level, int hours,
                               int minutes, int rows = 25, int cols = 80, int pieces = 1 << 30,
                               bool random_mode = false) {
  // The table the game ends at is its own: a table shared with another suite's
  // games (the current folder's) may be locked when this one ends, and the
  // polls of that wait would show the player a piece that is not seen without.
  const ScratchDir table_folder;
  reset_all_modules();
  GamePlayer player(rows, cols, cols >= 80);
  player.set_time(hours, minutes, 7, 35);
  const std::string answers = std::string("Room\r") + static_cast<char>('0' + typed_level) + "\r ";
  for (const char c : answers) player.add_char(static_cast<std::uint8_t>(c), 10);
  player.start_level = level;
  player.style = GamePlayer::Style::drop_only;
  player.pieces_to_play = pieces;
  if (random_mode) player.keys_before_piece = {{1, {KeyStroke{0, 0x43}}}};
  RecordingConsole recorder(player, ClockRule::as_asked);
  room_games_detail::FirstGame recording(recorder);
  StartingRoom room(level, seed);
  set_console_backend(&recorder);
  set_game_observer(&recording);
  set_game_room(&room);
  game_main();
  set_game_room(nullptr);
  set_game_observer(nullptr);
  set_console_backend(nullptr);
  RoomGame out = recording.game;
  for (const GamePlayer::PieceRecord& p : player.pieces) out.colours.push_back(p.colour);
  return out;
}

}  // namespace vornakel
