#pragma once
// The whole life of the program: the console opened, the layout chosen once,
// one game after another (name and level prompts, the start pause, the falling
// pieces, the score table) until the player presses Escape, and the console
// given back as it was found.

namespace vornakel {

// Plays games on the console in use until Escape; returns with the screen
// cleared, the pointer layer closed and the console restored. A window too
// small for the game is waited on first (see window_room.h). The first level
// prompt offers `first_level` (a digit), as each later one offers the level typed before.
void game_main(char first_level = '0');

}  // namespace vornakel
