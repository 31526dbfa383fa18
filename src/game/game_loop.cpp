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
  // Edited in a copy that the game's state takes when the name is done.
  char name[sizeof GameState::player_name];
  std::memcpy(name, game_state().player_name, sizeof name);
  do {
    game_set_last_key(
        edit_line(at.row, at.col + prompt_text_width, name_field_width, prompt_attr, name));
  } while (game_state().last_key != key_escape && name[0] == ' ');
  std::size_t end = std::strlen(name);
  if (end != 0) {
    --end;
    while (end > 0 && name[end] == ' ') --end;
    name[end + 1] = '\0';
  }
  game_set_player_name(name);
}

// Asks for the starting level until it is a digit or the player presses Escape.
void ask_level(const PromptPlace& at) {
  put_text_at(at.row + 1, at.col, prompt_attr, "Speelnivo 0..9 > ");
  char level[sizeof GameState::level_text];
  std::memcpy(level, game_state().level_text, sizeof level);
  do {
    game_set_last_key(
        edit_line(at.row + 1, at.col + prompt_text_width, level_field_width, prompt_attr, level));
  } while (game_state().last_key != key_escape && !is_digit(level[0]));
  game_set_level_text(level[0]);
}

// The "Druk toets" pause on a saved screen; the key only starts the game.
void wait_for_start() {
  screen_push();
  put_text_at(layout().well_top, layout().well_left, pause_attr, "Druk toets");
  flush_commands();
  game_set_last_key(wait_command());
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
    game_set_last_key(key_escape);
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
      toggle_random_mode();
      draw_random_flag();
      break;
    case 'P':
    case 'p':
      pause_game();
      break;
    case key_f10:
      toggle_sound();
      break;
    case key_left:
      pointer_piece_moved(-1, move_piece(move_left) != 0);
      break;
    case key_right:
      pointer_piece_moved(1, move_piece(move_right) != 0);
      break;
    case key_down:
      // A drop earns the starting level however far the piece falls, also none.
      while (move_piece(move_down) != 0) {
      }
      game_add_score(game_state().start_level);
      dropped = true;
      break;
    default:
      break;  // nothing waiting, Escape (every loop ends on it), or no game key
  }
}

// One piece from its placement at the top until it rests (or Escape).
void play_piece() {
  pointer_set_column((layout().well_left + layout().well_right) / 2 + 2);
  pointer_place(layout().well_top, pointer().pointer_column);
  // The piece moves one row down as soon as it is placed, before any key is read.
  while (game_state().last_key != key_escape && move_piece(move_down) != 0) {
    fall_due();  // starts a new interval when the last one has run out
    bool dropped = false;
    while (fall_due() == 0 && !dropped && game_state().last_key != key_escape) {
      if (!wait_for_room_in_play()) {
        game_set_last_key(key_escape);
        break;
      }
      game_set_last_key(read_command());
      act_on_command(game_state().last_key, dropped);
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
  const char typed = game_state().level_text[0];
  game_begin_at_level(is_digit(typed) ? typed - '0' : 0);
  // A fresh frame removes the prompts; the well is empty at every game's start.
  draw_frame();
  // A room's game deals from the room's seed; its start pause came before it began.
  if (game_state().room_seed >= 0) random_seed(static_cast<std::uint32_t>(game_state().room_seed));
  init_pieces();
  clear_playfield();
  if (game_state().last_key != key_escape && game_state().room_seed < 0) wait_for_start();
  // The first piece is dealt also after Escape, as every piece loop ends with a deal.
  next_piece();
  while (game_state().last_key != key_escape && move_piece(move_place) != 0) play_piece();
  return game_state().last_key != key_escape;
}

// The start pause of a room's game, then the wait for the room's start, which
// gives the game its level and its seed; Escape at either ends the program.
void join_room() {
  draw_frame();
  hooks.room->enter(game_state().level_text[0]);
  wait_for_start();
  if (game_state().last_key == key_escape) return;
  std::uint32_t seed = 0;
  char level_text = game_state().level_text[0];
  const bool started = hooks.room->gather(level_text, seed);
  game_set_level_text(level_text);  // the room's level, the first player's
  if (!started) {
    game_set_last_key(key_escape);
    return;
  }
  game_set_room_seed(seed);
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
  if (game_state().last_key != key_escape) ask_level(at);
  game_set_room_seed(-1);
  if (game_state().last_key != key_escape && hooks.room != nullptr) join_room();
  const bool over = game_state().last_key != key_escape ? play_observed() : play_from_level();
  if (over) {
    // The new piece could not be placed: the game is over.
    // The table upper-cases the name it enters; the next prompt shows it so.
    char name[sizeof GameState::player_name];
    std::memcpy(name, game_state().player_name, sizeof name);
    show_score_table(name, game_state().score);
    game_set_player_name(name);
    if (score_table_fault() == ScoreFault::escaped) {
      game_set_last_key(key_escape);  // pressed while the table waited for another game's save
    } else {
      pause_after_table();
      flush_commands();
      game_set_last_key(wait_command());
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
  pointer_set_area(layout().well_top, layout().well_left, layout().well_bottom,
                   layout().well_right);
}

}  // namespace

void game_main(char first_level) {
  start_tick_clock();
  // A window too small for even the narrow layout: the game waits for room.
  if (!wait_for_room_at_start()) return;
  screen_open();
  open_play();
  game_set_last_key(0);
  game_set_player_name(" ");
  game_set_level_text(first_level >= '0' && first_level <= '9' ? first_level : '0');
  while (game_state().last_key != key_escape) play_game();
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
