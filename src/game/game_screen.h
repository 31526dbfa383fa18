#pragma once
// Everything the game itself draws: the frame of the well with the title and
// help lines, the status panel with level, score and the next piece, the random
// flag, and the well's cells, in the wide layout (80 columns or more) or the
// narrow one, chosen again at every call from the columns in use.

namespace vornakel {

// The credit field that closes each title line; exactly 22 and 8 characters.
inline constexpr char credit_wide[] = " (c) de Vornakelploeg ";
inline constexpr char credit_narrow[] = "(c)ploeg";
static_assert(sizeof credit_wide - 1 == 22 && sizeof credit_narrow - 1 == 8,
              "the credit fields fill the ends of the title lines exactly");

// Seeds the random generator from the time, clears the screen and draws walls,
// floor, title line and help line; the well's cells are left to draw_playfield.
void draw_frame();
// Draws the status box (level and score), the preview of next_kind and the random flag.
void draw_status();
// Draws "   RANDOM   " while random_mode is set, blanks otherwise.
void draw_random_flag();
// Redraws only the well cells whose colour differs from what was last drawn.
void draw_playfield();

}  // namespace vornakel
