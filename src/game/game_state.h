#pragma once
// The game's shared state: the screen layout chosen once at start, and the
// values that the game loop, the playfield rules, the game screen and the score
// table read and write.

#include <cstdint>

namespace vornakel {

// The playfield's place on screen, set once at start from the width in use.
struct ScreenLayout {
  std::int32_t well_rows = 20;    // playfield height in cells (narrow 14)
  std::int32_t well_cols = 10;    // playfield width in cells
  std::int32_t well_top = 2;      // screen row of playfield row 0 (narrow 1)
  std::int32_t well_bottom = 22;  // screen row of the floor (narrow 15)
  std::int32_t well_left = 28;    // screen column of playfield column 0 (narrow 15)
  std::int32_t well_right = 48;   // screen column of the right wall (narrow 25)
};

extern ScreenLayout layout;

// The game state.
extern char player_name[256];     // the name typed; " " at start
extern char level_text[2];        // the level typed; "0" at start
extern std::int32_t start_level;  // the level the game started at, 0 to 9
extern std::int32_t level;        // the current level, up to 9
extern std::int32_t score;        // the current game's score
extern std::int32_t last_key;     // the last key or command read; 27 ends every loop
extern std::int32_t random_mode;  // while set, random shapes may be dealt; F9 toggles it

// Sets the wide layout (80 columns or more in use) or the narrow one.
void choose_layout(std::int32_t cols_in_use);

}  // namespace vornakel
