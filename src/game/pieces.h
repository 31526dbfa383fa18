#pragma once
// The rules of the game: the seven fixed shapes and the random one, the well as
// a grid of colour values, placing, moving and rotating the falling piece with
// its collision test, removing full rows, dealing the next piece, and the random
// generator whose draws decide every piece of a game.

#include <array>
#include <cstdint>

namespace vornakel {

// A colour value: 0 an empty cell; any other value a filled cell, drawn with
// that value as its attribute (its colour on black).
using ColourValue = std::int32_t;

constexpr int piece_box = 3;               // a piece is a 3 x 3 box of cells
constexpr int piece_kinds = 8;             // kinds 0 to 6 fixed, 7 the random shape
constexpr int random_kind = 7;             // the kind rebuilt for every random shape
constexpr ColourValue random_colour = 15;  // the colour of every random cell
constexpr int max_well_rows = 20;          // rows of the grid; the narrow layout uses 14
constexpr int max_well_cols = 10;          // columns of the grid

// 3 x 3 colour values, [row][column], row 0 at the top, column 0 at the left.
using PieceShape = std::array<std::array<ColourValue, piece_box>, piece_box>;

// The falling piece. Its box may stand partly outside the well where the box's
// cells are empty (col may be -1, for example).
struct ActivePiece {
  PieceShape cells{};    // a copy of its table entry, rotated in place
  std::int32_t row = 0;  // playfield row of the box's top-left cell
  std::int32_t col = 0;  // playfield column of the box's top-left cell
  bool operator==(const ActivePiece&) const = default;
};

// The well, row 0 at the top. Between two moves the falling piece's filled cells
// stand in well_cells like any landed cell; a move lifts them out, changes the
// piece and writes them back.
struct Playfield {
  ColourValue well_cells[max_well_rows][max_well_cols] = {};   // what the well holds
  ColourValue shown_cells[max_well_rows][max_well_cols] = {};  // what was last drawn
  bool operator==(const Playfield&) const = default;
};

// The pieces and the well.
struct PieceState {
  PieceShape piece_table[piece_kinds] = {};     // the shapes by kind
  std::int32_t piece_points[piece_kinds] = {};  // points a piece earns when dealt
  ActivePiece active_piece;                     // the falling piece
  Playfield playfield;                          // the well
  std::int32_t next_kind = -1;                  // the previewed kind; -1 before the first deal
  std::int32_t pieces_dealt = 0;                // pieces dealt in the current game
  std::int32_t score_at_last_deal = 0;          // score just after the last deal
  std::uint32_t random_state = 0;               // the generator's state; seeded before a deal
  bool operator==(const PieceState&) const = default;
};

extern PieceState pieces;
// The pieces, the well and the generator as at program start.
void reset_pieces();

// The commands of move_piece.
constexpr std::int32_t move_place = 0;   // to the start position at the top
constexpr std::int32_t move_down = 1;    // one row down
constexpr std::int32_t move_right = 2;   // one column right
constexpr std::int32_t move_left = 3;    // one column left
constexpr std::int32_t move_rotate = 5;  // a quarter turn clockwise

// Sets the random generator's state.
void random_seed(std::uint32_t seed);
// The next number from 0 to 32767: state x 22695477 + 1, bits 16 to 30.
std::int32_t random_next();

// Fills kinds 0 to 6 and their points; kind 7 keeps what it holds.
void init_pieces();
// Empties the well and repaints every cell of it.
void clear_playfield();
// Deals the previewed kind as the active piece (not placed yet), scores it,
// counts it (every 25th raises the level up to 9), chooses the next kind, sets
// the fall interval and redraws the status panel.
void next_piece();
// Carries out a command on the active piece: 1 when done, 0 when blocked. A
// blocked move, turn or drop changes nothing and draws nothing. A blocked
// placement leaves the piece at the start position and writes its cells over the
// cells that block it, the screen left as it was: the game is over then.
std::int32_t move_piece(std::int32_t command);
// Removes every full row, bottom up, each with a beep and a redraw.
void remove_full_rows();

}  // namespace vornakel
