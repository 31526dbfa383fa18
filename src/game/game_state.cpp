/*
 * Holds the shared game state and resets it from a default-made value.
 */
#include "game/game_state.h"

namespace vornakel {

GameState game;

void reset_game_state() { game = GameState{}; }

}  // namespace vornakel
