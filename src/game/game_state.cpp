/*
 * Holds the one GameState in a variable private to this file. Readers get a const reference to it,
 * so they see later changes at once but make their own through the setters.
 */
#include "game/game_state.h"

#include <cstring>

namespace vornakel {

namespace {

GameState game;

}  // namespace

const GameState& game_state() { return game; }

void reset_game_state() { game = GameState{}; }

void game_set_player_name(const char* name) {
  const std::size_t n = strnlen(name, sizeof game.player_name - 1);
  std::memcpy(game.player_name, name, n);
  // The tail is zeroed because operator== compares the whole array, old leftovers included.
  std::memset(game.player_name + n, 0, sizeof game.player_name - n);
}

void game_set_level_text(char level) {
  game.level_text[0] = level;
  game.level_text[1] = '\0';
}

void game_begin_at_level(std::int32_t level) {
  game.level = level;
  game.start_level = level;
  // next_piece recognises a new game by a score below that of its last deal.
  game.score = 0;
}

void game_add_score(std::int32_t points) { game.score += points; }

void game_raise_level() { ++game.level; }

void game_set_last_key(std::int32_t key) { game.last_key = key; }

void game_set_room_seed(std::int64_t seed) { game.room_seed = seed; }

void set_random_mode(std::int32_t mode) { game.random_mode = mode; }

void toggle_random_mode() { game.random_mode = game.random_mode != 0 ? 0 : 1; }

}  // namespace vornakel
