#pragma once
// The game's shared state: the values that the game loop, the playfield rules
// and the game screen read, changed only through the operations below. The
// well's place on screen, chosen once at start, is `layout()`
// (screen/screen_layout.h), which the score table reads too.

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

// The game's state as it stands; changed only through the operations below.
const GameState& game_state();
// The game state as at program start.
void reset_game_state();
// Sets the name typed: at most 255 characters of `name`, the rest zeroed.
void game_set_player_name(const char* name);
// Sets the level typed, a digit (or what the prompt was given to start with).
void game_set_level_text(char level);
// A new game at `level`: the current and the starting level `level`, the score 0.
void game_begin_at_level(std::int32_t level);
// Adds `points` to the score.
void game_add_score(std::int32_t points);
// The current level one up (the caller keeps it at 9 at most).
void game_raise_level();
// Records the last key or command read.
void game_set_last_key(std::int32_t key);
// A room's game deals from `seed` (0 to 2^32 - 1); -1: the clock's seed, as outside a room.
void game_set_room_seed(std::int64_t seed);
// Sets the random switch: random shapes may be dealt while `mode` is not 0.
void set_random_mode(std::int32_t mode);
// Turns the random switch over (F9).
void toggle_random_mode();

}  // namespace vornakel
