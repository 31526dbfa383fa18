#pragma once
// How a game stands when its level has been accepted, in everything besides
// the console that decides how it goes on: what the player typed, the switches
// kept from game to game, the fall timer and the clock as the game before left
// them, the screen's size in use and its cursor. A replay keeps this and puts it
// back into a fresh program, which then plays on exactly as this one did.

#include <cstdint>

#include "input/fall_timer.h"
#include "screen/text_screen.h"

namespace vornakel {

struct GameStart {
  char player_name[22] = " ";     // as typed, the trailing blanks cut; at most 21 characters
  char level_text = '0';          // the level typed, a digit
  std::int32_t last_key = 0;      // the key that ended the level prompt
  std::int32_t random_mode = 0;   // random shapes may be dealt
  std::int32_t sound_on = 1;      // the game's own beeps sound
  bool pointer_plugged = false;   // the console's pointer plugged in (the player asked for it)
  std::int32_t rows_in_use = 25;  // the screen's size in use (SCHERM)
  std::int32_t cols_in_use = 80;
  FallTimer fall{};                          // the fall timer as the game before left it
  char clock_shown[12] = {};                 // the clock's text last written; empty when none
  CursorState cursor_state = CURSOR_HIDDEN;  // the text screen's cursor
  std::uint32_t current_attr = 7;
  std::int32_t cursor_pos = 0;
  std::int64_t room_seed = -1;  // a room's game: the seed of its deals; -1 the clock's
};

// The start of the game beginning now, as the modules hold it.
GameStart game_start_now();
// Puts `start` into the modules; the console has been opened (screen_open).
void put_game_start(const GameStart& start);

}  // namespace vornakel
