/*
 * Drives the game's well, pieces and dealing directly, without the game loop, and compares what
 * the modules hold with what a memory console shows. A test sets well cells or a shape, sends move
 * commands or deals pieces, then reads both sides: the stored cells and score on one, the
 * characters, attributes, write counts and logged beeps on the other. The modules' state is shared
 * by the whole process, so the fixtures reset it before a test, loops over cases clear what they
 * count, and a console is detached before it is destroyed.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "app/modules.h"
#include "console/memory/memory_console.h"
#include "game/game_screen.h"
#include "game/game_state.h"
#include "game/pieces.h"
#include "input/beeper.h"
#include "input/fall_timer.h"
#include "screen/screen_stack.h"
#include "screen/text_screen.h"
#include "support/fresh_modules.h"

namespace vornakel {
namespace {

// Indexes into piece_table, also used as the kind that next_piece deals.
constexpr int kind_zigzag = 0;
constexpr int kind_bar = 2;
constexpr int kind_square = 5;
// Fills the whole 3 by 3 box, so it shows the box's exact place in the well and looks the same
// after a turn.
constexpr PieceShape full_shape = {{{15, 15, 15}, {15, 15, 15}, {15, 15, 15}}};

using Cells = std::vector<std::array<int, 2>>;  // (row, column) pairs in reading order

// A memory console of the given width with the game's layout chosen from it, the
// pieces filled in and the well drawn empty; the log and write counts start empty.
class Playfield : public ::testing::Test {
 protected:
  // The order matters: the console must be set before screen_open, the layout is chosen from the
  // opened screen's width, and clear_playfield paints by that layout. The counts are reset last so
  // that this painting is not charged to the test. A test may call it again for another width; the
  // assignment then destroys the previous console, which is why the new one is set at once.
  void open(int cols) {
    con = std::make_unique<MemoryConsole>(25, cols);
    set_console_backend(con.get());
    screen_open();
    choose_layout(screen_cols());
    init_pieces();
    clear_playfield();
    con->reset_write_counts();
    con->clear_log();
  }
  void SetUp() override {
    reset_all_modules();
    open(80);
  }
  // Detaches the console first, since con is destroyed with the fixture after this.
  void TearDown() override { set_console_backend(nullptr); }

  // Makes `shape` the active piece, placed at the start position.
  static void place(const PieceShape& shape) {
    set_active_shape(shape);
    // A failed ASSERT here leaves only this helper, not the test that called it, so the test runs
    // on with the failure recorded.
    ASSERT_EQ(move_piece(move_place), 1);
  }
  // Goes row by row, so expected lists must be written in the same order to compare equal.
  static Cells filled() {
    Cells out;
    for (int r = 0; r < layout().well_rows; ++r)
      for (int k = 0; k < layout().well_cols; ++k)
        if (piece_state().playfield.well_cells[r][k] != 0) out.push_back({r, k});
    return out;
  }
  // Gives positions inside the piece's own box, so the result does not depend on where the piece
  // stands in the well.
  static Cells box_cells() {
    Cells out;
    for (int i = 0; i < piece_box; ++i)
      for (int j = 0; j < piece_box; ++j)
        if (piece_state().active_piece.cells[i][j] != 0) out.push_back({i, j});
    return out;
  }
  // The attribute with which well cell (r, k) stands on screen as blocks; -1
  // when its blocks are not there.
  int shown_colour(int r, int k) const {
    // From 80 columns on a cell is two characters wide, below that one: well column 3 starts 6
    // characters from the well's left edge on a wide screen and 3 on a narrow one.
    const bool wide = screen_cols() >= 80;
    const int row = layout().well_top + r;
    const int col = layout().well_left + (wide ? 2 * k : k);
    if (con->char_at(row, col) != 219) return -1;
    // Both halves must be blocks of one colour, so a cell drawn only halfway counts as not there.
    if (wide &&
        (con->char_at(row, col + 1) != 219 || con->attr_at(row, col + 1) != con->attr_at(row, col)))
      return -1;
    return con->attr_at(row, col);
  }
  // True when the screen shows exactly what the well holds.
  bool screen_matches_well() const {
    // An empty cell holds 0 and has to stand on screen as blocks with attribute 0. One left as
    // spaces gives -1, which equals no empty cell, and fails the match.
    for (int r = 0; r < layout().well_rows; ++r)
      for (int k = 0; k < layout().well_cols; ++k)
        if (shown_colour(r, k) != piece_state().playfield.well_cells[r][k]) return false;
    return true;
  }
  // Fills row r of the well, leaving column `gap` empty (-1: none).
  static void fill_row(int r, ColourValue v, int gap = -1) {
    // With gap at -1 no column matches, so the row is full. Tests that look at the screen call
    // draw_playfield afterwards.
    for (int k = 0; k < layout().well_cols; ++k) set_well_cell(r, k, k == gap ? 0 : v);
  }
  // Counts since the log was last cleared, so a test that repeats a case clears the log first.
  int beeps() const { return static_cast<int>(con->events(ConsoleEvent::beep).size()); }

  // The fixture owns the console; the backend is handed only the bare pointer.
  std::unique_ptr<MemoryConsole> con;
};

class RandomGenerator : public FreshModules {};

// Seed 0 leads to state 1 at the first draw, and bits 16 to 30 of 1 are all zero, hence the first
// 0. The later values depend on the congruence's constants, so a change to those shows up here.
TEST_F(RandomGenerator, NextIsBitsSixteenToThirtyOfTheLinearCongruence) {
  random_seed(0);
  EXPECT_EQ(random_next(), 0);  // state 1
  EXPECT_EQ(random_next(), 346);
  EXPECT_EQ(random_next(), 130);
  random_seed(12345);
  for (const int expected : {15301, 24996, 10921, 23577, 19316}) EXPECT_EQ(random_next(), expected);
}

// Clearing paints all cells, also those already empty on screen: at 80 columns 20 rows of 10
// cells, two characters each, make 400. draw_playfield straight after it finds nothing changed and
// writes nothing.
TEST_F(Playfield, ClearingPaintsEveryCellOnceThenAnIdleWellWritesNothing) {
  for (const int cols : {80, 40}) {
    open(cols);
    set_well_cell(3, 3, 9);  // what a game left behind is wiped
    con->reset_write_counts();
    clear_playfield();
    const int cell_width = cols >= 80 ? 2 : 1;
    EXPECT_EQ(con->chars_written(), layout().well_rows * layout().well_cols * cell_width) << cols;
    EXPECT_TRUE(filled().empty());
    EXPECT_TRUE(screen_matches_well()) << con->screen_text();
    con->reset_write_counts();
    draw_playfield();
    EXPECT_EQ(con->chars_written(), 0);
  }
}

// 79 is the widest screen with one character per cell, just under the limit of 80; the piece's
// place in the well must not depend on the width.
TEST_F(Playfield, PlacementCoversRowsZeroToTwoAndColumnsFourToSix) {
  for (const int cols : {80, 79, 40}) {
    open(cols);
    place(full_shape);
    EXPECT_EQ(piece_state().active_piece.row, 0);
    EXPECT_EQ(piece_state().active_piece.col, 4);
    const Cells expected = {{0, 4}, {0, 5}, {0, 6}, {1, 4}, {1, 5}, {1, 6}, {2, 4}, {2, 5}, {2, 6}};
    EXPECT_EQ(filled(), expected) << cols;
    EXPECT_TRUE(screen_matches_well()) << con->screen_text();
  }
}

// The zigzag starts at column 4 and five steps bring its box to -1. The filled box columns 1 and 2
// then stand in well columns 0 and 1, so a sixth step would push a filled cell out of the well.
TEST_F(Playfield, LeftStepsTakeAnEmptyLeftColumnToMinusOneAndNoFurther) {
  place(piece_state().piece_table[kind_zigzag]);  // its left box column is empty
  for (int step = 0; step < 5; ++step) ASSERT_EQ(move_piece(move_left), 1) << step;
  EXPECT_EQ(piece_state().active_piece.col, -1);
  const Cells at_wall = {{0, 1}, {1, 0}, {1, 1}, {2, 0}};
  EXPECT_EQ(filled(), at_wall);
  con->reset_write_counts();
  EXPECT_EQ(move_piece(move_left), 0);
  EXPECT_EQ(piece_state().active_piece.col, -1);
  EXPECT_EQ(filled(), at_wall);
  EXPECT_EQ(con->chars_written(), 0);
  EXPECT_TRUE(screen_matches_well());
}

TEST_F(Playfield, BlockedMovesChangeNothingAndDrawNothing) {
  struct Case {
    const char* what;
    int lefts;                   // steps left before the blocked move (negative: right)
    int downs;                   // steps down before it
    int landed_row, landed_col;  // a landed cell (-1: none)
    std::int32_t command;
  };
  // The bar starts in row 1, columns 4 to 6. Three steps right bring it to columns 7 to 9 against
  // the wall, 18 steps down bring it to row 19 on the floor, and the landed cells at (2, 5) and
  // (1, 7) touch it from below and from the right.
  const Case cases[] = {
      {"right wall", -3, 0, -1, -1, move_right},
      {"floor", 0, 18, -1, -1, move_down},
      {"landed cell below", 0, 0, 2, 5, move_down},
      {"landed cell beside", 0, 0, 1, 7, move_right},
  };
  for (const Case& c : cases) {
    clear_playfield();
    if (c.landed_row >= 0) set_well_cell(c.landed_row, c.landed_col, 9);
    // Drawn before the piece is placed, so the landed cell is already on screen and cannot add to
    // the writes counted for the blocked move.
    draw_playfield();
    place(piece_state().piece_table[kind_bar]);  // the middle row of its box: row 1, columns 4 to 6
    // At most one of these two loops runs, as the sign of lefts chooses the direction.
    for (int i = 0; i < c.lefts; ++i) ASSERT_EQ(move_piece(move_left), 1) << c.what;
    for (int i = 0; i < -c.lefts; ++i) ASSERT_EQ(move_piece(move_right), 1) << c.what;
    for (int i = 0; i < c.downs; ++i) ASSERT_EQ(move_piece(move_down), 1) << c.what;
    const Cells before = filled();
    const ActivePiece piece_before = piece_state().active_piece;
    con->reset_write_counts();
    EXPECT_EQ(move_piece(c.command), 0) << c.what;
    EXPECT_EQ(filled(), before) << c.what;
    EXPECT_EQ(piece_state().active_piece.row, piece_before.row) << c.what;
    EXPECT_EQ(piece_state().active_piece.col, piece_before.col) << c.what;
    EXPECT_EQ(con->chars_written(), 0) << c.what;
  }
}

TEST_F(Playfield, RotationIntoAWallOrALandedCellIsUndoneAndDrawsNothing) {
  struct Case {
    const char* what;
    int lefts;                   // steps left after standing the bar up
    int landed_row, landed_col;  // a landed cell in the way (-1: none)
  };
  // The standing bar is in box column 1. Five steps left put the box at -1 and the bar in well
  // column 0, so lying down would need column -1. In the other case the box is still at column 4,
  // and lying down would need the landed cell (1, 4).
  const Case cases[] = {{"left wall", 5, -1, -1}, {"landed cell", 0, 1, 4}};
  for (const Case& c : cases) {
    clear_playfield();
    place(piece_state().piece_table[kind_bar]);
    ASSERT_EQ(move_piece(move_rotate), 1);  // standing in the middle column
    for (int i = 0; i < c.lefts; ++i) ASSERT_EQ(move_piece(move_left), 1) << c.what;
    if (c.landed_row >= 0) {
      // Set only now because the bar, lying as it was placed, covered (1, 4) itself.
      set_well_cell(c.landed_row, c.landed_col, 9);
      draw_playfield();
    }
    const PieceShape shape_before = piece_state().active_piece.cells;
    const Cells before = filled();
    con->reset_write_counts();
    EXPECT_EQ(move_piece(move_rotate), 0) << c.what;
    EXPECT_EQ(piece_state().active_piece.cells, shape_before) << c.what;
    EXPECT_EQ(filled(), before) << c.what;
    EXPECT_EQ(con->chars_written(), 0) << c.what;
    EXPECT_TRUE(screen_matches_well()) << c.what;
  }
}

// The square fills one corner of the 3 by 3 box, centre included, so a turn about the centre moves
// it by one cell rather than leaving it where it was.
TEST_F(Playfield, SquareMovesRoundItsBoxUpRightDownLeft) {
  place(piece_state().piece_table[kind_square]);
  ASSERT_EQ(box_cells(), (Cells{{1, 0}, {1, 1}, {2, 0}, {2, 1}}));
  const Cells after_turn[] = {
      {{0, 0}, {0, 1}, {1, 0}, {1, 1}},  // up
      {{0, 1}, {0, 2}, {1, 1}, {1, 2}},  // right
      {{1, 1}, {1, 2}, {2, 1}, {2, 2}},  // down
      {{1, 0}, {1, 1}, {2, 0}, {2, 1}},  // left: back where it began
  };
  for (const Cells& expected : after_turn) {
    ASSERT_EQ(move_piece(move_rotate), 1);
    EXPECT_EQ(box_cells(), expected);
    EXPECT_TRUE(screen_matches_well());
  }
}

TEST_F(Playfield, BarOfThreeTurnsBetweenLyingAndStanding) {
  place(piece_state().piece_table[kind_bar]);
  const Cells lying = {{1, 0}, {1, 1}, {1, 2}};
  const Cells standing = {{0, 1}, {1, 1}, {2, 1}};
  for (const Cells& expected : {standing, lying, standing, lying}) {
    ASSERT_EQ(move_piece(move_rotate), 1);
    EXPECT_EQ(box_cells(), expected);
  }
}

TEST_F(Playfield, TurnMovesEveryOuterCellTwoPlacesClockwise) {
  // Distinct values show where each cell goes: new[i][j] = old[2 - j][i].
  place({{{1, 2, 3}, {8, 15, 4}, {7, 6, 5}}});
  ASSERT_EQ(move_piece(move_rotate), 1);
  // Traced for the top row: new[0][0] = old[2][0] = 7, new[0][1] = old[1][0] = 8, new[0][2] =
  // old[0][0] = 1. The centre maps to itself and keeps 15.
  const PieceShape turned = {{{7, 8, 1}, {6, 15, 2}, {5, 4, 3}}};
  EXPECT_EQ(piece_state().active_piece.cells, turned);
}

// The square covers (1, 4), (1, 5), (2, 4) and (2, 5), so it meets the landed cell at (2, 5).
// Unlike a refused step or turn, a refused placement does change the well, and well and screen
// differ afterwards.
TEST_F(Playfield, BlockedPlacementWritesThePieceOverTheBlockingCells) {
  set_well_cell(2, 5, 9);
  draw_playfield();
  con->reset_write_counts();
  // Not done through place(), which asserts that the placement succeeds.
  set_active_shape(piece_state().piece_table[kind_square]);
  EXPECT_EQ(move_piece(move_place), 0);
  EXPECT_EQ(piece_state().active_piece.row, 0);
  EXPECT_EQ(piece_state().active_piece.col, 4);
  EXPECT_EQ(piece_state().playfield.well_cells[2][5],
            7);                        // the square's colour over the landed cell
  EXPECT_EQ(con->chars_written(), 0);  // and the screen untouched
  EXPECT_EQ(shown_colour(2, 5), 9);
}

TEST_F(Playfield, AcceptedMoveRedrawsOnlyTheCellsThatChanged) {
  struct Case {
    const char* what;
    PieceShape shape;
    std::int32_t command;
  };
  const Case cases[] = {
      {"zigzag down", piece_state().piece_table[kind_zigzag], move_down},
      {"zigzag right", piece_state().piece_table[kind_zigzag], move_right},
      {"zigzag turned", piece_state().piece_table[kind_zigzag], move_rotate},
      {"square left", piece_state().piece_table[kind_square], move_left},
      {"nine cells down", full_shape, move_down},
      {"nine cells turned", full_shape, move_rotate},
      {"ring turned", {{{1, 2, 3}, {8, 15, 4}, {7, 6, 5}}}, move_rotate},
  };
  for (const Case& c : cases) {
    clear_playfield();
    place(c.shape);
    // Copied after the placement, so only what the move itself changes is counted.
    ColourValue before[max_well_rows][max_well_cols];
    std::copy(&piece_state().playfield.well_cells[0][0],
              &piece_state().playfield.well_cells[0][0] + sizeof before / 4, &before[0][0]);
    con->reset_write_counts();
    ASSERT_EQ(move_piece(c.command), 1) << c.what;
    // Counts cells whose value differs, not cells left and entered. Nine equal cells moving down
    // change six: the top three are emptied and three below are filled. The same nine cells turned
    // change none, and the ring changes eight, its centre staying.
    int changed = 0;
    for (int r = 0; r < layout().well_rows; ++r)
      for (int k = 0; k < layout().well_cols; ++k)
        changed += before[r][k] != piece_state().playfield.well_cells[r][k];
    // One write call for each changed cell, of two characters at this width; 18 characters are
    // nine whole cells.
    EXPECT_EQ(con->write_calls(), changed) << c.what;
    EXPECT_EQ(con->chars_written(), 2 * changed) << c.what;
    EXPECT_LE(con->chars_written(), 18) << c.what;
    EXPECT_TRUE(screen_matches_well()) << c.what;
  }
}

// Rows 19, 18 and 15 are full. When 19 goes, 18 comes down into its place and is full as well, so
// the same row has to be looked at again before going up. Row 17 ends in 19, row 16 in 18, and the
// single cell of row 14 falls three rows to 17. With the sound off the rows go just the same,
// without beeps.
TEST_F(Playfield, FullRowsGoBottomUpEachWithABeepAndARedraw) {
  for (const int sound : {1, 0}) {
    set_sound_on(sound);
    clear_playfield();
    fill_row(19, 6);
    fill_row(18, 9);
    fill_row(17, 12, 3);
    fill_row(16, 13, 0);
    fill_row(15, 14);  // full, above a row that is not
    set_well_cell(14, 9, 10);
    draw_playfield();
    con->clear_log();
    remove_full_rows();
    EXPECT_EQ(beeps(), sound == 1 ? 3 : 0);
    // Everything above a removed row came down by one row per row removed below it.
    const ColourValue row19[] = {12, 12, 12, 0, 12, 12, 12, 12, 12, 12};
    const ColourValue row18[] = {0, 13, 13, 13, 13, 13, 13, 13, 13, 13};
    for (int k = 0; k < layout().well_cols; ++k) {
      EXPECT_EQ(piece_state().playfield.well_cells[19][k], row19[k]) << k;
      EXPECT_EQ(piece_state().playfield.well_cells[18][k], row18[k]) << k;
    }
    EXPECT_EQ(piece_state().playfield.well_cells[17][9], 10);
    // Two rows with one gap each and the single cell: 19 cells in all.
    EXPECT_EQ(filled().size(), 9u + 9u + 1u);
    EXPECT_TRUE(screen_matches_well());
  }
}

// A memory console that notes the colour of two well cells on screen at every beep.
class BeepWatcher : public MemoryConsole {
 public:
  // Notes the colours before passing the beep on, and reads them from the screen rather than the
  // well, so a missing redraw between two beeps shows.
  void beep(int frequency_hz, int duration_ms) override {
    seen.push_back({attr_at(layout().well_top + 19, layout().well_left),
                    attr_at(layout().well_top + 18, layout().well_left)});
    MemoryConsole::beep(frequency_hz, duration_ms);
  }
  std::vector<std::array<int, 2>> seen;  // rows 19 and 18 of the well, per beep
};

// Not based on Playfield, since the test installs its own console instead of the one that fixture
// opens.
class PlayfieldRows : public FreshModules {};

TEST_F(PlayfieldRows, EachRemovedRowIsShownBeforeTheNextBeep) {
  BeepWatcher con;
  set_console_backend(&con);
  screen_open();
  choose_layout(screen_cols());
  clear_playfield();
  for (int k = 0; k < layout().well_cols; ++k) {
    set_well_cell(19, k, 6);
    set_well_cell(18, k, 9);
  }
  draw_playfield();
  remove_full_rows();
  // First beep: both rows still shown; second: row 18 has come down, 18 is empty.
  const std::vector<std::array<int, 2>> expected = {{6, 9}, {9, 0}};
  EXPECT_EQ(con.seen, expected);
  EXPECT_EQ(con.attr_at(layout().well_top + 19, layout().well_left), 0);
  // The console is a local of the test, so it must be detached before it goes out of scope.
  set_console_backend(nullptr);
}

// A full row 0 stays where it is and gives no beep.
TEST_F(Playfield, TopRowIsNeverExamined) {
  fill_row(0, 6);
  remove_full_rows();
  EXPECT_EQ(beeps(), 0);
  EXPECT_EQ(filled().size(), 10u);
}

// set_next_kind chooses what the next deal takes, and the points are added at the deal, not at
// landing. Kind 2 at start level 3 gives 1 + 3 = 4. Seven deals stay below the 25 that raise the
// level.
TEST_F(Playfield, EachDealScoresItsKindPlusTheStartLevel) {
  struct Case {
    int kind;
    int points;
  };
  const Case cases[] = {{0, 10}, {1, 10}, {2, 1}, {3, 7}, {4, 7}, {5, 4}, {6, 3}};
  game_begin_at_level(3);
  for (const Case& c : cases) {
    set_next_kind(c.kind);
    const std::int32_t before = game_state().score;
    next_piece();
    EXPECT_EQ(game_state().score - before, c.points + 3) << c.kind;
    EXPECT_EQ(piece_state().active_piece.cells, piece_state().piece_table[c.kind]) << c.kind;
  }
}

TEST_F(Playfield, LevelRisesWithEveryTwentyFifthPieceUpToNine) {
  struct Case {
    int start;
    int deals;
    int level;
    int beeps;
  };
  // Starting at 8, the 25th piece raises the level to 9 with a beep and the 50th changes nothing,
  // so one beep. From 7, 49 pieces hold only one multiple of 25.
  const Case cases[] = {{0, 24, 0, 0}, {0, 25, 1, 1}, {0, 50, 2, 2},
                        {8, 50, 9, 1}, {9, 25, 9, 0}, {7, 49, 8, 1}};
  for (const Case& c : cases) {
    // The modules are not reset between cases, so the count of dealt pieces must start again by
    // itself with the new game.
    game_begin_at_level(c.start);  // a new game
    con->clear_log();
    for (int i = 0; i < c.deals; ++i) next_piece();
    EXPECT_EQ(piece_state().pieces_dealt, c.deals);
    EXPECT_EQ(game_state().level, c.level) << c.start << " " << c.deals;
    EXPECT_EQ(beeps(), c.beeps) << c.start << " " << c.deals;
    // From 10 at level 0 down to 1 at level 9; the cap on the level keeps the interval above zero.
    EXPECT_EQ(fall_timer().fall_interval, 10 - c.level);
  }
}

TEST_F(Playfield, LowerScoreStartsTheCountAgainAndDiscardsThePreview) {
  random_seed(1);
  for (int i = 0; i < 20; ++i) next_piece();
  game_begin_at_level(0);  // the next game has begun, at the level still 0
  random_seed(5);
  // Looks ahead at the kind the next deal will draw; seeding with 5 again lets next_piece draw
  // that same number. The preview is then set to a different kind, so dealing it would be noticed.
  const int first_kind = random_next() % 7;
  random_seed(5);
  set_next_kind(first_kind == 0 ? 1 : 0);  // a preview that must not be dealt
  next_piece();
  EXPECT_EQ(piece_state().pieces_dealt, 1);
  EXPECT_EQ(piece_state().active_piece.cells, piece_state().piece_table[first_kind]);
  // Makes 24 pieces in the new game. Had the 20 of the game before still counted, the level would
  // have risen at the fifth.
  for (int i = 0; i < 23; ++i) next_piece();
  EXPECT_EQ(game_state().level, 0);
  next_piece();
  EXPECT_EQ(game_state().level, 1);
}

TEST_F(Playfield, RandomShapesHaveOneToNineCellsAllWhite) {
  struct Case {
    std::uint32_t seed;  // found to draw "random" and then these cells
    int cells;
  };
  const Case cases[] = {{83, 1}, {1117, 9}};
  set_random_mode(1);
  for (const Case& c : cases) {
    game_begin_at_level(0);
    // Keeps the second case's fresh score of 0 from looking lower than at the last deal. Otherwise
    // the preview would be thrown away and another kind drawn first, and the seed's numbers would
    // no longer make the expected shape.
    set_score_at_last_deal(0);
    // The bar is what gets dealt; the seeded draws go to the new preview, which is the random
    // shape examined below.
    set_next_kind(kind_bar);
    random_seed(c.seed);
    next_piece();
    ASSERT_EQ(piece_state().next_kind, random_kind);
    EXPECT_EQ(piece_state().piece_points[random_kind], 50);
    int count = 0;
    for (const auto& row : piece_state().piece_table[random_kind])
      for (const ColourValue v : row) {
        EXPECT_TRUE(v == 0 || v == random_colour);
        count += v != 0;
      }
    EXPECT_EQ(count, c.cells) << c.seed;
    // With seed 83 the count is 1, so the centre is the whole shape.
    EXPECT_EQ(piece_state().piece_table[random_kind][1][1], random_colour);
  }
}

TEST_F(Playfield, PreviewedRandomShapeIsDealtAfterRandomModeIsTurnedOff) {
  set_random_mode(1);
  game_begin_at_level(2);
  set_next_kind(kind_bar);
  random_seed(1117);
  next_piece();
  ASSERT_EQ(piece_state().next_kind, random_kind);
  // The shape is already in the preview, so turning the mode off affects only the kind drawn after
  // it, checked at the end.
  set_random_mode(0);
  const std::int32_t before = game_state().score;
  next_piece();
  // The random kind's 50 points plus the start level 2, as for an ordinary kind.
  EXPECT_EQ(game_state().score - before, 50 + 2);
  EXPECT_EQ(piece_state().active_piece.cells, full_shape);
  EXPECT_LT(piece_state().next_kind, random_kind);
}

}  // namespace
}  // namespace vornakel
