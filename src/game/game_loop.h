#pragma once
// The whole life of the program: the console opened, the layout chosen once,
// one game after another (name and level prompts, the start pause, the falling
// pieces, the score table) until the player presses Escape, and the console
// given back as it was found.

#include <cstdint>

#include "game/game_start.h"

namespace vornakel {

// Told of every game that starts, for recording it.
class GameObserver {
 public:
  virtual ~GameObserver() = default;
  // The level has been accepted; nothing of the game has been played yet.
  virtual void game_starts() = 0;
  // The game has ended: by itself (its last piece could not be placed; the
  // score table comes next) or with Escape.
  virtual void game_ends(bool by_itself) = 0;
};

// A room of several players, that each game of this program joins: its games
// start together, all with the same pieces.
class GameRoom {
 public:
  virtual ~GameRoom() = default;
  // The player has typed a name and a level: joins the room, before the start pause.
  virtual void enter(char level_text) = 0;
  // The player has pressed a key at "Druk toets": waits, on the screen as it
  // stands, until the room starts the game, and gives its level (a digit) and
  // the seed of its deals. Answers false when the player pressed Escape instead.
  virtual bool gather(char& level_text, std::uint32_t& seed) = 0;
};

// Makes every game from now on a game of `room` (nullptr: of none).
void set_game_room(GameRoom* room);

// Tells `observer` (nullptr: nobody) of the games from now on.
void set_game_observer(GameObserver* observer);
// Who is told now.
GameObserver* game_observer();
// Nobody told, as at program start.
void reset_game_loop();

// Plays games on the console in use until Escape; returns with the screen
// cleared, the pointer layer closed and the console restored. A window too
// small for the game is waited on first (see window_room.h). The first level
// prompt offers `first_level` (a digit), as each later one offers the level typed before.
void game_main(char first_level = '0');

// Plays one game again from `start`: the console opened as game_main opens it,
// the game from its level on to its end, without prompts and without the score
// table, the observer told, the console given back. Answers true when the game
// ended by itself.
bool replay_game(const GameStart& start);

}  // namespace vornakel
