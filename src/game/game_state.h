#pragma once
// The game's shared state: the values that the game loop, the playfield rules
// and the game screen read and write. The well's place on screen, chosen once
// at start, is `layout` (screen/screen_layout.h), which the score table reads too.

#include <cstdint>

#include "screen/screen_layout.h"

namespace vornakel {

// The game state.
struct GameState {
  char player_name[256] = " ";   // the name typed
  char level_text[2] = "0";      // the level typed
  std::int32_t start_level = 0;  // the level the game started at, 0 to 9
  std::int32_t level = 0;        // the current level, up to 9
  std::int32_t score = 0;        // the current game's score
  std::int32_t last_key = 0;     // the last key or command read; 27 ends every loop
  std::int32_t random_mode = 0;  // while set, random shapes may be dealt; F9 toggles it
  std::int64_t room_seed = -1;   // a room's game: the seed of its deals; -1 the clock's
  bool operator==(const GameState&) const = default;
};

extern GameState game;
// The game state as at program start.
void reset_game_state();

}  // namespace vornakel
