#include "game/game_loop.h"

#include <cstring>

#include "game/game_screen.h"
#include "game/game_state.h"
#include "game/pieces.h"
#include "game/window_room.h"
#include "input/beeper.h"
#include "input/clock_display.h"
#include "input/fall_timer.h"
#include "input/keyboard.h"
#include "input/pointer.h"
#include "scores/score_screen.h"
#include "scores/score_table.h"
#include "screen/screen_stack.h"
#include "screen/text_screen.h"
#include "textui/line_editor.h"

namespace vornakel {

namespace {

constexpr std::uint32_t prompt_attr = 0x1F;
constexpr std::uint32_t pause_attr = 0x0F;  // "Druk toets" and the pause marker, as the flag
constexpr char pause_marker[] = " PAUZE ";
constexpr int pause_marker_width = sizeof pause_marker - 1;
constexpr std::int32_t name_field_width = 21;
constexpr std::int32_t level_field_width = 1;
constexpr std::int32_t prompt_text_width = 17;  // the field starts after the prompt text

// Who is told of the games.
struct GameHooks {
  GameObserver* observer = nullptr;
  GameRoom* room = nullptr;
};

GameHooks hooks;

// Where the name prompt stands; the level prompt is one row below it.
struct PromptPlace {
  std::int32_t row;
  std::int32_t col;
};

PromptPlace prompt_place() {
  const LayoutPlaces& places = layout_places(screen_cols());
  return {places.prompt_row, places.prompt_col};
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Asks for the name until it begins with something other than a blank or the
// player presses Escape, then cuts the trailing blanks (never the first character).
void ask_name(const PromptPlace& at) {
  put_text_at(at.row, at.col, prompt_attr, "Wat is uw naam > ");
  do {
    game.last_key = edit_line(at.row, at.col + prompt_text_width, name_field_width, prompt_attr,
                              game.player_name);
  } while (game.last_key != key_escape && game.player_name[0] == ' ');
  std::size_t end = std::strlen(game.player_name);
  if (end == 0) return;
  --end;
  while (end > 0 && game.player_name[end] == ' ') --end;
  game.player_name[end + 1] = '\0';
}

// Asks for the starting level until it is a digit or the player presses Escape.
void ask_level(const PromptPlace& at) {
  put_text_at(at.row + 1, at.col, prompt_attr, "Speelnivo 0..9 > ");
  do {
    game.last_key = edit_line(at.row + 1, at.col + prompt_text_width, level_field_width,
                              prompt_attr, game.level_text);
  } while (game.last_key != key_escape && !is_digit(game.level_text[0]));
}

// The "Druk toets" pause on a saved screen; the key only starts the game.
void wait_for_start() {
  screen_push();
  put_text_at(layout.well_top, layout.well_left, pause_attr, "Druk toets");
  flush_commands();
  game.last_key = wait_command();
  screen_pop();
}

// Holds the game until a key comes: the fall timer stopped, the clock going on,
// the well as it is, the marker below the random flag. Any key but Escape goes on
// with the game, the marker gone and the piece where it was; Escape ends the
// program, as everywhere.
void pause_game() {
  const LayoutPlaces& at = layout_places(screen_cols());
  std::uint8_t under[2 * pause_marker_width];
  const std::int32_t saved = read_cells_at(at.pause_row, at.pause_col, under, sizeof under);
  put_text_at(at.pause_row, at.pause_col, pause_attr, pause_marker);
  hold_fall_timer();
  if (wait_key() == key_escape) {
    game.last_key = key_escape;
    return;
  }
  write_cells_at(at.pause_row, at.pause_col, under, saved);
  resume_fall_timer();
}

// Acts on one command of the key loop; sets `dropped` when the piece was dropped.
void act_on_command(KeyCode command, bool& dropped) {
  switch (command) {
    case key_enter:
      move_piece(move_rotate);
      break;
    case key_f9:
      game.random_mode = game.random_mode != 0 ? 0 : 1;
      draw_random_flag();
      break;
    case 'P':
    case 'p':
      pause_game();
      break;
    case key_f10:
      beeper.sound_on = beeper.sound_on != 0 ? 0 : 1;
      break;
    case key_left:
      move_piece(move_left);
      break;
    case key_right:
      move_piece(move_right);
      break;
    case key_down:
      // A drop earns the starting level however far the piece falls, also none.
      while (move_piece(move_down) != 0) {
      }
      game.score += game.start_level;
      dropped = true;
      break;
    default:
      break;  // nothing waiting, Escape (every loop ends on it), or no game key
  }
}

// One piece from its placement at the top until it rests (or Escape).
void play_piece() {
  pointer.pointer_column = (layout.well_left + layout.well_right) / 2 + 2;
  pointer_place(layout.well_top, pointer.pointer_column);
  // The piece moves one row down as soon as it is placed, before any key is read.
  while (game.last_key != key_escape && move_piece(move_down) != 0) {
    fall_due();  // starts a new interval when the last one has run out
    bool dropped = false;
    while (fall_due() == 0 && !dropped && game.last_key != key_escape) {
      if (!wait_for_room_in_play()) {
        game.last_key = key_escape;
        break;
      }
      game.last_key = read_command();
      act_on_command(game.last_key, dropped);
    }
  }
  remove_full_rows();
  flush_commands();  // keys typed while the piece fell are discarded
  next_piece();
}

// Waits until the fall timer has come due twice (one to two fall intervals),
// sleeping between its checks, so that the table stays on screen a moment
// before a key may start the next game. The keyboard is not read here.
void pause_after_table() {
  for (int due = 0; due < 2; ++due)
    while (fall_due() == 0) sleep_ms(1);
}

// From the level accepted to the game's end: a fresh frame, the start pause
// and the pieces. Answers true when the game is over (a new piece could not be
// placed), false on Escape; after Escape at a prompt one piece is dealt all the same.
bool play_from_level() {
  game.level = is_digit(game.level_text[0]) ? game.level_text[0] - '0' : 0;
  game.start_level = game.level;
  game.score = 0;
  // A fresh frame removes the prompts; the well is empty at every game's start.
  draw_frame();
  // A room's game deals from the room's seed; its start pause came before it began.
  if (game.room_seed >= 0) random_seed(static_cast<std::uint32_t>(game.room_seed));
  init_pieces();
  clear_playfield();
  if (game.last_key != key_escape && game.room_seed < 0) wait_for_start();
  // The first piece is dealt also after Escape, as every piece loop ends with a deal.
  next_piece();
  while (game.last_key != key_escape && move_piece(move_place) != 0) play_piece();
  return game.last_key != key_escape;
}

// The start pause of a room's game, then the wait for the room's start, which
// gives the game its level and its seed; Escape at either ends the program.
void join_room() {
  draw_frame();
  hooks.room->enter(game.level_text[0]);
  wait_for_start();
  if (game.last_key == key_escape) return;
  std::uint32_t seed = 0;
  if (!hooks.room->gather(game.level_text[0], seed)) {
    game.last_key = key_escape;
    return;
  }
  game.room_seed = seed;
}

// The game played from its level on, with the observer told.
bool play_observed() {
  if (hooks.observer != nullptr) hooks.observer->game_starts();
  const bool over = play_from_level();
  if (hooks.observer != nullptr) hooks.observer->game_ends(over);
  return over;
}

void play_game() {
  draw_frame();
  const PromptPlace at = prompt_place();
  ask_name(at);
  if (game.last_key != key_escape) ask_level(at);
  game.room_seed = -1;
  if (game.last_key != key_escape && hooks.room != nullptr) join_room();
  const bool over = game.last_key != key_escape ? play_observed() : play_from_level();
  if (over) {
    // The new piece could not be placed: the game is over.
    show_score_table(game.player_name, game.score);
    if (score_table_fault() == ScoreFault::escaped) {
      game.last_key = key_escape;  // pressed while the table waited for another game's save
    } else {
      pause_after_table();
      flush_commands();
      game.last_key = wait_command();
    }
  }
  clear_screen(0x07);
}

// The clock, the layout and the pointer, once the screen is open.
void open_play() {
  const LayoutPlaces& places = layout_places(screen_cols());
  start_clock_display(places.clock_row, places.clock_col);
  choose_layout(screen_cols());
  pointer_open();
  pointer_set_area(layout.well_top, layout.well_left, layout.well_bottom, layout.well_right);
}

}  // namespace

void game_main(char first_level) {
  start_tick_clock();
  // A window too small for even the narrow layout: the game waits for room.
  if (!wait_for_room_at_start()) return;
  screen_open();
  open_play();
  game.last_key = 0;
  std::strcpy(game.player_name, " ");
  game.level_text[0] = first_level >= '0' && first_level <= '9' ? first_level : '0';
  game.level_text[1] = '\0';
  while (game.last_key != key_escape) play_game();
  pointer_close();
  screen_close();
}

void set_game_observer(GameObserver* observer) { hooks.observer = observer; }

void set_game_room(GameRoom* room) { hooks.room = room; }

GameObserver* game_observer() { return hooks.observer; }

void reset_game_loop() { hooks = GameHooks{}; }

bool replay_game(const GameStart& start) {
  start_tick_clock();
  screen_open();
  put_game_start(start);
  open_play();
  const bool over = play_observed();
  pointer_close();
  screen_close();
  return over;
}

}  // namespace vornakel
