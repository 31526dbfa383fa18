#pragma once
// The two screen layouts, written down once: the wide one for 80 columns or
// more and the narrow one made for 40, with the place of every element that the
// game screen, the game loop and the score table draw, and the well's place,
// chosen once at start.
//
// Rows and columns count from 0. In the pictures: n the player's name, c the
// credit, W walls and floor (blue blocks), # the well's cells, S the status box
// (level s / l, score n), p the preview area under its heading, x the preview's
// 3 x 3 cells, R the random flag's rows, h the help line (the last row in use).
//
// The wide layout (80 columns or more; shown at 80 x 25):
//
//             1111111111222222222233333333334444444444555555555566666666667777777777
//   01234567890123456789012345678901234567890123456789012345678901234567890123456789
//  0  VORNAKEL 1.1       hh:mm:ss   nnnnnnnnnnnnnnnnnnnn      cccccccccccccccccccccc
//  1
//  2                           W####################W
//  ..
// 10 SSSSSSSSSSSSS             W####################W                    volgende
// 11  Nivo  s / l              W####################W                  pppppppppppp
// 12 SSSSSSSSSSSSS             W####################W                  pppxxxxxxppp
// 13  Score nnnnn              W####################W                  pppxxxxxxppp
// 14 SSSSSSSSSSSSS             W####################W                  pppxxxxxxppp
// 15 SSSSSSSSSSSSS             W####################W                  pppppppppppp
// 16                           W####################W                  RRRRRRRRRRRR
// 17                           W####################W                  RRR RANDOM R
// 18                           W####################W                  RRRRRRRRRRRR
//  ..
// 21                           W####################W
// 22                           WWWWWWWWWWWWWWWWWWWWWW
// 23
// 24hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh
//
// The well's cells are two columns wide. The prompts stand at rows 10 and 11 from
// column 11 (before the status box is drawn); "Druk toets" and the score table's
// lines from row 2, column 28 (well_top, well_left) down.
//
// The narrow layout (fewer than 80 columns; made for 40 x 25):
//
//             111111111122222222223333333333
//   0123456789012345678901234567890123456789
//  0 VORNAKEL nnnnnnnnnnnhh:mm:ss   cccccccc
//  1              W##########W
//  ..
//  5 SSSSSSSSSSSSSW##########W  volgende
//  6  Nivo  s / l W##########Wpppppppppppp
//  7 SSSSSSSSSSSSSW##########Wppppxxxppppp
//  8  Score nnnnn W##########Wppppxxxppppp
//  9 SSSSSSSSSSSSSW##########Wppppxxxppppp
// 10 SSSSSSSSSSSSSW##########WRRR RANDOM R
//  ..
// 14              W##########W
// 15              WWWWWWWWWWWW
//  ..
// 24hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh
//
// The well's cells are one column wide; the random flag takes the preview area's
// last row. The prompts stand at rows 6 and 7 from column 1; "Druk toets" at row 1,
// column 15; the score table's lines from row 1, column 1 down.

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
  bool operator==(const ScreenLayout&) const = default;
};

// The well's place as chosen; changed only by choose_layout and reset_layout.
const ScreenLayout& layout();

// The places of the other elements, which do not depend on the well's values.
struct LayoutPlaces {
  std::int32_t title_row;           // the title line, from column 0
  std::int32_t clock_row;           // the clock, in the title's blanks
  std::int32_t clock_col;           // its first column
  std::int32_t prompt_row;          // the name prompt; the level prompt one row below
  std::int32_t prompt_col;          // the prompts' first column
  std::int32_t status_col;          // the status box's first column
  std::int32_t status_top;          // the status box's first row, and the preview heading's
  std::int32_t preview_col;         // the preview heading's and the preview area's column
  std::int32_t preview_cells_top;   // screen row of the preview's box row 0
  std::int32_t preview_cells_left;  // screen column of the preview's box column 0
  std::int32_t cell_width;          // columns per cell, in the well and in the preview
  std::int32_t flag_row;            // the row of the random flag's text
  std::int32_t flag_col;            // the random flag's first column
  std::int32_t flag_blank_rows;     // blank rows drawn above and below the flag's text
  std::int32_t pause_row;           // the pause marker: below the flag's text, in its columns
  std::int32_t pause_col;
  std::int32_t table_col;  // the score table's column; its rows from well_top
};

constexpr LayoutPlaces wide_places{
    .title_row = 0,
    .clock_row = 0,
    .clock_col = 21,
    .prompt_row = 10,
    .prompt_col = 11,
    .status_col = 1,
    .status_top = 10,
    .preview_col = 67,
    .preview_cells_top = 12,
    .preview_cells_left = 70,
    .cell_width = 2,
    .flag_row = 17,
    .flag_col = 67,
    .flag_blank_rows = 1,
    .pause_row = 18,
    .pause_col = 69,
    .table_col = 28,
};

constexpr LayoutPlaces narrow_places{
    .title_row = 0,
    .clock_row = 0,
    .clock_col = 21,
    .prompt_row = 6,
    .prompt_col = 1,
    .status_col = 1,
    .status_top = 5,
    .preview_col = 26,
    .preview_cells_top = 7,
    .preview_cells_left = 30,
    .cell_width = 1,
    .flag_row = 10,
    .flag_col = 26,
    .flag_blank_rows = 0,
    .pause_row = 11,
    .pause_col = 28,
    .table_col = 1,
};

// The narrow layout's well.
constexpr std::int32_t narrow_well_top = 1;
constexpr std::int32_t narrow_well_rows = 14;

// The smallest window the game can be played in: the narrow layout's 40
// columns, and its rows down to the floor (row 15), the score table's note
// below it and the help line under that.
constexpr std::int32_t min_window_cols = 40;
constexpr std::int32_t min_window_rows = narrow_well_top + narrow_well_rows + 1 + 2;
static_assert(min_window_rows == 18);

// True for the wide layout: 80 columns or more in use.
bool layout_is_wide(std::int32_t cols_in_use);
// The places of the layout that `cols_in_use` columns get.
const LayoutPlaces& layout_places(std::int32_t cols_in_use);
// Sets the layout to the wide layout's well (80 columns or more in use) or the narrow one's.
void choose_layout(std::int32_t cols_in_use);
// The layout as at program start: the wide well's values.
void reset_layout();

}  // namespace vornakel
