#pragma once
// The two screen layouts, written down once: the wide one for 80 columns or
// more and the narrow one made for 40, with the place of every element the game
// screen, the game loop and the score table draw, and the well's place chosen
// once at start. Plain data apart from the one chosen layout.
//
// The wide layout at 80 x 25 (rows and columns from 0; W wall, # well cells,
// S status box, v preview heading, p preview area, R random flag, P prompts):
//
//             1111111111222222222233333333334444444444555555555566666666667777777777
//   01234567890123456789012345678901234567890123456789012345678901234567890123456789
//  0  VORNAKEL 1.1       hh:mm:ss    <player_name_______>      <credit_____________>
//  1
//  2                           W####################W
//  ..                          W####################W
// 10 SSSSSSSSSSSSS   PPPPPPPPPPPPPPPPP<name_______________>         vvvvvvvvvvvv
// 11 S Nivo  s / l   Speelnivo 0..9 > L                             pppppppppppp
// 12 S             S               W####################W            pp  pp  pp
// 13 S Score nnnnn S               W####################W            pp  pp  pp
// 14 SSSSSSSSSSSSS                 W####################W            pp  pp  pp
// 15 SSSSSSSSSSSSS                 W####################W         pppppppppppp
// 16                               W####################W         RRRRRRRRRRRR
// 17                               W####################W         RRR RANDOM R
// 18                               W####################W         RRRRRRRRRRRR
//  ..
// 21                           W####################W
// 22                           WWWWWWWWWWWWWWWWWWWWWW
// 24   Toets : cursor <- ->, v=drop, RETURN=roteer, ... (the help line, last row)
//
// The well: rows 2 to 21, columns 28 to 47, two columns a cell; walls in columns
// 27 and 48, the floor in row 22. The prompts at row 10 and 11, column 11 (the
// field after the 17 characters of the prompt text); "Druk toets" and the score
// table's lines from row 2, column 28 down.
//
// The narrow layout at 40 x 25:
//
//             111111111122222222223333333333
//   0123456789012345678901234567890123456789
//  0 VORNAKEL <player_name__>hh:mm:ss<credit>
//  1               W##########W
//  ..
//  5 SSSSSSSSSSSSS W##########Wvvvvvvvvvvvv
//  6 PPPPPPPPPPPPPPPPP<name_______________>
//  7 Speelnivo 0..9 > L        ppp pppp
//  8 S Score nnnnn SW##########W    ppp
//  9 SSSSSSSSSSSSS W##########W    ppp
// 10 SSSSSSSSSSSSS W##########WRRRRRRRRRRRR
//  ..
// 14               W##########W
// 15               WWWWWWWWWWWW
// 24  <-v-> Esc Enter=rot. F9=random F10=beep (the help line, last row)
//
// The well: rows 1 to 14, columns 15 to 24, one column a cell; walls in columns
// 14 and 25, the floor in row 15. The status box in rows 5 to 10 (level in 6,
// score in 8), the preview heading in row 5 from column 26, the preview cells from
// row 7, column 30, the random flag over the preview area's last row (10). The
// prompts at rows 6 and 7 from column 1; the score table from row 1, column 1.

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

// The places of the other elements, which do not depend on the well's values.
struct LayoutPlaces {
  std::int32_t title_row;  // the title line
  std::int32_t clock_row;  // the clock, in the title's blanks
  std::int32_t clock_col;
  std::int32_t prompt_row;  // the name prompt; the level prompt one row below
  std::int32_t prompt_col;
  std::int32_t status_col;          // the status box's column; its rows from status_top
  std::int32_t status_top;          // also the row of the preview heading
  std::int32_t preview_col;         // the preview heading's and the preview area's column
  std::int32_t preview_cells_top;   // screen row of the preview's box row 0
  std::int32_t preview_cells_left;  // screen column of the preview's box column 0
  std::int32_t cell_width;          // columns per cell, in the well and in the preview
  std::int32_t flag_row;            // the random flag's text
  std::int32_t flag_col;
  std::int32_t flag_blank_rows;  // blank rows drawn above and below the flag's text
  std::int32_t table_col;        // the score table's column; its rows from well_top
};

constexpr LayoutPlaces wide_places{0, 0, 21, 10, 11, 1, 10, 67, 12, 70, 2, 17, 67, 1, 28};
constexpr LayoutPlaces narrow_places{0, 0, 21, 6, 1, 1, 5, 26, 7, 30, 1, 10, 26, 0, 1};

// True for the wide layout: 80 columns or more in use.
bool layout_is_wide(std::int32_t cols_in_use);
// The places of the layout that `cols_in_use` columns get.
const LayoutPlaces& layout_places(std::int32_t cols_in_use);
// Sets `layout` to the wide layout's well (80 columns or more in use) or the narrow one's.
void choose_layout(std::int32_t cols_in_use);
// The layout as at program start: the wide well's values.
void reset_layout();

}  // namespace vornakel
