#pragma once
// Whole games played by the test player on the memory console behind the
// recording console, each kept as the replay file the game itself makes: the
// recorded corpus (tests/replay_corpus) and the server's suites take theirs
// from here. Header only, as the player is.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/modules.h"
#include "app/recording.h"
#include "console/replay/recording_console.h"
#include "game/game_loop.h"
#include "support/game_player.h"
#include "support/paced_player.h"

namespace vornakel {

// One game to play: the console, what is typed, how the player plays.
struct GameToRecord {
  const char* file;  // the corpus file's name after its "r<rules>-"
  int rows, cols;
  std::string name;  // typed at the name prompt
  int level;
  TimeOfDay start;
  GamePlayer::Style style;
  int pieces;  // then Escape; a game dropped to the table ends by itself long before
  std::map<int, std::vector<KeyStroke>> keys_before_piece;
  long key_gap_ms;  // 0: the memory console's clock, every key at once; else the
                    // terminal's clock (as the page's), a key every so many ms
  long seconds;     // on the terminal's clock: then Escape; 0 never
};

// The corpus: both layouts, random mode, levels from 0 to 9, games ended by
// themselves and with Escape, the terminal's clock rule and the memory console's.
inline std::vector<GameToRecord> corpus_games() {
  using Style = GamePlayer::Style;
  const KeyStroke f9{0, 0x43};
  const KeyStroke f10{0, 0x44};
  const KeyStroke pause{'p', 0x19};
  return {
      {"breed-nivo0-terminal-escape",
       25,
       80,
       "Ann",
       0,
       {10, 5, 0, 12},
       Style::best_place,
       40,
       {},
       120,
       90},
      {"breed-nivo3-willekeurig-escape",
       25,
       80,
       "Bob",
       3,
       {14, 0, 0, 0},
       Style::best_place,
       30,
       {{1, {f9}}, {4, {pause}}},
       0,
       0},
      {"smal-nivo7-tabel",
       25,
       40,
       "Cor",
       7,
       {18, 30, 15, 3},
       Style::drop_only,
       1 << 30,
       {{2, {f10}}},
       0,
       0},
      {"smal-nivo9-terminal-tabel",
       30,
       60,
       "Dirk",
       9,
       {23, 59, 58, 95},
       Style::best_place,
       1 << 30,
       {},
       80,
       40},
      {"groot-nivo5-willekeurig-tabel",
       50,
       132,
       "Eva",
       5,
       {7, 45, 30, 50},
       Style::drop_only,
       1 << 30,
       {{2, {f9}}},
       0,
       0},
  };
}
// A finished game's replay as the game made it.
struct RecordedGame {
  std::vector<std::uint8_t> file;  // empty when the game could not be kept
  bool by_itself = false;
  std::int32_t score = 0;
};

namespace recorded_games_detail {

// Keeps the first game only.
class FirstGame : public GameRecording {
 public:
  using GameRecording::GameRecording;
  RecordedGame game;
  bool kept = false;

 protected:
  void keep(const std::vector<std::uint8_t>& file, bool by_itself, std::int32_t score) override {
    if (kept) return;
    kept = true;
    game = RecordedGame{file, by_itself, score};
  }
};

}  // namespace recorded_games_detail

// Plays `g` from a fresh program and answers its replay.
inline RecordedGame record_game(const GameToRecord& g) {
  reset_all_modules();
  std::unique_ptr<GamePlayer> made;
  if (g.key_gap_ms > 0) {
    auto paced = std::make_unique<PacedPlayer>(g.rows, g.cols, g.key_gap_ms);
    paced->stop_after_ms = g.seconds * 1000;
    made = std::move(paced);
  } else {
    made = std::make_unique<GamePlayer>(g.rows, g.cols, g.cols >= 80);
  }
  GamePlayer& player = *made;
  player.set_time(g.start.hours, g.start.minutes, g.start.seconds, g.start.hundredths);
  // The name, the level, and a space for "Druk toets" before the first piece.
  const std::string answers = g.name + "\r" + static_cast<char>('0' + g.level) + "\r ";
  for (const char c : answers) player.add_char(static_cast<std::uint8_t>(c), 10);
  player.start_level = g.level;
  player.style = g.style;
  player.pieces_to_play = g.pieces;
  player.keys_before_piece = g.keys_before_piece;
  RecordingConsole recorder(player, g.key_gap_ms > 0 ? ClockRule::drawn : ClockRule::as_asked);
  recorded_games_detail::FirstGame recording(recorder);
  set_console_backend(&recorder);
  set_game_observer(&recording);
  game_main();
  set_game_observer(nullptr);
  set_console_backend(nullptr);
  return recording.game;
}

}  // namespace vornakel
