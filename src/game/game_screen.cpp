/*
 * Paints the game from the game state, the piece state and the layout, and keeps no variables of
 * its own between calls. draw_frame clears the screen and sets up what surrounds the well;
 * draw_status and draw_playfield then work on top of that. The well is painted by difference:
 * well_cells holds the colours wanted and shown_cells those last painted, and a cell is sent out
 * when the two differ.
 */
#include "game/game_screen.h"

#include <cstdio>
#include <cstring>

#include "game/game_state.h"
#include "game/pieces.h"
#include "input/fall_timer.h"
#include "input/pointer.h"
#include "screen/text_screen.h"

namespace vornakel {

namespace {

constexpr int block_char = 219;  // the full block of the console's code page
constexpr std::uint32_t title_attr = 0x1F;
constexpr std::uint32_t wall_attr = 0x01;
constexpr std::uint32_t status_attr = 0x4B;
constexpr std::uint32_t heading_attr = 0x07;
constexpr std::uint32_t preview_attr = 0x00;
constexpr std::uint32_t flag_attr = 0x0F;
constexpr std::int32_t seed_modulus = 32113;

// Character codes 27, 26 and 25 are the console's left, right and down arrows.
constexpr char keyboard_help_wide[] =
    "  Toets : cursor \x1b \x1a, \x19=drop, RETURN=roteer,  ESC=einde,  F9=random,  F10=beep  ";
constexpr char pointer_help_wide[] =
    "  Muis  : \x1b \x1a, Muis-L/\x19=drop, Muis-R/RET=roteer, ESC=eind, F9=random, F10=beep  ";
// The mouse asked for where it would cost a key (GNU screen): said where it
// would stand, with the keys.
constexpr char withheld_help_wide[] =
    "  Muis  : uit in screen, \x1b \x1a, \x19=drop, RET=roteer, ESC=eind, F9=random, F10=beep ";
// The blank before Esc is needed: a hex escape takes in every hex digit that follows it, and E is
// one.
constexpr char help_narrow[] = " \x1b\x19\x1a Esc Enter=rot. F9=random F10=beep  ";
// The - 1 leaves out the closing zero. A shorter line would not cover the whole row, so a changed
// text must keep its length.
static_assert(sizeof keyboard_help_wide - 1 == 80 && sizeof pointer_help_wide - 1 == 80 &&
              sizeof withheld_help_wide - 1 == 80 && sizeof help_narrow - 1 == 40);

// As wide as the flag and the preview, so writing it wipes either one; blanks13 does the same for
// a row of the status box.
constexpr char blanks12[] = "            ";
constexpr char blanks13[] = "             ";
constexpr char random_text[] = "   RANDOM   ";

// The layout is asked again at every call, from the columns in use now.
bool wide_now() { return layout_is_wide(screen_cols()); }
const LayoutPlaces& places_now() { return layout_places(screen_cols()); }

// The status box: level and score in its second and fourth rows, blanks elsewhere.
constexpr int status_rows = 6;
constexpr int status_level_row = 1;
constexpr int status_score_row = 3;
// The preview area: five rows under its heading.
constexpr int preview_rows = 5;

}  // namespace

void draw_frame() {
  // Reseeds the generator that next_piece draws from, so a seed set before this call is lost.
  random_seed(static_cast<std::uint32_t>(tick_now() % seed_modulus));
  clear_screen(0x07);
  set_attr(wall_attr);
  // The walls stand just outside the cells, the left one a column before well_left. Row
  // well_bottom is the floor's, and its corners are simply painted twice.
  for (int row = layout().well_top; row <= layout().well_bottom; ++row) {
    goto_rc(row, layout().well_left - 1);
    put_char(block_char);
    goto_rc(row, layout().well_right);
    put_char(block_char);
  }
  goto_rc(layout().well_bottom, layout().well_left - 1);
  for (int col = layout().well_left - 1; col <= layout().well_right; ++col) put_char(block_char);

  char title[128];
  if (wide_now()) {
    // The precision cuts a long name and the width pads a short one, so the credit stays in place:
    // 32 + 20 + 6 + 22 = 80 columns. The narrow title adds up likewise, 10 + 15 + 7 + 8 = 40.
    std::snprintf(title, sizeof title, "  VORNAKEL 1.1                  %-20.20s      %s",
                  game_state().player_name, credit_wide);
    put_text_at(places_now().title_row, 0, title_attr, title);
    const char* help = pointer_present()    ? pointer_help_wide
                       : pointer_withheld() ? withheld_help_wide
                                            : keyboard_help_wide;
    put_text_at(screen_rows() - 1, 0, title_attr, help);
  } else {
    std::snprintf(title, sizeof title, " VORNAKEL %-15.15s       %s", game_state().player_name,
                  credit_narrow);
    put_text_at(places_now().title_row, 0, title_attr, title);
    put_text_at(screen_rows() - 1, 0, title_attr, help_narrow);
  }
}

void draw_random_flag() {
  const LayoutPlaces& at = places_now();
  const char* flag = game_state().random_mode != 0 ? random_text : blanks12;
  // With flag_blank_rows 1 this writes three rows, the flag in the middle one; with 0 just the
  // flag's own row.
  for (int row = at.flag_row - at.flag_blank_rows; row <= at.flag_row + at.flag_blank_rows; ++row)
    put_text_at(row, at.flag_col, flag_attr, row == at.flag_row ? flag : blanks12);
}

void draw_status() {
  const LayoutPlaces& at = places_now();
  char text[64];
  for (int i = 0; i < status_rows; ++i) {
    const char* line = blanks13;
    if (i == status_level_row) {
      // Both formats give 13 characters, as wide as blanks13, while the levels have one digit and
      // the score at most five.
      std::snprintf(text, sizeof text, " Nivo  %1d / %1d ",
                    static_cast<int>(game_state().start_level),
                    static_cast<int>(game_state().level));
      line = text;
    } else if (i == status_score_row) {
      std::snprintf(text, sizeof text, " Score %5ld ", static_cast<long>(game_state().score));
      line = text;
    }
    put_text_at(at.status_top + i, at.status_col, status_attr, line);
  }

  put_text_at(at.status_top, at.preview_col, heading_attr, "  volgende  ");
  for (int row = at.status_top + 1; row <= at.status_top + preview_rows; ++row)
    put_text_at(row, at.preview_col, preview_attr, blanks12);
  // Only the filled cells are drawn; the blanks above show the empty ones.
  if (piece_state().next_kind >= 0 && piece_state().next_kind < piece_kinds) {
    const PieceShape& shape = piece_state().piece_table[piece_state().next_kind];
    for (int i = 0; i < piece_box; ++i)
      for (int j = 0; j < piece_box; ++j) {
        if (shape[i][j] == 0) continue;
        // With cell_width 2, the cell at j = 2 starts four columns right of preview_cells_left and
        // takes two blocks.
        goto_rc(at.preview_cells_top + i, at.preview_cells_left + at.cell_width * j);
        set_attr(static_cast<std::uint32_t>(shape[i][j]));
        for (int n = 0; n < at.cell_width; ++n) put_char(block_char);
      }
  }
  draw_random_flag();
}

void draw_playfield() {
  const int w = places_now().cell_width;
  const char cell_text[] = {static_cast<char>(block_char), static_cast<char>(block_char), '\0'};
  const ScreenLayout& at = layout();
  const Playfield& field = piece_state().playfield;
  // Just the columns in use are compared. clear_playfield fills the whole of shown_cells with its
  // pattern but empties well_cells only inside the well, so columns beyond it could differ for
  // good and defeat the row test.
  const std::size_t row_bytes = static_cast<std::size_t>(at.well_cols) * sizeof(ColourValue);
  for (int r = 0; r < at.well_rows; ++r) {
    const ColourValue* shown = field.shown_cells[r];
    const ColourValue* well = field.well_cells[r];
    // Most rows are as drawn: a move changes the rows of one piece.
    if (std::memcmp(shown, well, row_bytes) == 0) continue;
    for (int k = 0; k < at.well_cols; ++k) {
      const ColourValue v = well[k];
      if (v == shown[k]) continue;
      // An emptied cell takes the same path: its block is painted with attribute 0.
      put_field_at(at.well_top + r, at.well_left + w * k, w, static_cast<std::uint32_t>(v),
                   cell_text);
      // Without this record the cell would count as changed at every later call.
      playfield_set_shown(r, k, v);
    }
  }
}

}  // namespace vornakel
