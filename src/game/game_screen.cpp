#include "game/game_screen.h"

#include <cstdio>
#include <cstring>

#include "game/game_state.h"
#include "game/pieces.h"
#include "input/fall_timer.h"
#include "input/pointer.h"
#include "screen/text_screen.h"

namespace vornakel {

const char credit_wide[] = " (c) de Vornakelploeg ";
const char credit_narrow[] = "(c)ploeg";
static_assert(sizeof credit_wide - 1 == 22 && sizeof credit_narrow - 1 == 8,
              "the credit fields fill the ends of the title lines exactly");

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
constexpr char help_narrow[] = " \x1b\x19\x1a Esc Enter=rot. F9=random F10=beep  ";
static_assert(sizeof keyboard_help_wide - 1 == 80 && sizeof pointer_help_wide - 1 == 80 &&
              sizeof help_narrow - 1 == 40);

constexpr char blanks12[] = "            ";
constexpr char blanks13[] = "             ";
constexpr char random_text[] = "   RANDOM   ";

bool layout_is_wide() { return screen_cols() >= 80; }

// Where the status panel and the preview stand in each layout.
struct StatusPlace {
  int box_top;      // first row of the status box, of the preview heading too
  int preview_col;  // column of the heading and of the preview area
  int cells_top;    // screen row of the preview's box row 0
  int cells_left;   // screen column of the preview's box column 0
  int cell_width;   // columns per preview cell
};

StatusPlace status_place() {
  if (layout_is_wide()) return {10, 67, 12, 70, 2};
  return {5, 26, 7, 30, 1};
}

}  // namespace

void draw_frame() {
  random_seed(static_cast<std::uint32_t>(tick_now() % seed_modulus));
  clear_screen(0x07);
  set_attr(wall_attr);
  for (int row = layout.well_top; row <= layout.well_bottom; ++row) {
    goto_rc(row, layout.well_left - 1);
    put_char(block_char);
    goto_rc(row, layout.well_right);
    put_char(block_char);
  }
  goto_rc(layout.well_bottom, layout.well_left - 1);
  for (int col = layout.well_left - 1; col <= layout.well_right; ++col) put_char(block_char);

  char title[128];
  if (layout_is_wide()) {
    std::snprintf(title, sizeof title, "  VORNAKEL 1.1                  %-20.20s      %s",
                  player_name, credit_wide);
    put_text_at(0, 0, title_attr, title);
    put_text_at(screen_rows() - 1, 0, title_attr,
                pointer_present() ? pointer_help_wide : keyboard_help_wide);
  } else {
    std::snprintf(title, sizeof title, " VORNAKEL %-15.15s       %s", player_name, credit_narrow);
    put_text_at(0, 0, title_attr, title);
    put_text_at(screen_rows() - 1, 0, title_attr, help_narrow);
  }
}

void draw_random_flag() {
  const char* flag = random_mode != 0 ? random_text : blanks12;
  if (layout_is_wide()) {
    put_text_at(16, 67, flag_attr, blanks12);
    put_text_at(17, 67, flag_attr, flag);
    put_text_at(18, 67, flag_attr, blanks12);
  } else {
    put_text_at(10, 26, flag_attr, flag);
  }
}

void draw_status() {
  const StatusPlace at = status_place();
  char text[64];
  put_text_at(at.box_top, 1, status_attr, blanks13);
  std::snprintf(text, sizeof text, " Nivo  %1d / %1d ", static_cast<int>(start_level),
                static_cast<int>(level));
  put_text_at(at.box_top + 1, 1, status_attr, text);
  put_text_at(at.box_top + 2, 1, status_attr, blanks13);
  std::snprintf(text, sizeof text, " Score %5ld ", static_cast<long>(score));
  put_text_at(at.box_top + 3, 1, status_attr, text);
  put_text_at(at.box_top + 4, 1, status_attr, blanks13);
  put_text_at(at.box_top + 5, 1, status_attr, blanks13);

  put_text_at(at.box_top, at.preview_col, heading_attr, "  volgende  ");
  for (int row = at.box_top + 1; row <= at.box_top + 5; ++row)
    put_text_at(row, at.preview_col, preview_attr, blanks12);
  // Only the filled cells are drawn; the blanks above show the empty ones.
  if (next_kind >= 0 && next_kind < piece_kinds) {
    const PieceShape& shape = piece_table[next_kind];
    for (int i = 0; i < piece_box; ++i)
      for (int j = 0; j < piece_box; ++j) {
        if (shape[i][j] == 0) continue;
        goto_rc(at.cells_top + i, at.cells_left + at.cell_width * j);
        set_attr(static_cast<std::uint32_t>(shape[i][j]));
        for (int n = 0; n < at.cell_width; ++n) put_char(block_char);
      }
  }
  draw_random_flag();
}

void draw_playfield() {
  const int w = layout_is_wide() ? 2 : 1;
  const char cell_text[] = {static_cast<char>(block_char), static_cast<char>(block_char), '\0'};
  for (int r = 0; r < layout.well_rows; ++r)
    for (int k = 0; k < layout.well_cols; ++k) {
      const ColourValue v = playfield.well_cells[r][k];
      if (v != playfield.shown_cells[r][k])
        put_field_at(layout.well_top + r, layout.well_left + w * k, w,
                     static_cast<std::uint32_t>(v), cell_text);
      playfield.shown_cells[r][k] = v;
    }
}

}  // namespace vornakel
