/*
 * Carries the state a game starts from between the modules that hold it and a single GameStart.
 * game_start_now reads it out and put_game_start hands it back through the modules' setters, field
 * for field in the same order, so a new field needs a line in both.
 */
#include "game/game_start.h"

#include <cstring>

#include "game/game_state.h"
#include "input/beeper.h"
#include "input/clock_display.h"
#include "input/pointer.h"

namespace vornakel {

namespace {

// Copies the text `from` into `to` of `size` bytes, cut to fit and zero-ended.
void copy_text(char* to, std::size_t size, const char* from) {
  // One byte is kept for the closing zero: a name of 30 characters keeps its first 21 in the 22
  // bytes of player_name.
  const std::size_t n = strnlen(from, size - 1);
  std::memcpy(to, from, n);
  std::memset(to + n, 0, size - n);
}

}  // namespace

GameStart game_start_now() {
  GameStart start;
  copy_text(start.player_name, sizeof start.player_name, game_state().player_name);
  start.level_text = game_state().level_text[0];
  start.last_key = game_state().last_key;
  start.random_mode = game_state().random_mode;
  start.sound_on = beeper().sound_on;
  // Kept as a yes or no, since an address means nothing in another run; put_game_start turns it
  // back into the device or nullptr.
  start.pointer_plugged = pointer().pointer_device == &console_pointer();
  start.rows_in_use = text_screen_state().rows_in_use;
  start.cols_in_use = text_screen_state().cols_in_use;
  start.fall = fall_timer();
  std::memcpy(start.clock_shown, clock_display().clock_shown, sizeof start.clock_shown);
  start.cursor_state = text_screen_state().cursor_state;
  start.current_attr = text_screen_state().current_attr;
  start.cursor_pos = text_screen_state().cursor_pos;
  start.room_seed = game_state().room_seed;
  return start;
}

void put_game_start(const GameStart& start) {
  game_set_player_name(start.player_name);
  game_set_level_text(start.level_text);
  game_set_last_key(start.last_key);
  set_random_mode(start.random_mode);
  set_sound_on(start.sound_on);
  set_pointer_device(start.pointer_plugged ? &console_pointer() : nullptr);
  set_size_in_use(start.rows_in_use, start.cols_in_use);
  put_fall_timer(start.fall);
  set_clock_shown(start.clock_shown);
  record_cursor_state(start.cursor_state);
  set_attr(start.current_attr);
  set_tracked_cursor_pos(start.cursor_pos);
  game_set_room_seed(start.room_seed);
}

}  // namespace vornakel
