#include "game/pieces.h"

#include <cstring>

#include "game/game_screen.h"
#include "game/game_state.h"
#include "input/beeper.h"
#include "input/fall_timer.h"

namespace vornakel {

namespace {

PieceState pieces;

}  // namespace

const PieceState& piece_state() { return pieces; }

void reset_pieces() { pieces = PieceState{}; }

void playfield_set_shown(std::int32_t row, std::int32_t col, ColourValue v) {
  pieces.playfield.shown_cells[row][col] = v;
}

void set_well_cell(std::int32_t row, std::int32_t col, ColourValue v) {
  pieces.playfield.well_cells[row][col] = v;
}

void set_active_shape(const PieceShape& shape) { pieces.active_piece.cells = shape; }

void set_piece_shape(std::int32_t kind, const PieceShape& shape) {
  pieces.piece_table[kind] = shape;
}

void set_next_kind(std::int32_t kind) { pieces.next_kind = kind; }

void set_score_at_last_deal(std::int32_t score) { pieces.score_at_last_deal = score; }

namespace {

// The fixed shapes as init_pieces sets them. Every shape fills its centre cell,
// which a rotation keeps in place.
constexpr PieceShape fixed_shapes[random_kind] = {
    {{{0, 0, 6}, {0, 6, 6}, {0, 6, 0}}},      // zigzag of four, standing
    {{{9, 0, 0}, {9, 9, 0}, {0, 9, 0}}},      // the mirrored zigzag
    {{{0, 0, 0}, {12, 12, 12}, {0, 0, 0}}},   // bar of three
    {{{0, 0, 0}, {13, 13, 13}, {0, 0, 13}}},  // bar with a cell below its right end
    {{{0, 0, 0}, {14, 14, 14}, {14, 0, 0}}},  // bar with a cell below its left end
    {{{0, 0, 0}, {7, 7, 0}, {7, 7, 0}}},      // square of four
    {{{0, 0, 0}, {0, 10, 0}, {10, 10, 10}}},  // bar with a cell above its middle
};
constexpr std::int32_t fixed_points[random_kind] = {10, 10, 1, 7, 7, 4, 3};
constexpr std::int32_t random_points = 50;

constexpr int level_rise_every = 25;  // pieces per level
constexpr int top_level = 9;

// A quarter turn clockwise as seen on screen: new[i][j] = old[2 - j][i].
PieceShape turned_clockwise(const PieceShape& old) {
  PieceShape turned{};
  for (int i = 0; i < piece_box; ++i)
    for (int j = 0; j < piece_box; ++j) turned[i][j] = old[2 - j][i];
  return turned;
}

// The undo of a clockwise turn: new[i][j] = old[j][2 - i].
PieceShape turned_counter_clockwise(const PieceShape& old) {
  PieceShape turned{};
  for (int i = 0; i < piece_box; ++i)
    for (int j = 0; j < piece_box; ++j) turned[i][j] = old[j][2 - i];
  return turned;
}

// Under every filled cell of the piece, empties the well (lift) or writes the
// cell's colour into it (write back).
void piece_stamp(bool lift) {
  for (int i = 0; i < piece_box; ++i)
    for (int j = 0; j < piece_box; ++j) {
      const ColourValue v = pieces.active_piece.cells[i][j];
      if (v != 0)
        pieces.playfield.well_cells[pieces.active_piece.row + i][pieces.active_piece.col + j] =
            lift ? 0 : v;
    }
}

// True when a filled cell of the piece leaves the well or meets a filled cell.
// Empty box cells are never tested, so they may stand outside the well.
bool piece_blocked() {
  for (int i = 0; i < piece_box; ++i)
    for (int j = 0; j < piece_box; ++j) {
      if (pieces.active_piece.cells[i][j] == 0) continue;
      const int r = pieces.active_piece.row + i;
      const int c = pieces.active_piece.col + j;
      if (r < 0 || r >= layout().well_rows || c < 0 || c >= layout().well_cols) return true;
      if (pieces.playfield.well_cells[r][c] != 0) return true;
    }
  return false;
}

// Builds a new random shape in kind 7: each cell drawn in turn, row by row,
// then the centre filled whatever was drawn for it.
void random_shape_make() {
  PieceShape& shape = pieces.piece_table[random_kind];
  for (int i = 0; i < piece_box; ++i)
    for (int j = 0; j < piece_box; ++j) shape[i][j] = random_next() % 2 != 0 ? random_colour : 0;
  shape[1][1] = random_colour;
  pieces.piece_points[random_kind] = random_points;
}

bool row_full(int r) {
  for (int k = 0; k < layout().well_cols; ++k)
    if (pieces.playfield.well_cells[r][k] == 0) return false;
  return true;
}

}  // namespace

void random_seed(std::uint32_t seed) { pieces.random_state = seed; }

std::int32_t random_next() {
  pieces.random_state = pieces.random_state * 22695477u + 1u;
  return static_cast<std::int32_t>((pieces.random_state >> 16) & 0x7FFFu);
}

void init_pieces() {
  for (int kind = 0; kind < random_kind; ++kind) {
    pieces.piece_table[kind] = fixed_shapes[kind];
    pieces.piece_points[kind] = fixed_points[kind];
  }
}

void clear_playfield() {
  for (int r = 0; r < layout().well_rows; ++r)
    for (int k = 0; k < layout().well_cols; ++k) pieces.playfield.well_cells[r][k] = 0;
  // A byte pattern that no colour has, so that every cell is painted again.
  std::memset(pieces.playfield.shown_cells, 0x3F, sizeof pieces.playfield.shown_cells);
  draw_playfield();
}

std::int32_t move_piece(std::int32_t command) {
  // The piece is lifted first, so that it does not collide with itself.
  if (command != move_place) piece_stamp(true);
  switch (command) {
    case move_place:
      pieces.active_piece.row = 0;
      pieces.active_piece.col = layout().well_cols / 2 - 1;
      break;
    case move_down:
      ++pieces.active_piece.row;
      break;
    case move_right:
      ++pieces.active_piece.col;
      break;
    case move_left:
      --pieces.active_piece.col;
      break;
    case move_rotate:
      pieces.active_piece.cells = turned_clockwise(pieces.active_piece.cells);
      break;
    default:
      break;
  }
  const bool ok = !piece_blocked();
  if (!ok) {
    switch (command) {
      case move_down:
        --pieces.active_piece.row;
        break;
      case move_right:
        --pieces.active_piece.col;
        break;
      case move_left:
        ++pieces.active_piece.col;
        break;
      case move_rotate:
        pieces.active_piece.cells = turned_counter_clockwise(pieces.active_piece.cells);
        break;
      default:
        break;  // a blocked placement stays at the start position
    }
  }
  // Written back whatever the result: after a blocked placement the new piece
  // stands over the cells that block the start, and the game is over.
  piece_stamp(false);
  if (ok) draw_playfield();
  return ok ? 1 : 0;
}

void remove_full_rows() {
  int r = layout().well_rows - 1;
  // Row 0 is never examined.
  while (r > 0) {
    if (!row_full(r)) {
      --r;
      continue;
    }
    for (int k = r; k >= 1; --k)
      for (int c = 0; c < layout().well_cols; ++c)
        pieces.playfield.well_cells[k][c] = pieces.playfield.well_cells[k - 1][c];
    for (int c = 0; c < layout().well_cols; ++c) pieces.playfield.well_cells[0][c] = 0;
    beep();
    draw_playfield();
    // The same row is examined again: it now holds what stood above it.
  }
}

void next_piece() {
  // A lower score than at the last deal means a new game has begun.
  if (pieces.score_at_last_deal > game_state().score || pieces.next_kind < 0) {
    pieces.score_at_last_deal = 0;
    pieces.pieces_dealt = 0;
    pieces.next_kind = random_next() % random_kind;
  }
  pieces.active_piece.cells = pieces.piece_table[pieces.next_kind];
  game_add_score(pieces.piece_points[pieces.next_kind] + game_state().start_level);
  ++pieces.pieces_dealt;
  if (pieces.pieces_dealt % level_rise_every == 0 && game_state().level < top_level) {
    game_raise_level();
    beep();
  }
  pieces.score_at_last_deal = game_state().score;
  if (game_state().random_mode != 0 && random_next() % 2 != 0) {
    pieces.next_kind = random_kind;
    random_shape_make();
  } else {
    pieces.next_kind = random_next() % random_kind;
  }
  fall_timer_set_interval(10 - game_state().level);
  draw_status();
}

}  // namespace vornakel
