/*
 * Converts a game's start between the game's fixed-size text buffers and digit characters and the
 * plain strings and numbers a replay stores. Recording goes through replay_start_of, playback
 * through game_start_of. The two mirror each other, so a field added to one needs its counterpart
 * in the other.
 */
#include "app/replay_start.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vornakel {

namespace {

constexpr int seconds_per_day = 24 * 3600;

// The second of the day of a clock text "hh:mm:ss"; -1 for anything else.
int second_of_clock_text(const char* text) {
  int h = 0;
  int m = 0;
  int s = 0;
  char end = 0;
  // The trailing %c catches leftovers: "1:02:034" has eight characters but fills four fields, so
  // it gives -1.
  if (std::strlen(text) != 8 || std::sscanf(text, "%2d:%2d:%2d%c", &h, &m, &s, &end) != 3)
    return -1;
  if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59) return -1;
  return (h * 60 + m) * 60 + s;
}

}  // namespace

const char* replay_game_version() { return "1.1"; }

const char* replay_build() { return VORNAKEL_BUILD; }

ReplayGameStart replay_start_of(const GameStart& start) {
  ReplayGameStart out;
  // strnlen stops at replay_max_name, so a longer name is cut.
  out.name.assign(start.player_name, strnlen(start.player_name, replay_max_name));
  out.level = start.level_text >= '0' && start.level_text <= '9' ? start.level_text - '0' : 0;
  out.last_key = start.last_key;
  // Any nonzero mode is stored as true and comes back as 1.
  out.random_mode = start.random_mode != 0;
  out.sound_on = start.sound_on != 0;
  out.pointer_plugged = start.pointer_plugged;
  out.rows_in_use = start.rows_in_use;
  out.cols_in_use = start.cols_in_use;
  out.last_fall_tick = start.fall.last_fall_tick;
  out.fall_interval = start.fall.fall_interval;
  out.held_ticks = start.fall.held_ticks;
  out.clock_second = second_of_clock_text(start.clock_shown);
  out.cursor_state = start.cursor_state;
  out.current_attr = start.current_attr;
  out.cursor_pos = start.cursor_pos;
  out.room_seed = start.room_seed;
  return out;
}

GameStart game_start_of(const ReplayGameStart& start) {
  GameStart out;
  std::memset(out.player_name, 0, sizeof out.player_name);
  // Copies at most one byte less than the buffer, so the zeroed last byte still ends the name.
  std::memcpy(out.player_name, start.name.data(),
              std::min(start.name.size(), sizeof out.player_name - 1));
  // Gives a digit only for levels 0 to 9.
  out.level_text = static_cast<char>('0' + start.level);
  out.last_key = start.last_key;
  out.random_mode = start.random_mode ? 1 : 0;
  out.sound_on = start.sound_on ? 1 : 0;
  out.pointer_plugged = start.pointer_plugged;
  out.rows_in_use = start.rows_in_use;
  out.cols_in_use = start.cols_in_use;
  out.fall = FallTimer{start.last_fall_tick, start.fall_interval, start.held_ticks};
  // A second outside the day, such as the -1 for unreadable clock text, leaves clock_shown as
  // GameStart initialised it.
  if (start.clock_second >= 0 && start.clock_second < seconds_per_day) {
    char text[32];
    // 45296 becomes 12:34:56.
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", start.clock_second / 3600,
                  start.clock_second / 60 % 60, start.clock_second % 60);
    std::memcpy(out.clock_shown, text, 9);  // "hh:mm:ss" and its end
  }
  out.cursor_state = start.cursor_state;
  out.current_attr = start.current_attr;
  out.cursor_pos = start.cursor_pos;
  out.room_seed = start.room_seed;
  return out;
}

}  // namespace vornakel
